/*
 * Writes text and small pieces of HTML 4.01 to whatever answer out_answer() names at the moment of
 * the call. Markup goes through html_put unchanged, while page text goes through html_esc or
 * html_putc and is escaped. The writers keep nothing between calls: footnotes live in a vector the
 * caller owns, which html_footnote fills while the text is written and html_footnote_list empties
 * afterwards. Begin and end writers each emit only their own tag, so the caller has to pair them.
 */
#include "output/out-common.h"

#include <cstring>

#include "base/misc.h"
#include "markup/parser.h"
#include "output/script.h"
#include "users/html.h"

void html_put(const char *s) {
    answer_puts(out_answer(), s);
}

void html_esc(const char *s) {
    if (s) xml_puts(s);
}

void html_putc(char c) {
    xml_putc(c);
}

void html_puts(const char *s) {
    html_esc(s);
}

// Leaves the head element open, and the caller writes its end tag. style goes unescaped into two
// addresses, so it has to be a fixed name: "twhtml" gives /Files/twhtml.css and, inside the
// conditional comment that other browsers skip, /Files/twhtml_ie.css.
void html_head(const char *style, const char *title) {
    html_put("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n");
    html_put("<html lang=\"de\">\n\n<head>\n");
    html_put("  <link rel=\"stylesheet\" type=\"text/css\" href=\"/Files/");
    html_put(style);
    html_put(".css\">\n");
    html_put("  <!--[if gte IE 5]>\n");
    html_put("  <link rel=\"stylesheet\" type=\"text/css\" href=\"/Files/");
    html_put(style);
    html_put("_ie.css\">\n");
    html_put("  <![endif]-->\n");
    html_put("  <link rel=\"icon\" href=\"/Files/tarnwell.ico\" type=\"image/ico\">\n");
    html_put("  <link rel=\"shortcut icon\" href=\"/Files/tarnwell.ico\">\n");
    // The bytes sent must match this charset; html_page_header calls answer_set_utf8 before it
    // writes the head.
    html_put("  <meta http-equiv=\"content-type\" content=\"text/html;charset=UTF-8\">\n");
    // Without it a phone lays the page out 980 px wide and shrinks the text.
    html_put("  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    html_put("  <meta http-equiv=\"cache-control\" content=\"no-store\" >\n");
    html_put("  <meta http-equiv=\"pragma\" content=\"no-cache\" >\n");
    html_put("  <meta http-equiv=\"expires\" content=\"0\" >\n");
    html_put("  <meta http-equiv=\"content-language\" content=\"de\">\n");
    html_put("  <meta name=\"robots\" content=\"noindex\">\n");
    html_put("  <meta name=\"generator\" content=\"TarnWell\">\n");
    html_put("  <script src=\"");
    html_put(script_url().c_str());
    html_put("\" defer></script>\n");
    html_put("  <title>");
    html_esc(title);
    html_put("</title>\n");
}

void html_form_token() {
    answer_puts(out_answer(), html_form_token_input(out_answer()));
}

void html_InfoLine(const char *string) {
    // The script sets the status line from it: the page holds no inline script.
    answer_puts(out_answer(), "<span class=\"infoline\" data-status=\"");
    // A null title still gives a complete span, with an empty attribute.
    html_esc(string ? string : "");
    answer_puts(out_answer(), "\"></span>\n");
}

// The result carries no surrounding quotes, the caller adds them. For example, a<" becomes
// a\x3C\".
std::string html_js_string(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char ch : s) {
        // Where char is signed, a byte such as 0xE4 is negative: it would pass the test for
        // control characters and then index hex below its start. As unsigned it is copied
        // unchanged.
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"') {
            r += '\\';
            r += ch;
        } else if (c == '<' || c == '>' || c == '&' || c < 0x20) {
            // Hex escapes keep "</script" and "<!--" out of the element.
            static const char hex[] = "0123456789ABCDEF";
            r += "\\x";
            // A JavaScript \x escape takes exactly two digits, so both halves are written even
            // when the first is 0: '<' is 0x3C and gives 3 and C, a newline gives 0 and A.
            r += hex[c >> 4];
            r += hex[c & 15];
        } else {
            r += ch;
        }
    }
    return r;
}

void html_type_icon(Pagetype type) {
    switch (type) {
    case PT_USER:
        html_put("<img title=\"Homepage\" alt=\"Benutzerseite\" src=\"/Images/person.png\">\n");
        break;
    case PT_GROUP:
        html_put("<img title=\"Grouppage\" alt=\"Gruppenseite\" src=\"/Images/people.png\">\n");
        break;
    case PT_CATEGORY:
        html_put("<img title=\"Category\" alt=\"Kategorie\" src=\"/Images/category.png\">\n");
        break;
    case PT_NORMAL:
        break;
    }
}

// view is written unescaped and must be a fixed word, such as the "Wiki" that html_page_header
// passes; topic and title are escaped.
void html_topic(const char *view, const char *topic, const char *title) {
    html_put("<span class=\"topic\">");
    html_put("  /  <a href=\"/");
    html_put(view);
    html_put("/");
    html_esc(topic);
    html_put("\" title=\"Thema\">");
    html_esc(title);
    html_put("</a>");
    html_put("</span>");
}

void html_ruler() {
    html_put("<hr noshade size=\"1\" color=\"#8CACBB\">\n");
}

void html_heading_begin(int level) {
    answer_printf(out_answer(), "<h%d>", level);
}

void html_heading_end(int level) {
    answer_printf(out_answer(), "</h%d>", level);
}

// A ruler is a single tag without an end. The empty function fills the slot, because callers such
// as rcs_diff call RulerEnd without testing it for null.
void html_ruler_end() {}

void html_pre_end() {
    html_put("</pre>\n");
}

void html_blockquote_end() {
    html_put("</blockquote>\n");
}

void html_line_begin() {}

void html_line_end() {
    html_put("\n");
}

void html_table_end() {
    html_put("</tbody></table>\n");
}

void html_number_cell_begin() {
    html_put("<td class=\"number\">");
}

// Adding the note before taking the size gives its number: with two notes present the new one is
// third, its marker reads [3] and links to #3, the anchor html_footnote_list writes for entry 2.
void html_footnote(std::vector<std::string> &notes, const char *note) {
    notes.emplace_back(note ? note : "");
    int n = static_cast<int>(notes.size());
    html_put("<sup><a class=\"footnote\" title=\"");
    html_esc(note);
    answer_printf(out_answer(), "\" href=\"#%d\">[%d]</a></sup>", n, n);
}

void html_footnote_list(std::vector<std::string> &notes) {
    html_put("<div class=\"footnotes\">\n");
    for (size_t i = 0; i < notes.size(); ++i) {
        int n = static_cast<int>(i + 1);
        answer_printf(out_answer(), "<a name=\"%d\">[%d]</a> ", n, n);
        xml_puts(std::string_view(notes[i]));
        html_put("<br>\n");
        // Frees each note's memory as soon as it is written. The vector keeps its size until
        // clear(), so the loop bound and the numbers stay right.
        std::string().swap(notes[i]);
    }
    notes.clear();
    html_put("</div>\n");
}

void html_footnote_section(std::vector<std::string> &notes) {
    html_ruler();
    html_footnote_list(notes);
}

void html_url(const char *url) {
    const char *text = url;
    // Only the visible text loses the seven characters of the scheme; the href keeps them, or the
    // link would no longer open a mail program.
    if (url && std::strncmp(url, "mailto:", 7) == 0) text = url + 7;
    html_put("<a href=\"");
    html_esc(url);
    html_put("\">");
    html_esc(text);
    html_put("</a>");
}

void html_url_icon(const char *url) {
    // strncmp must not be given null; an empty URL matches no scheme and gets the clip icon.
    const char *u = url ? url : "";
    if (std::strncmp(u, "mailto:", 7) == 0)
        html_put("<img src=\"/Images/mail.png\" alt=\"E-Mail\" >");
    else if (std::strncmp(u, "news:", 5) == 0)
        html_put("<img src=\"/Images/news.png\" alt=\"news\" >");
    else if (std::strncmp(u, "http:", 5) == 0)
        html_put("<img src=\"/Images/net.png\" alt=\"Web\" >");
    else
        html_put("<img src=\"/Images/clip.png\" alt=\"Verweis\" >");
}
