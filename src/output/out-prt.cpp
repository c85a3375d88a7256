#include "output/out-prt.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/misc.h"
#include "http/svr.h"
#include "output/out-attach.h"
#include "output/out-htm.h"
#include "store/page.h"

namespace {

struct PrintState {
    // Footnote i (from 1) is entry i - 1; the size is the footnote count. A
    // growing list, so a page with more than 99 notes still lists them all.
    std::vector<std::string> footnote;
    int tableheader = 0;
    // Entry d is true while the last item of the list at depth d is still
    // open; entry 0 stands for "outside any list". A nested list is written
    // inside the item before it, so mixed nested lists stay valid HTML.
    std::vector<bool> item_open = std::vector<bool>(1, false);
    // Open emphasis, innermost last: a toggle that ends an outer element
    // closes and reopens the inner ones, so the tags always nest.
    std::string emphasis;
    // One entry per ParaBegin not yet ended: whether its <p> is still open.
    // A block that begins inside a paragraph (a directive's heading or list
    // in a text line) closes the <p> first, as HTML requires; the matching
    // ParaEnd then writes nothing.
    std::vector<bool> paras;
};

PrintState st;

void put(const char *s) {
    svr_puts(server, s);
}

// Every inserted value is escaped, so a title or URL cannot break the markup.
void esc(const char *s) {
    if (s) xml_puts(s);
}

void print_putc(char c) {
    xml_putc(c);
}
void print_puts(const char *s) {
    esc(s);
}

void block_start() {
    if (!st.paras.empty() && st.paras.back()) {
        put("</p>\n");
        st.paras.back() = false;
    }
}

void print_ruler_begin() {
    block_start();
    put("<hr noshade size=\"1\" color=\"#8CACBB\">\n");
}
void print_ruler_end() {}

void print_footnotes() {
    print_ruler_begin();
    html_footnote_list(st.footnote);
}

void print_page_header(Page *page, int) {
    st.footnote.clear();
    st.emphasis.clear();
    st.item_open.assign(1, false);
    st.paras.clear();
    const char *topic = page_get_topic(page);
    const char *topictitle = page_find_title(topic);
    const char *title = page_get_title(page);

    svr_use_utf8(true);
    html_head("twprint", title);
    put("</head>\n\n");
    put("<body>\n");
    put("<div class=\"text\">\n");
    put("<div class=\"header\">\n");
    html_InfoLine(title);

    if (page) html_type_icon(page_get_type(page));

    esc(title);
    put("\n");
    if (topic && topictitle && *topictitle) {
        put("<span class=\"topic\">");
        put("  /  <a href=\"/Print/");
        esc(topic);
        put("\" title=\"Thema\">");
        esc(topictitle);
        put("</a>");
        put("</span>");
    }
    put("</div>\n\n");
    put("<div class=\"middle\">\n");
}

void print_page_footer(Page *page, int) {
    if (!st.footnote.empty()) print_footnotes();
    put("</div>\n");
    put("<div class=\"footer\">\n");
    if (page) {
        std::string timestring = page_get_timestring(page);
        put("<i>");
        esc(page_get_ownername(page));
        put(", ");
        xml_puts(std::string_view(timestring));
        put("</i>\n");
    }
    put("</div></div>\n");
    put("</body></html>\n");
}

void print_ParaBegin() {
    block_start();
    st.paras.push_back(true);
    put("<p>\n");
}
void print_ParaEnd() {
    bool open = st.paras.empty() || st.paras.back();
    if (!st.paras.empty()) st.paras.pop_back();
    if (open) put("</p>\n");
}
void print_PreBegin() {
    block_start();
    put("<pre>\n");
}
void print_PreEnd() {
    put("</pre>\n");
}
void print_BlockquoteBegin() {
    block_start();
    put("<blockquote>\n");
}
void print_BlockquoteEnd() {
    put("</blockquote>\n");
}
size_t list_depth() {
    return st.item_open.size() - 1;
}

void list_open(const char *tag) {
    block_start();
    // A list that starts before any item of its enclosing list gets an item
    // of its own to live in.
    if (list_depth() > 0 && !st.item_open.back()) {
        put("<li>");
        st.item_open.back() = true;
    }
    st.item_open.push_back(false);
    put(tag);
}

void list_close(const char *tag) {
    if (list_depth() > 0) {
        if (st.item_open.back()) put("</li>\n");
        st.item_open.pop_back();
    }
    put(tag);
}

void print_ListBegin() {
    list_open("<ul>\n");
}
void print_ListEnd() {
    list_close("</ul>\n");
}
void print_NumListBegin() {
    list_open("<ol>\n");
}
void print_NumListEnd() {
    list_close("</ol>\n");
}

void print_list_item_begin() {
    if (list_depth() > 0 && st.item_open.back()) put("</li>\n");
    put("<li><span class=\"list_item\">");
    if (list_depth() > 0) st.item_open.back() = true;
}

// The item stays open for a nested list that may follow; the next item or
// the end of the list closes it.
void print_list_item_end() {
    put(list_depth() > 0 ? "</span>" : "</span></li>\n");
}
void print_LineBegin() {}
void print_LineEnd() {
    put("\n");
}
void print_HeadingBegin(int level) {
    block_start();
    svr_printf(server, "<h%d>", level);
}
void print_HeadingEnd(int level) {
    svr_printf(server, "</h%d>", level);
}

void print_footnote(const char *note) {
    if (!note) note = "";
    st.footnote.emplace_back(note);
    int n = static_cast<int>(st.footnote.size());
    put("<sup><a class=\"footnote\" title=\"");
    esc(note);
    svr_printf(server, "\" href=\"#%d\">[%d]</a></sup>", n, n);
}

const char *open_tag(char e) {
    return e == 'b' ? "<b>" : "<i>";
}
const char *close_tag(char e) {
    return e == 'b' ? "</b>" : "</i>";
}

void emphasis_begin(char e) {
    st.emphasis.push_back(e);
    put(open_tag(e));
}

void emphasis_end(char e) {
    size_t at = st.emphasis.rfind(e);
    if (at == std::string::npos) {
        put(close_tag(e));
        return;
    }
    std::string inner = st.emphasis.substr(at + 1);
    for (auto it = inner.rbegin(); it != inner.rend(); ++it)
        put(close_tag(*it));
    put(close_tag(e));
    for (char i : inner)
        put(open_tag(i));
    st.emphasis.erase(at, 1);
}

void print_BoldBegin() {
    emphasis_begin('b');
}
void print_BoldEnd() {
    emphasis_end('b');
}
void print_ItalicBegin() {
    emphasis_begin('i');
}
void print_ItalicEnd() {
    emphasis_end('i');
}

void print_InternalLink(const char *name, const char *title, Pagetype) {
    put("<a class=\"gotopage\" href=\"/Print/");
    esc(name);
    put("\">");
    esc(title);
    put("</a>");
}

void print_BrokenLink(const char *name) {
    esc(name);
}

void print_TableBegin(int) {
    block_start();
    put("<table><tbody>\n");
}
void print_TableEnd() {
    put("</tbody></table>\n");
}
void print_TableHeadBegin() {
    put("<tr>");
    st.tableheader = 1;
}
void print_TableHeadEnd() {
    put("</tr>");
    st.tableheader = 0;
}
void print_TableRowBegin() {
    put("<tr>");
}
void print_TableRowEnd() {
    put("</tr>");
}
void print_TableCellBegin() {
    put(st.tableheader ? "<th>" : "<td>");
}
void print_TableCellEnd() {
    put(st.tableheader ? "</th>" : "</td>");
}
void print_TableNumberBegin() {
    put("<td class=\"number\">");
}
void print_TableNumberEnd() {
    put("</td>");
}

void print_image(const char *name) {
    html_image_tag(name);
}

bool starts_with(const char *s, const char *prefix) {
    return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

void print_url(const char *url) {
    put("<a href=\"");
    esc(url);
    put("\">");
    esc(starts_with(url, "mailto:") ? url + 7 : url);
    put("</a>");
}

void print_image_url(const char *url) {
    put("<a href=\"");
    esc(url);
    put("\">");
    html_url_icon(url);
    put("</a>");
    print_footnote(url);
}

void print_external_link(const char *url, const char *text) {
    put("<a href=\"");
    esc(url);
    put("\" class=\"gotopage\">");
    esc(text);
    put("</a>");
    print_footnote(url);
}

} // namespace

void print_reset() {
    st = PrintState{};
}

const Output prt = {
    .Putc = print_putc,
    .Puts = print_puts,
    .page_header = print_page_header,
    .page_footer = print_page_footer,
    .ParaBegin = print_ParaBegin,
    .ParaEnd = print_ParaEnd,
    .PreBegin = print_PreBegin,
    .PreEnd = print_PreEnd,
    .BlockquoteBegin = print_BlockquoteBegin,
    .BlockquoteEnd = print_BlockquoteEnd,
    .RulerBegin = print_ruler_begin,
    .RulerEnd = print_ruler_end,
    .ListBegin = print_ListBegin,
    .ListEnd = print_ListEnd,
    .NumListBegin = print_NumListBegin,
    .NumListEnd = print_NumListEnd,
    .ListItemBegin = print_list_item_begin,
    .ListItemEnd = print_list_item_end,
    .LineBegin = print_LineBegin,
    .LineEnd = print_LineEnd,
    .HeadingBegin = print_HeadingBegin,
    .HeadingEnd = print_HeadingEnd,
    .Footnote = print_footnote,
    .BoldBegin = print_BoldBegin,
    .BoldEnd = print_BoldEnd,
    .ItalicBegin = print_ItalicBegin,
    .ItalicEnd = print_ItalicEnd,
    .InternalLink = print_InternalLink,
    .BrokenLink = print_BrokenLink,
    .TableBegin = print_TableBegin,
    .TableEnd = print_TableEnd,
    .TableHeadBegin = print_TableHeadBegin,
    .TableHeadEnd = print_TableHeadEnd,
    .TableRowBegin = print_TableRowBegin,
    .TableRowEnd = print_TableRowEnd,
    .TableCellBegin = print_TableCellBegin,
    .TableCellEnd = print_TableCellEnd,
    .TableNumberBegin = print_TableNumberBegin,
    .TableNumberEnd = print_TableNumberEnd,
    .image = print_image,
    .url = print_url,
    .image_url = print_image_url,
    .external_link = print_external_link,
};
