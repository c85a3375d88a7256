// The markup engine writes every page through an output driver: a record of
// 43 operations in slot order. Text arguments are Latin-1, owned by the
// caller and valid only during the call.
#pragma once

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
