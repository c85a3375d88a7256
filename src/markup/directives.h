// Directives and list queries: bracketed names whose handlers write
// generated content in place of the bracket.
#pragma once

// Runs the bracket construct the inline parser found: a directive
// ("[PageIndex]": name "PageIndex", value null) or a list query
// ("[pages=Start]": name "pages", value "Start"). Output goes through out.
// False when the name is none of them; the parser then writes the bracket
// as text.
bool do_directive(const char *name, const char *value);

// A directive's handler: no arguments, writes through out (forms may write
// HTML straight to the response).
using DirectiveHandler = void (*)();
