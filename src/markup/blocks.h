// The block parser: cuts a page text into lines, classifies each line by
// its first characters and keeps the driver's Begin/End calls paired.
#pragma once

#include <functional>
#include <string>

#include "store/page.h"

// Which blocks are open. The running state lives for one page; a new state
// per line describes only what that line asks for.
struct ParseState {
    int indent = 0;       // list depth, 0..3
    char indents[4] = {}; // kind per depth: 'u' bullet, 'o' numbered
    int quote = 0;        // block quote depth
    bool pre = false;     // preformatted block
    bool para = false;    // paragraph
    bool ruler = false;   // the current line is a ruler
    int head = 0;         // heading level 1..3, 0 none
    int table = 0;        // 0 none, 1 body row next, 2 header row now
    int cells = 0;        // bars counted in a table row
    bool comment = false; // the current line is a comment
};

// Writes the body of a page between its header and footer: the text
// rendered (do_body), or what a caller puts in its place.
using PageBody = std::function<void(const char *text)>;
// Header, body (body, else do_body of the page's text) and footer.
int do_page(Page *page, int mode, const PageBody &body = nullptr);
// Renders text (null: none) and closes every block it opened.
void do_body(const char *text);
// Written once after the page header of the next page do_page renders,
// then dropped: the revision view's banner over an old text. Empty clears.
void set_page_banner(std::function<void()> banner);
// Renders the line at *text and moves *text to the next line.
void do_line(const char **text, ParseState *state);
// Classifies line, brings state to it and returns where the content starts
// (a pointer into line).
const char *change_state(const char *line, ParseState *state);
void set_state(ParseState *beg_state, const ParseState *end_state);
void reset_state(ParseState *state);
void do_linestart(ParseState *state);
void do_lineend(ParseState *state);
// The line at *text without its line end; *text moves past one CR, then
// past one LF.
std::string get_line(const char **text);
void count_cells(const char *lp, ParseState *state);
void get_space(const char **line);
// True once the response can no longer reach the client (it went away or
// stopped reading): the parser then stops, since all it writes is dropped.
bool client_gone();
std::string dup_string(const char *start, const char *end);
