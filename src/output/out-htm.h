// The screen HTML driver: the normal page with menu bar, links into the
// wiki and the editing handlers. Text arrives as Latin-1; the page is sent
// in UTF-8 (switched on by the page header).
#pragma once

#include <string>
#include <string_view>

#include "markup/parser.h"

extern const Output htm;

// Back to the start state (no footnotes, outside a header row, list depth
// 0); for tests.
void html_reset();

// Milliseconds from start to now, both readings of the wrapping clock
// (get_time); exposed for tests.
int html_elapsed(int start, int now);

// The title as the body of a JavaScript string literal that cannot end the
// script element it sits in; exposed for tests.
std::string html_js_string(std::string_view s);

// The status-line script with the title, shared by the screen and print pages.
void html_InfoLine(const char *string);
