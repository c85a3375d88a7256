#include "output/out-prt.h"

#include <string>
#include <vector>

#include "base/misc.h"
#include "markup/parser.h"
#include "output/out-attach.h"
#include "output/out-common.h"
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

void block_start() {
    if (!st.paras.empty() && st.paras.back()) {
        html_put("</p>\n");
        st.paras.back() = false;
    }
}

void print_ruler_begin() {
    block_start();
    html_ruler();
}

void print_page_header(Page *page, int) {
    st.footnote.clear();
    st.emphasis.clear();
    st.item_open.assign(1, false);
    st.paras.clear();
    const char *topic = page_get_topic(page);
    const char *topictitle = page_find_title(topic);
    const char *title = page_get_title(page);

    answer_set_utf8(out_answer(), true);
    html_head("twprint", title);
    html_put("</head>\n\n");
    html_put("<body>\n");
    html_put("<div class=\"text\">\n");
    html_put("<div class=\"header\">\n");
    html_InfoLine(title);

    if (page) html_type_icon(page_get_type(page));

    html_esc(title);
    html_put("\n");
    if (topic && topictitle && *topictitle) {
        html_topic("Print", topic, topictitle);
    }
    html_put("</div>\n\n");
    html_put("<div class=\"middle\">\n");
}

void print_page_footer(Page *page, int) {
    if (!st.footnote.empty()) {
        block_start();
        html_footnote_section(st.footnote);
    }
    html_put("</div>\n");
    html_put("<div class=\"footer\">\n");
    if (page) {
        std::string timestring = page_get_timestring(page);
        html_put("<i>");
        html_esc(page_get_ownername(page));
        html_put(", ");
        xml_puts(std::string_view(timestring));
        html_put("</i>\n");
    }
    html_put("</div></div>\n");
    html_put("</body></html>\n");
}

void print_ParaBegin() {
    block_start();
    st.paras.push_back(true);
    html_put("<p>\n");
}
void print_ParaEnd() {
    bool open = st.paras.empty() || st.paras.back();
    if (!st.paras.empty()) st.paras.pop_back();
    if (open) html_put("</p>\n");
}
void print_PreBegin() {
    block_start();
    html_put("<pre>\n");
}
void print_BlockquoteBegin() {
    block_start();
    html_put("<blockquote>\n");
}
size_t list_depth() {
    return st.item_open.size() - 1;
}

void list_open(const char *tag) {
    block_start();
    // A list that starts before any item of its enclosing list gets an item
    // of its own to live in.
    if (list_depth() > 0 && !st.item_open.back()) {
        html_put("<li>");
        st.item_open.back() = true;
    }
    st.item_open.push_back(false);
    html_put(tag);
}

void list_close(const char *tag) {
    if (list_depth() > 0) {
        if (st.item_open.back()) html_put("</li>\n");
        st.item_open.pop_back();
    }
    html_put(tag);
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
    if (list_depth() > 0 && st.item_open.back()) html_put("</li>\n");
    html_put("<li><span class=\"list_item\">");
    if (list_depth() > 0) st.item_open.back() = true;
}

// The item stays open for a nested list that may follow; the next item or
// the end of the list closes it.
void print_list_item_end() {
    html_put(list_depth() > 0 ? "</span>" : "</span></li>\n");
}
void print_HeadingBegin(int level) {
    block_start();
    html_heading_begin(level);
}

void print_footnote(const char *note) {
    html_footnote(st.footnote, note);
}

const char *open_tag(char e) {
    return e == 'b' ? "<b>" : "<i>";
}
const char *close_tag(char e) {
    return e == 'b' ? "</b>" : "</i>";
}

void emphasis_begin(char e) {
    st.emphasis.push_back(e);
    html_put(open_tag(e));
}

void emphasis_end(char e) {
    size_t at = st.emphasis.rfind(e);
    if (at == std::string::npos) {
        html_put(close_tag(e));
        return;
    }
    std::string inner = st.emphasis.substr(at + 1);
    for (auto it = inner.rbegin(); it != inner.rend(); ++it)
        html_put(close_tag(*it));
    html_put(close_tag(e));
    for (char i : inner)
        html_put(open_tag(i));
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
    html_put("<a class=\"gotopage\" href=\"/Print/");
    html_esc(name);
    html_put("\">");
    html_esc(title);
    html_put("</a>");
}

void print_BrokenLink(const char *name) {
    html_esc(name);
}

void print_TableBegin(int) {
    block_start();
    html_put("<table><tbody>\n");
}
void print_TableHeadBegin() {
    html_put("<tr>");
    st.tableheader = 1;
}
void print_TableHeadEnd() {
    html_put("</tr>");
    st.tableheader = 0;
}
void print_TableRowBegin() {
    html_put("<tr>");
}
void print_TableRowEnd() {
    html_put("</tr>");
}
void print_TableCellBegin() {
    html_put(st.tableheader ? "<th>" : "<td>");
}
void print_TableCellEnd() {
    html_put(st.tableheader ? "</th>" : "</td>");
}
void print_TableNumberEnd() {
    html_put("</td>");
}

void print_image_url(const char *url) {
    html_put("<a href=\"");
    html_esc(url);
    html_put("\">");
    html_url_icon(url);
    html_put("</a>");
    print_footnote(url);
}

void print_external_link(const char *url, const char *text) {
    html_put("<a href=\"");
    html_esc(url);
    html_put("\" class=\"gotopage\">");
    html_esc(text);
    html_put("</a>");
    print_footnote(url);
}

} // namespace

void print_reset() {
    st = PrintState{};
}

const Output prt = {
    .Putc = html_putc,
    .Puts = html_puts,
    .page_header = print_page_header,
    .page_footer = print_page_footer,
    .ParaBegin = print_ParaBegin,
    .ParaEnd = print_ParaEnd,
    .PreBegin = print_PreBegin,
    .PreEnd = html_pre_end,
    .BlockquoteBegin = print_BlockquoteBegin,
    .BlockquoteEnd = html_blockquote_end,
    .RulerBegin = print_ruler_begin,
    .RulerEnd = html_ruler_end,
    .ListBegin = print_ListBegin,
    .ListEnd = print_ListEnd,
    .NumListBegin = print_NumListBegin,
    .NumListEnd = print_NumListEnd,
    .ListItemBegin = print_list_item_begin,
    .ListItemEnd = print_list_item_end,
    .LineBegin = html_line_begin,
    .LineEnd = html_line_end,
    .HeadingBegin = print_HeadingBegin,
    .HeadingEnd = html_heading_end,
    .Footnote = print_footnote,
    .BoldBegin = print_BoldBegin,
    .BoldEnd = print_BoldEnd,
    .ItalicBegin = print_ItalicBegin,
    .ItalicEnd = print_ItalicEnd,
    .InternalLink = print_InternalLink,
    .BrokenLink = print_BrokenLink,
    .TableBegin = print_TableBegin,
    .TableEnd = html_table_end,
    .TableHeadBegin = print_TableHeadBegin,
    .TableHeadEnd = print_TableHeadEnd,
    .TableRowBegin = print_TableRowBegin,
    .TableRowEnd = print_TableRowEnd,
    .TableCellBegin = print_TableCellBegin,
    .TableCellEnd = print_TableCellEnd,
    .TableNumberBegin = html_number_cell_begin,
    .TableNumberEnd = print_TableNumberEnd,
    .image = html_image_tag,
    .url = html_url,
    .image_url = print_image_url,
    .external_link = print_external_link,
};
