// The markup engine writes every page through an output driver: a record of
// 43 operations in slot order. Text arguments are Latin-1, owned by the
// caller and valid only during the call.
#pragma once

#include <string_view>

#include "base/answer.h"
#include "store/page.h"

struct Output {
    void (*Putc)(char c);
    void (*Puts)(const char *s);
    void (*page_header)(Page *page, int mode);
    void (*page_footer)(Page *page, int mode);
    void (*ParaBegin)();
    void (*ParaEnd)();
    void (*PreBegin)();
    void (*PreEnd)();
    void (*BlockquoteBegin)();
    void (*BlockquoteEnd)();
    void (*RulerBegin)();
    void (*RulerEnd)();
    void (*ListBegin)();
    void (*ListEnd)();
    void (*NumListBegin)();
    void (*NumListEnd)();
    void (*ListItemBegin)();
    void (*ListItemEnd)();
    void (*LineBegin)();
    void (*LineEnd)();
    void (*HeadingBegin)(int level);
    void (*HeadingEnd)(int level);
    void (*Footnote)(const char *note);
    void (*BoldBegin)();
    void (*BoldEnd)();
    void (*ItalicBegin)();
    void (*ItalicEnd)();
    void (*InternalLink)(const char *name, const char *title, Pagetype type);
    void (*BrokenLink)(const char *name);
    void (*TableBegin)(int cells);
    void (*TableEnd)();
    void (*TableHeadBegin)();
    void (*TableHeadEnd)();
    void (*TableRowBegin)();
    void (*TableRowEnd)();
    void (*TableCellBegin)();
    void (*TableCellEnd)();
    void (*TableNumberBegin)();
    void (*TableNumberEnd)();
    void (*image)(const char *name);
    void (*url)(const char *url);
    void (*image_url)(const char *url);
    void (*external_link)(const char *url, const char *text);
};

constexpr int OUTPUT_SLOTS = 43;
static_assert(sizeof(Output) == OUTPUT_SLOTS * sizeof(void (*)()));

extern const Output htm;
extern const Output prt;
extern const Output rtf;
// The driver in use; always &htm outside a print or RTF rendering.
extern const Output *out;

// The answer the drivers and directives write to and read of: the one the
// rendering entry point was handed, for the time of that rendering. The
// slots take no answer of their own, as they take no driver.
namespace out_detail {
// Never null: outside a rendering an answer without a sink, which drops
// what is written and reads no request values.
extern Answer *rendering;
} // namespace out_detail
inline Answer &out_answer() {
    return *out_detail::rendering;
}
// Makes a (null: none) the answer being rendered; returns the one before.
// For tests and tools that drive the parser without an entry point.
Answer *out_set_answer(Answer *a);

// Escaped output to the answer being rendered, as answer_xml_putc and
// answer_xml_puts write it.
inline void xml_putc(char ch) {
    answer_xml_putc(out_answer(), ch);
}
inline void xml_puts(const char *str) {
    answer_xml_puts(out_answer(), str);
}
inline void xml_puts(std::string_view str) {
    answer_xml_puts(out_answer(), str);
}

// Makes a the answer being rendered for its lifetime, then puts the one
// before it back (an error page rendered inside a page keeps its answer).
class OutAnswer {
  public:
    explicit OutAnswer(Answer &a);
    ~OutAnswer();
    OutAnswer(const OutAnswer &) = delete;
    OutAnswer &operator=(const OutAnswer &) = delete;

  private:
    Answer *before;
};
