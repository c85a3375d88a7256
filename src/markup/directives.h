// Directives and list queries: bracketed names whose handlers write
// generated content in place of the bracket.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "history/rcs.h"
#include "store/page.h"

// Runs the bracket construct the inline parser found: a directive
// ("[PageIndex]": name "PageIndex", value null) or a list query
// ("[pages=Start]": name "pages", value "Start"). Output goes through out.
// False when the name is none of them; the parser then writes the bracket
// as text.
bool do_directive(const char *name, const char *value);

// A directive's handler: no arguments, writes through out (forms may write
// HTML straight to the answer being rendered).
using DirectiveHandler = void (*)();

// What a page costs to render is bounded. Results that cannot change while
// one answer is written (page lists, the disk and memory figures, a page's
// revisions) are computed once per answer (answers are numbered by their
// serial), and one answer expands at most DIRECTIVE_MAX_LISTS
// list-producing directives (lists, list queries, the forms that show a
// whole text) and DIRECTIVE_MAX_PROGRAMS directives that start an RCS
// program; each one beyond writes a short note instead. Outside a numbered
// answer (serial 0) nothing is kept and there is no bound.
constexpr int DIRECTIVE_MAX_LISTS = 10;
constexpr int DIRECTIVE_MAX_PROGRAMS = 4;

// The result stored under key for the current answer, made by make the
// first time it is asked for. Valid until the next call or answer.
const std::vector<Page *> &directive_cached_list(const std::string &key,
                                                 const std::function<std::vector<Page *>()> &make);
const std::string &directive_cached_value(const std::string &key,
                                          const std::function<std::string()> &make);
// The page's revisions (rcs_revisions), listed once per answer.
const std::vector<RcsRevision> &directive_cached_revisions(const char *pagename);
