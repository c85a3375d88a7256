// The inline parser: emphasis, words and WikiWord links, bare URLs, bracket
// constructs and table cells within one line of page text.
#pragma once

#include <string>

struct ParseState;

// Emphasis of one do_string call; never carries over to the next line or cell.
struct LineFmt {
    bool italic = false;
    bool bold = false;
};

// Renders the content of one line (or table cell) through out.
void do_string(const char *lp, ParseState *state);

// The operations below take a cursor into the content and move it past
// what they consumed.
void do_quote(const char **line, LineFmt *fmt);
void do_alpha(const char **line, LineFmt *fmt);
void do_square(const char **line, LineFmt *fmt, ParseState *pfmt);
void do_pipe(const char **line, ParseState *pfmt);
void do_cell(const char **line, ParseState *pfmt);

bool is_cell(const char *lp);
bool is_numbercell(const char *lp);
bool isurl(char c);
bool is_url(const char *lp);

// The run of URL characters at *line.
std::string get_url(const char **line);
// The text up to the next vertical bar, or to the end.
std::string get_cell(const char **line);
// The text up to the next ']', or to the end; the cursor stops on the ']'.
std::string get_square(const char **line);
