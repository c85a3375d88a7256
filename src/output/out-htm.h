// The screen HTML driver: the normal page with menu bar, links into the
// wiki and the editing handlers. Text arrives as Latin-1; the page is sent
// in UTF-8 (switched on by the page header).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "markup/parser.h"
#include "store/page.h"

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

// A message for the user at the top of the screen pages written while it
// lives (Latin-1, escaped on output): the outcome of a form, in the frame
// of the page that follows it.
struct HtmlNotice {
    explicit HtmlNotice(const std::string &text);
    ~HtmlNotice();
    HtmlNotice(const HtmlNotice &) = delete;
    HtmlNotice &operator=(const HtmlNotice &) = delete;
};

// The status-line script with the title, shared by the screen and print pages.
void html_InfoLine(const char *string);

// The head from the doctype to the title, with the style sheets
// /Files/<style>.css and <style>_ie.css; shared by the screen and print pages.
void html_head(const char *style, const char *title);
// The header's icon of a user, group or category page (none for others).
void html_type_icon(Pagetype type);
// The numbered list of the page's footnotes; empties notes.
void html_footnote_list(std::vector<std::string> &notes);
// The icon an image link shows for the scheme of its URL.
void html_url_icon(const char *url);
