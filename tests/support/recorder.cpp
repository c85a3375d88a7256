/*
 * Provides an Output table whose functions append one string per call to a list instead of
 * producing output. While a RecorderScope lives, calls made through the global out land in the r_
 * functions, which turn their arguments into text and hand them to rec. The list is shared by the
 * whole process without a lock and outlives the scope, so a test can still read it after the
 * driver has been put back.
 */
#include "support/recorder.h"

#include <string>

#include "store/page.h"

namespace {

std::vector<std::string> ops;

std::string show(const char *s) {
    if (!s) return "<null>";
    std::string r;
    for (const char *p = s; *p; ++p) {
        // The unsigned copy matters: where char is signed, a Latin-1 byte such as 0xE4 would be
        // negative, count as below 0x20 and be escaped.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\t') {
            r += "\\t";
        } else if (c < 0x20) {
            static const char hex[] = "0123456789ABCDEF";
            r += "\\x";
            // High nibble first: byte 0x1B gives the digits 1 and B.
            r += hex[c >> 4];
            r += hex[c & 15];
        } else {
            r += *p;
        }
    }
    return r;
}

const char *type_name(Pagetype t) {
    switch (t) {
    case PT_NORMAL:
        return "PT_NORMAL";
    case PT_USER:
        return "PT_USER";
    case PT_GROUP:
        return "PT_GROUP";
    case PT_CATEGORY:
        return "PT_CATEGORY";
    }
    // Reached only by a value outside the cases above; the text keeps such a call visible in the
    // record.
    return "?";
}

// Callers join their arguments beforehand, so a level of 2 is stored as HeadingBegin(2) and a call
// without arguments as ParaBegin().
void rec(const char *slot, const std::string &args = "") {
    ops.push_back(std::string(slot) + "(" + args + ")");
}

void r_putc(char c) {
    // show needs a terminated string. A NUL character therefore ends the text at once and is
    // recorded as Putc().
    char s[2] = {c, '\0'};
    rec("Putc", show(s));
}
void r_puts(const char *s) {
    rec("Puts", show(s));
}
void r_page_header(Page *page, int mode) {
    rec("page_header", show(page_get_name(page)) + ", " + std::to_string(mode));
}
void r_page_footer(Page *page, int mode) {
    rec("page_footer", show(page_get_name(page)) + ", " + std::to_string(mode));
}
void r_heading_begin(int level) {
    rec("HeadingBegin", std::to_string(level));
}
void r_heading_end(int level) {
    rec("HeadingEnd", std::to_string(level));
}
void r_footnote(const char *note) {
    rec("Footnote", show(note));
}
void r_internal_link(const char *name, const char *title, Pagetype type) {
    rec("InternalLink", show(name) + ", " + show(title) + ", " + type_name(type));
}
void r_broken_link(const char *name) {
    rec("BrokenLink", show(name));
}
void r_table_begin(int cells) {
    rec("TableBegin", std::to_string(cells));
}
void r_image(const char *name) {
    rec("image", show(name));
}
void r_url(const char *url) {
    rec("url", show(url));
}
void r_image_url(const char *url) {
    rec("image_url", show(url));
}
void r_external_link(const char *url, const char *text) {
    rec("external_link", show(url) + ", " + show(text));
}

// The argument serves twice: joined to r_ it names the function, and as a string it is the
// recorded text. NOARG(ParaBegin) defines r_ParaBegin, which records ParaBegin().
#define NOARG(slot)                                                                                \
    void r_##slot() {                                                                              \
        rec(#slot);                                                                                \
    }
NOARG(ParaBegin)
NOARG(ParaEnd)
NOARG(PreBegin)
NOARG(PreEnd)
NOARG(BlockquoteBegin)
NOARG(BlockquoteEnd)
NOARG(RulerBegin)
NOARG(RulerEnd)
NOARG(ListBegin)
NOARG(ListEnd)
NOARG(NumListBegin)
NOARG(NumListEnd)
NOARG(ListItemBegin)
NOARG(ListItemEnd)
NOARG(LineBegin)
NOARG(LineEnd)
NOARG(BoldBegin)
NOARG(BoldEnd)
NOARG(ItalicBegin)
NOARG(ItalicEnd)
NOARG(TableEnd)
NOARG(TableHeadBegin)
NOARG(TableHeadEnd)
NOARG(TableRowBegin)
NOARG(TableRowEnd)
NOARG(TableCellBegin)
NOARG(TableCellEnd)
NOARG(TableNumberBegin)
NOARG(TableNumberEnd)
#undef NOARG

} // namespace

// The extern declaration in the header gives this const object external linkage. C++ wants
// designated initializers in the order the members are declared in Output, so a new slot has to go
// in at its declared place.
const Output recorder = {
    .Putc = r_putc,
    .Puts = r_puts,
    .page_header = r_page_header,
    .page_footer = r_page_footer,
    .ParaBegin = r_ParaBegin,
    .ParaEnd = r_ParaEnd,
    .PreBegin = r_PreBegin,
    .PreEnd = r_PreEnd,
    .BlockquoteBegin = r_BlockquoteBegin,
    .BlockquoteEnd = r_BlockquoteEnd,
    .RulerBegin = r_RulerBegin,
    .RulerEnd = r_RulerEnd,
    .ListBegin = r_ListBegin,
    .ListEnd = r_ListEnd,
    .NumListBegin = r_NumListBegin,
    .NumListEnd = r_NumListEnd,
    .ListItemBegin = r_ListItemBegin,
    .ListItemEnd = r_ListItemEnd,
    .LineBegin = r_LineBegin,
    .LineEnd = r_LineEnd,
    .HeadingBegin = r_heading_begin,
    .HeadingEnd = r_heading_end,
    .Footnote = r_footnote,
    .BoldBegin = r_BoldBegin,
    .BoldEnd = r_BoldEnd,
    .ItalicBegin = r_ItalicBegin,
    .ItalicEnd = r_ItalicEnd,
    .InternalLink = r_internal_link,
    .BrokenLink = r_broken_link,
    .TableBegin = r_table_begin,
    .TableEnd = r_TableEnd,
    .TableHeadBegin = r_TableHeadBegin,
    .TableHeadEnd = r_TableHeadEnd,
    .TableRowBegin = r_TableRowBegin,
    .TableRowEnd = r_TableRowEnd,
    .TableCellBegin = r_TableCellBegin,
    .TableCellEnd = r_TableCellEnd,
    .TableNumberBegin = r_TableNumberBegin,
    .TableNumberEnd = r_TableNumberEnd,
    .image = r_image,
    .url = r_url,
    .image_url = r_image_url,
    .external_link = r_external_link,
};

// This is the live list, not a snapshot: later calls grow it and recorder_clear empties it, so
// copy it to compare two runs.
const std::vector<std::string> &recorder_ops() {
    return ops;
}

void recorder_clear() {
    ops.clear();
}

std::string recorder_text() {
    std::string r;
    for (const std::string &op : ops)
        r += op + "\n";
    return r;
}

// The old driver is saved before out is overwritten. Scopes can nest as far as the driver goes,
// but an inner one also erases what the outer one has recorded.
RecorderScope::RecorderScope() : saved_(out) {
    recorder_clear();
    out = &recorder;
}

RecorderScope::~RecorderScope() {
    out = saved_;
}
