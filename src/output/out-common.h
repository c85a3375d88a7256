// The writers the screen and print HTML drivers share (and the menu bar and
// the attachment list with them): raw and escaped output, the page head,
// headings, footnotes and URL links. Each driver keeps its own state; a
// writer that needs some (the footnotes) is handed it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/page.h"

// Markup written as it stands.
void html_put(const char *s);
// Text written escaped, so a title or URL cannot break the markup; nothing
// for null.
void html_esc(const char *s);

// The Putc and Puts slots: text of the page, escaped.
void html_putc(char c);
void html_puts(const char *s);

// The head from the doctype to the title, with the style sheets
// /Files/<style>.css and <style>_ie.css and the wiki's script.
void html_head(const char *style, const char *title);
// The status line's title, for the script to set.
void html_InfoLine(const char *string);
// The hidden form token field of the answer's login (nothing without one),
// for every form that changes something.
void html_form_token();
// The title as the body of a JavaScript string literal that cannot end the
// script element it sits in; exposed for tests.
std::string html_js_string(std::string_view s);
// The header's icon of a user, group or category page (none for others).
void html_type_icon(Pagetype type);
// The header's topic: a link to /<view>/<topic> showing its title.
void html_topic(const char *view, const char *topic, const char *title);

// The horizontal ruler, also above the footnote list.
void html_ruler();
void html_heading_begin(int level);
void html_heading_end(int level);

// Slots both drivers fill alike.
void html_ruler_end();
void html_pre_end();
void html_blockquote_end();
void html_line_begin();
void html_line_end();
void html_table_end();
void html_number_cell_begin();

// The marker of a footnote, numbered after those already in notes; the
// note (null as empty) is added to them.
void html_footnote(std::vector<std::string> &notes, const char *note);
// The numbered list of the page's footnotes; empties notes.
void html_footnote_list(std::vector<std::string> &notes);
// The ruler and the footnote list below the text; empties notes.
void html_footnote_section(std::vector<std::string> &notes);

// A bare URL in the text as a link showing it (a mail address without
// "mailto:").
void html_url(const char *url);
// The icon an image link shows for the scheme of its URL.
void html_url_icon(const char *url);
