#include "output/out-htm.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/misc.h"
#include "base/types.h"
#include "http/request.h"
#include "http/svr.h"
#include "http/var.h"
#include "output/menu.h"
#include "output/out-attach.h"
#include "store/page.h"
#include "store/page_list.h"
#include "users/user.h"

namespace {

struct HtmlState {
    // Footnote i (from 1) is entry i - 1; the size is the footnote count. A
    // growing list, so a page with more than 99 notes numbers and lists all.
    std::vector<std::string> footnote;
    int tableheader = 0;
    // Open list levels of both kinds; kept across documents and brought back
    // to 0 by the matched begin/end pairs.
    int indentlevel = 0;
};

HtmlState st;

// The message of the current answer (Latin-1); set by HtmlNotice.
std::string notice;

void put(const char *s) {
    svr_puts(server, s);
}

// Every inserted value is escaped, so a title or URL cannot break the markup.
void esc(const char *s) {
    if (s) xml_puts(s);
}

void html_putc(char c) {
    xml_putc(c);
}

void html_puts(const char *s) {
    esc(s);
}

void html_ruler_begin() {
    put("<hr noshade size=\"1\" color=\"#8CACBB\">\n");
}
void html_ruler_end() {}

void html_footnotes() {
    html_ruler_begin();
    html_footnote_list(st.footnote);
}

void html_page_header(Page *page, int mode) {
    st.footnote.clear();
    const char *topic = page_get_topic(page);
    const char *topictitle = page_find_title(topic);
    const char *name = page_get_name(page);
    const char *title = page_get_title(page);

    svr_use_utf8(true);
    html_head("twhtml", title);
    put("</head>\n\n\n");

    if (mode != MODE_EDIT && user_dblclick_edit()) {
        // Not on a word (the double-click selects it), a link or a field.
        put("<body ondblclick=\"if (!String(window.getSelection()).trim() && "
            "!event.target.closest('a, input, textarea, select, label, div.bar')) "
            "document.location.href='/Edit/");
        esc(name);
        put("'; \">\n\n");
    } else if (mode != MODE_EDIT) {
        put("<body>\n\n");
    }
    if (mode == MODE_EDIT || mode == MODE_ASCII)
        put("<body style=\"background-color:#eeeeee;\">\n\n");

    menu_write_bar(name, mode);

    put("<div class=\"text\">\n");
    put("<div class=\"header\">\n");
    html_InfoLine(title);
    html_type_icon(page_get_type(page));
    put("<a href=\"/Reverse/");
    esc(name);
    put("\" title=\"Zeige Verweise auf '");
    esc(title);
    put("'\">");
    esc(title);
    put("</a>\n");
    if (topic && *topic && topictitle && *topictitle) {
        put("<span class=\"topic\">");
        put("  /  <a href=\"/Wiki/");
        esc(topic);
        put("\" title=\"Thema\">");
        esc(topictitle);
        put("</a>");
        put("</span>");
    }
    put("</div>\n\n<div class=\"middle\">\n");
    if (!notice.empty()) {
        put("<div class=\"notice\">");
        esc(notice.c_str());
        put("</div>\n");
    }
}

// The own home page offers the personal feed address and the settings.
void user_settings(const Page *page) {
    const char *user = user_get_logname();
    if (!page->password || !user || std::strcmp(page_get_name(page), user) != 0) return;
    std::string token = user_feed_token(page);
    put("<div class=\"settings\">\n");
    put("<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Settings/");
    esc(user);
    put("\">\n");
    put("Ihr pers\xF6nlicher Feed der letzten \xC4nderungen: <a class=\"feed\" "
        "href=\"/Files/changes.rss?token=");
    esc(token.c_str());
    put("\">changes.rss</a>\n");
    put("<input class=\"content\" type=\"submit\" name=\"renewfeed\" "
        "value=\" Neue Feed-Adresse \" title=\"Die bisherige Adresse gilt danach nicht mehr\">"
        "<br>\n");
    svr_printf(server,
               "<label><input type=\"checkbox\" name=\"dblclick\" value=\"yes\" %s> "
               "Doppelklick auf die Seite \xF6"
               "ffnet den Editor</label>\n",
               page->nodblclick ? "" : "checked");
    put("<input class=\"content\" type=\"submit\" name=\"settings\" value=\" \xDC"
        "bernehmen \">\n");
    put("</form>\n");
    put("</div>\n");
}

void html_page_footer(Page *page, int mode) {
    if (!st.footnote.empty()) html_footnotes();
    if (mode == MODE_NORMAL || mode == MODE_HTML) user_settings(page);
    put("</div>\n");
    put("<div class=\"footer\">\n");
    put("<i>");
    if (mode == MODE_EDIT) {
        // Whoever got the lock notice instead of the form is not told that
        // they are editing: the footer names who holds the page.
        const char *name = var_get_val(server->variables, "page");
        const Page *edited = name ? pagelist_find_page(name) : nullptr;
        const char *user = user_get_logname();
        if (edited && (!page_is_seen(edited) || !page_is_writable(edited))) {
            put("<b>Sie d\xFCrfen die Wiki-Seite '");
            esc(name);
            put("' nicht bearbeiten</b>");
        } else if (edited && page_is_edited(edited) &&
                   (!user || std::strcmp(page_get_editor(edited), user) != 0)) {
            put("<b>Die Wiki-Seite '");
            esc(name);
            put("' wird gerade von ");
            esc(page_get_editor(edited));
            put(" bearbeitet</b>");
        } else {
            put("<b>Sie bearbeiten die Wiki-Seite '");
            esc(name);
            put("'</b>");
        }
    } else if (mode == MODE_ASCII) {
        put("<b>Der Quelltext der Wiki-Seite '");
        esc(var_get_val(server->variables, "page"));
        put("'</b>");
    } else {
        int elapsed = html_elapsed(request_get_start(server), get_time());
        esc(page_get_ownername(page));
        put(", ");
        esc(page_get_timestring(page).c_str());
        put(", ");
        svr_printf(server, "%d ms", elapsed);
        if (page_is_edited(page)) {
            put(", <b>wird gerade editiert von ");
            esc(page_get_editor(page));
            put("</b>");
        }
    }
    put("</i>\n");
    put("</div>\n");
    html_attachments(page, mode);
    put("</div>\n");
    put("</body></html>\n");
}

void html_ParaBegin() {
    put("<p>\n");
}
void html_ParaEnd() {
    put("</p>\n");
}
void html_PreBegin() {
    put("<pre>\n");
}
void html_PreEnd() {
    put("</pre>\n");
}
void html_BlockquoteBegin() {
    put("<blockquote>\n");
}
void html_BlockquoteEnd() {
    put("</blockquote>\n");
}

void html_ListBegin() {
    put(st.indentlevel == 0 ? "<ul class=\"level0\">\n" : "<ul>\n");
    ++st.indentlevel;
}
void html_ListEnd() {
    --st.indentlevel;
    put("</ul>\n");
}
void html_NumListBegin() {
    put(st.indentlevel == 0 ? "<ol class=\"level0\">\n" : "<ol>\n");
    ++st.indentlevel;
}
void html_NumListEnd() {
    --st.indentlevel;
    put("</ol>\n");
}
void html_ListItemBegin() {
    put("<li>");
    put("<span class=\"list_item\">");
}
void html_ListItemEnd() {
    put("</span>");
    put("</li>\n");
}
void html_LineBegin() {}
void html_LineEnd() {
    put("\n");
}
void html_HeadingBegin(int level) {
    svr_printf(server, "<h%d>", level);
}
void html_HeadingEnd(int level) {
    svr_printf(server, "</h%d>", level);
}

void html_Footnote(const char *note) {
    st.footnote.emplace_back(note ? note : "");
    int n = static_cast<int>(st.footnote.size());
    put("<sup><a class=\"footnote\" title=\"");
    esc(note);
    svr_printf(server, "\" href=\"#%d\">[%d]</a></sup>", n, n);
}

void html_BoldBegin() {
    put("<b>");
}
void html_BoldEnd() {
    put("</b>");
}
void html_ItalicBegin() {
    put("<i>");
}
void html_ItalicEnd() {
    put("</i>");
}

void html_InternalLink(const char *name, const char *title, Pagetype type) {
    switch (type) {
    case PT_USER:
        put("<a class=\"gotopage\" title=\"Homepage\" ");
        break;
    case PT_GROUP:
        put("<a class=\"gotopage\" title=\"Gruppe\" ");
        break;
    case PT_CATEGORY:
        put("<a class=\"gotopage\" title=\"Kategorie - Aktiviere Filter!\" ");
        break;
    default:
        put("<a class=\"gotopage\" title=\"Interner Link\" ");
        break;
    }
    put("href=\"/Wiki/");
    esc(name);
    put("\">");
    esc(title);
    put("</a>");
}

void html_BrokenLink(const char *name) {
    put("<a class=\"createpage\" ");
    put("title=\"Erzeuge neue Seite...\" ");
    put("href=\"/Wiki/");
    esc(name);
    put("\">");
    esc(name);
    put("</a>");
}

void html_TableBegin(int) {
    put("<table><tbody>\n");
}
void html_TableEnd() {
    put("</tbody></table>\n");
}
void html_TableHeadBegin() {
    put("<tr>\n");
    st.tableheader = 1;
}
void html_TableHeadEnd() {
    put("</tr>\n");
    st.tableheader = 0;
}
void html_TableRowBegin() {
    put("<tr>\n");
}
void html_TableRowEnd() {
    put("</tr>\n");
}
void html_TableCellBegin() {
    put(st.tableheader == 1 ? "<th>" : "<td>");
}
void html_TableCellEnd() {
    put(st.tableheader == 1 ? "</th>\n" : "</td>\n");
}
void html_TableNumberBegin() {
    put("<td class=\"number\">");
}
void html_TableNumberEnd() {
    put("</td>\n");
}

void html_image(const char *name) {
    html_image_tag(name);
}

void html_url(const char *url) {
    const char *text = url;
    if (url && std::strncmp(url, "mailto:", 7) == 0) text = url + 7;
    put("<a href=\"");
    esc(url);
    put("\">");
    esc(text);
    put("</a>");
}

void html_image_url(const char *url) {
    const char *u = url ? url : "";
    put("<a title=\"");
    esc(u);
    put("\" href=\"");
    esc(u);
    put("\">");
    html_url_icon(u);
    put("</a>");
}

void html_external_link(const char *url, const char *text) {
    const char *u = url ? url : "";
    put("<a href=\"");
    esc(u);
    put("\" title=\"");
    esc(u);
    put("\" class=\"gotopage\">");
    esc(text);
    put("</a>");
    if (std::strncmp(u, "http", 4) == 0) {
        put("<a href=\"");
        esc(u);
        put("\" target=\"_blank\">");
        put("<img title=\"In neuem Browserfenster...\" alt=\"extern\" "
            "src=\"/Files/extern.png\"></a>");
    }
}

} // namespace

void html_head(const char *style, const char *title) {
    put("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n");
    put("<html>\n\n<head>\n");
    put("  <link rel=\"stylesheet\" type=\"text/css\" href=\"/Files/");
    put(style);
    put(".css\">\n");
    put("  <!--[if gte IE 5]>\n");
    put("  <link rel=\"stylesheet\" type=\"text/css\" href=\"/Files/");
    put(style);
    put("_ie.css\">\n");
    put("  <![endif]-->\n");
    put("  <link rel=\"icon\" href=\"/Files/tarnwell.ico\" type=\"image/ico\">\n");
    put("  <link rel=\"shortcut icon\" href=\"/Files/tarnwell.ico\">\n");
    put("  <meta http-equiv=\"content-type\" content=\"text/html;charset=UTF-8\">\n");
    // Without it a phone lays the page out 980 px wide and shrinks the text.
    put("  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    put("  <meta http-equiv=\"cache-control\" content=\"no-store\" >\n");
    put("  <meta http-equiv=\"pragma\" content=\"no-cache\" >\n");
    put("  <meta http-equiv=\"expires\" content=\"0\" >\n");
    put("  <meta http-equiv=\"content-language\" content=\"de\">\n");
    put("  <meta name=\"robots\" content=\"noindex\">\n");
    put("  <meta name=\"generator\" content=\"TarnWell\">\n");
    put("  <title>");
    esc(title);
    put("</title>\n");
}

void html_type_icon(Pagetype type) {
    switch (type) {
    case PT_USER:
        put("<img title=\"Homepage\" alt=\"Homepage\" src=\"/Images/person.png\">\n");
        break;
    case PT_GROUP:
        put("<img title=\"Grouppage\" alt=\"Grouppage\" src=\"/Images/people.png\">\n");
        break;
    case PT_CATEGORY:
        put("<img title=\"Category\" alt=\"Category\" src=\"/Images/category.png\">\n");
        break;
    case PT_NORMAL:
        break;
    }
}

void html_footnote_list(std::vector<std::string> &notes) {
    put("<div class=\"footnotes\">\n");
    for (size_t i = 0; i < notes.size(); ++i) {
        int n = static_cast<int>(i + 1);
        svr_printf(server, "<a name=\"%d\">[%d]</a> ", n, n);
        xml_puts(std::string_view(notes[i]));
        put("<br>\n");
        std::string().swap(notes[i]);
    }
    notes.clear();
    put("</div>\n");
}

void html_url_icon(const char *url) {
    const char *u = url ? url : "";
    if (std::strncmp(u, "mailto:", 7) == 0)
        put("<img src=\"/Images/mail.png\" alt=\"mail\" >");
    else if (std::strncmp(u, "news:", 5) == 0)
        put("<img src=\"/Images/news.png\" alt=\"news\" >");
    else if (std::strncmp(u, "http:", 5) == 0)
        put("<img src=\"/Images/net.png\" alt=\"net\" >");
    else
        put("<img src=\"/Images/clip.png\" alt=\"clip\" >");
}

void html_InfoLine(const char *string) {
    svr_puts(server, "<script type=\"text/javascript\">\n<!--\nwindow.status = \"");
    svr_puts(server, std::string_view(html_js_string(string ? string : "")));
    svr_puts(server, "\"\n//-->\n</script>\n");
}

std::string html_js_string(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"') {
            r += '\\';
            r += ch;
        } else if (c == '<' || c == '>' || c == '&' || c < 0x20) {
            // Hex escapes keep "</script" and "<!--" out of the element.
            static const char hex[] = "0123456789ABCDEF";
            r += "\\x";
            r += hex[c >> 4];
            r += hex[c & 15];
        } else {
            r += ch;
        }
    }
    return r;
}

int html_elapsed(int start, int now) {
    // The clock wraps; an int difference across the wrap would overflow.
    return static_cast<int>(static_cast<uint32_t>(now) - static_cast<uint32_t>(start));
}

void html_reset() {
    st = HtmlState{};
}

HtmlNotice::HtmlNotice(const std::string &text) {
    notice = text;
}

HtmlNotice::~HtmlNotice() {
    notice.clear();
}

const Output htm = {
    .Putc = html_putc,
    .Puts = html_puts,
    .page_header = html_page_header,
    .page_footer = html_page_footer,
    .ParaBegin = html_ParaBegin,
    .ParaEnd = html_ParaEnd,
    .PreBegin = html_PreBegin,
    .PreEnd = html_PreEnd,
    .BlockquoteBegin = html_BlockquoteBegin,
    .BlockquoteEnd = html_BlockquoteEnd,
    .RulerBegin = html_ruler_begin,
    .RulerEnd = html_ruler_end,
    .ListBegin = html_ListBegin,
    .ListEnd = html_ListEnd,
    .NumListBegin = html_NumListBegin,
    .NumListEnd = html_NumListEnd,
    .ListItemBegin = html_ListItemBegin,
    .ListItemEnd = html_ListItemEnd,
    .LineBegin = html_LineBegin,
    .LineEnd = html_LineEnd,
    .HeadingBegin = html_HeadingBegin,
    .HeadingEnd = html_HeadingEnd,
    .Footnote = html_Footnote,
    .BoldBegin = html_BoldBegin,
    .BoldEnd = html_BoldEnd,
    .ItalicBegin = html_ItalicBegin,
    .ItalicEnd = html_ItalicEnd,
    .InternalLink = html_InternalLink,
    .BrokenLink = html_BrokenLink,
    .TableBegin = html_TableBegin,
    .TableEnd = html_TableEnd,
    .TableHeadBegin = html_TableHeadBegin,
    .TableHeadEnd = html_TableHeadEnd,
    .TableRowBegin = html_TableRowBegin,
    .TableRowEnd = html_TableRowEnd,
    .TableCellBegin = html_TableCellBegin,
    .TableCellEnd = html_TableCellEnd,
    .TableNumberBegin = html_TableNumberBegin,
    .TableNumberEnd = html_TableNumberEnd,
    .image = html_image,
    .url = html_url,
    .image_url = html_image_url,
    .external_link = html_external_link,
};
