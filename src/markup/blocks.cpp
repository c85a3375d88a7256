/*
 * Turns page text into paired calls on the output driver, one line at a time. do_page sets up the
 * rendering scope, header and footer, and do_body feeds lines to do_line between them. There
 * change_state builds a fresh state from the line's first characters, set_state closes and opens
 * blocks until the running state matches it, and the content then goes out between do_linestart
 * and do_lineend. The running state is carried from line to line, so do_body ends with an empty
 * state to close what is still open.
 */
#include "markup/blocks.h"

#include <utility>

#include "base/answer.h"
#include "base/misc.h"
#include "base/types.h"
#include "markup/attach_images.h"
#include "markup/inline.h"
#include "markup/parser.h"
#include "markup/sections.h"
#include "store/page_list.h"

// Leaves indents and comment alone: indents counts only below indent, which is 0 here, and
// change_state sets comment for each line.
void reset_state(ParseState *state) {
    state->indent = 0;
    state->quote = 0;
    state->head = 0;
    state->table = 0;
    state->cells = 0;
    state->pre = false;
    state->para = false;
    state->ruler = false;
}

std::string dup_string(const char *start, const char *end) {
    return std::string(start, end);
}

bool client_gone() {
    return answer_gone(out_answer());
}

void get_space(const char **line) {
    while (**line == ' ' || **line == '\t')
        ++*line;
}

std::string get_line(const char **text) {
    const char *start = *text;
    const char *p = start;
    while (*p != '\0' && *p != '\r' && *p != '\n')
        ++p;
    std::string line = dup_string(start, p);
    if (*p == '\r') ++p;
    if (*p == '\n') ++p;
    *text = p;
    return line;
}

// Skips the first character, the opening bar, so "|a|b|" counts 2 cells. The check for an empty
// string keeps lp + 1 from stepping past the terminator.
void count_cells(const char *lp, ParseState *state) {
    state->cells = 0;
    if (*lp == '\0') return;
    for (const char *p = lp + 1; *p != '\0'; ++p)
        if (*p == '|') ++state->cells;
}

namespace {

// Set by set_page_banner for the next page only.
std::function<void()> page_banner;

bool is_ruler_line(const char *line) {
    int n = 0;
    for (const char *p = line; *p != '\0'; ++p, ++n)
        if (*p != '-') return false;
    return n >= 4;
}

// A line that begins with spaces: a list item at depth 1..3, else
// preformatted text.
const char *classify_spaces(const char *line, const ParseState *running, ParseState *fresh) {
    int n = 0;
    while (line[n] == ' ')
        ++n;
    // The limit of 3 keeps the depth inside indents. Inside an open preformatted block a line such
    // as "  * x" stays text instead of starting a list.
    if (n <= 3 && !running->pre) {
        const char *p = line + n;
        char kind = 0;
        if (p[0] == '*' && p[1] == ' ') {
            kind = 'u';
            p += 2;
        } else if (tw_isdigit(static_cast<unsigned char>(*p))) {
            while (tw_isdigit(static_cast<unsigned char>(*p)))
                ++p;
            if (p[0] == '.' && p[1] == ' ') {
                kind = 'o';
                p += 2;
            }
        }
        if (kind != 0) {
            // The number of spaces is the depth, and every level up to it gets the same kind: "  *
            // x" gives indent 2 with 'u' twice, and the content starts at "x".
            fresh->indent = n;
            for (int i = 0; i < n; ++i)
                fresh->indents[i] = kind;
            return p;
        }
    }
    // Also reached by digits without ". " after them, as in " 12 x". Just one space is taken off,
    // so deeper indentation survives in the output.
    fresh->pre = true;
    return line + 1;
}

} // namespace

const char *change_state(const char *line, ParseState *state) {
    // Cleared by hand because set_state does not carry this flag over.
    state->comment = false;
    ParseState fresh;
    reset_state(&fresh);
    const char *content = line;

    switch (*line) {
    case '#':
        state->comment = true;
        // Returns before set_state, so a comment line inside a list or table leaves the open
        // blocks as they are.
        return line;
    case '=': {
        int n = 0;
        while (line[n] == '=')
            ++n;
        // Fewer signs mean a lower heading: "=" gives level 3, "==" level 2, and three or more
        // level 1.
        fresh.head = n == 1 ? 3 : n == 2 ? 2 : 1;
        content = line + n;
        get_space(&content);
        break;
    }
    case '>':
        do {
            ++content;
            // Blanks between the marks are skipped, so ">>a" and "> > a" both give depth 2.
            ++fresh.quote;
            get_space(&content);
        } while (*content == '>');
        break;
    case '|':
        fresh.table = 1;
        if (line[1] == '|') {
            fresh.table = 2;
            // Drops one of the two bars, so header and body rows both hand on content that starts
            // with a single bar and count cells alike.
            content = line + 1;
        }
        count_cells(content, &fresh);
        break;
    case ' ':
        content = classify_spaces(line, state, &fresh);
        break;
    case '-':
        // A dash line that is no ruler, such as "- x", leaves fresh empty: open blocks close and
        // it goes out as a plain line.
        if (is_ruler_line(line)) fresh.ruler = true;
        break;
    case '\0':
        break;
    default:
        fresh.para = true;
        break;
    }
    set_state(state, &fresh);
    return content;
}

void set_state(ParseState *beg, const ParseState *end) {
    // Close what the new line no longer has, innermost constructs first.
    if (beg->ruler && !end->ruler) {
        out->RulerEnd();
        beg->ruler = false;
    }
    if (beg->table && !end->table) {
        out->TableEnd();
        beg->table = 0;
    }
    if (beg->head && !end->head) {
        out->HeadingEnd(beg->head);
        section_heading_closed();
        beg->head = 0;
    }
    while (end->quote < beg->quote) {
        out->BlockquoteEnd();
        --beg->quote;
    }
    if (beg->pre && !end->pre) {
        out->PreEnd();
        beg->pre = false;
    }
    if (beg->para && !end->para) {
        out->ParaEnd();
        beg->para = false;
    }
    while (end->indent < beg->indent) {
        --beg->indent;
        // The kind stored when the list was opened picks the matching end call. Going from depth 3
        // to 1 closes indents[2], then indents[1].
        if (beg->indents[beg->indent] == 'o')
            out->NumListEnd();
        else
            out->ListEnd();
    }
    // Then open what is new, outermost first.
    while (beg->indent < end->indent) {
        beg->indents[beg->indent] = end->indents[beg->indent];
        if (beg->indents[beg->indent] == 'o')
            out->NumListBegin();
        else
            out->ListBegin();
        ++beg->indent;
    }
    if (end->para && !beg->para) {
        out->ParaBegin();
        beg->para = true;
    }
    if (end->pre && !beg->pre) {
        out->PreBegin();
        beg->pre = true;
    }
    while (beg->quote < end->quote) {
        out->BlockquoteBegin();
        ++beg->quote;
    }
    if (end->head && !beg->head) {
        section_heading_opens();
        out->HeadingBegin(end->head);
        beg->head = end->head;
    }
    // The table kind is taken over just when a table opens, so a "||" line inside an open table
    // goes out as a body row. The cell count passed on is that of the first row.
    if (end->table && !beg->table) {
        out->TableBegin(end->cells);
        beg->table = end->table;
    }
    if (end->ruler && !beg->ruler) {
        out->RulerBegin();
        beg->ruler = true;
    }
}

void do_linestart(ParseState *state) {
    if (state->indent > 0)
        out->ListItemBegin();
    else if (state->table == 2)
        out->TableHeadBegin();
    else if (state->table == 1)
        out->TableRowBegin();
    else
        out->LineBegin();
}

void do_lineend(ParseState *state) {
    if (state->indent > 0) {
        out->ListItemEnd();
    } else if (state->table == 2) {
        out->TableHeadEnd();
        // The table stays open after its header row; from here on its lines are body rows.
        state->table = 1;
    } else if (state->table == 1) {
        out->TableRowEnd();
    } else {
        out->LineEnd();
    }
}

void do_line(const char **text, ParseState *state) {
    std::string line = get_line(text);
    // content points into line, so line has to live until do_string is done.
    const char *content = change_state(line.c_str(), state);
    // A ruler has been written by set_state already, and a comment writes nothing.
    if (state->ruler || state->comment) return;
    do_linestart(state);
    do_string(content, state);
    do_lineend(state);
}

void set_page_banner(std::function<void()> banner) {
    page_banner = std::move(banner);
}

void do_body(const char *text) {
    BodyHeadings headings(text);
    ParseState running;
    reset_state(&running);
    if (text) {
        // A client that sent its request and left costs no more than that.
        while (*text != '\0' && !client_gone())
            do_line(&text, &running);
    }
    ParseState empty;
    reset_state(&empty);
    // Runs after an early stop as well, so the driver still gets an end call for every open block.
    set_state(&running, &empty);
}

int do_page(Page *page, int mode, const PageBody &body) {
    RenderedPage rendering(page);
    bool loaded = false;
    page_load_text(page, &loaded);
    // Sections are edited from the page's own screen view only: not from an
    // old revision under its banner, nor from a page that is no record.
    bool editable = out == &htm && (mode == MODE_NORMAL || mode == MODE_HTML) && !page_banner &&
                    pagelist_find_page(page_get_name(page)) == page && page_is_seen(page) &&
                    page_is_writable(page);
    SectionLinks sections(editable ? page : nullptr);
    out->page_header(page, mode);
    // The exchange empties page_banner before the call, so a page rendered from within the banner
    // does not write it again.
    if (page_banner) std::exchange(page_banner, nullptr)();
    if (body)
        body(page_get_text(page));
    else
        do_body(page_get_text(page));
    out->page_footer(page, mode);
    return page_unload_text(page, loaded);
}
