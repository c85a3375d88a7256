// The screen HTML driver: the normal page with menu bar, links into the
// wiki and the editing handlers. Text arrives as Latin-1; the page is sent
// in UTF-8 (switched on by the page header).
#pragma once

#include <string>

#include "markup/parser.h"
#include "store/page.h"

extern const Output htm;

// Back to the start state (no footnotes, outside a header row, list depth
// 0); for tests.
void html_reset();

// Milliseconds from start to now, both readings of the wrapping clock
// (get_time); exposed for tests.
int html_elapsed(int start, int now);

// A message for the user at the top of the screen pages written while it
// lives (Latin-1, escaped on output): the outcome of a form, in the frame
// of the page that follows it.
struct HtmlNotice {
    explicit HtmlNotice(const std::string &text);
    ~HtmlNotice();
    HtmlNotice(const HtmlNotice &) = delete;
    HtmlNotice &operator=(const HtmlNotice &) = delete;
};
