/*
 * Turns the content of one line or table cell into calls on the current output driver. do_string
 * walks a cursor along the text and picks a handler by the character under it; each handler writes
 * what it recognised and leaves the cursor behind what it consumed. A vertical bar leads back into
 * do_string through do_pipe and do_cell, so a cell has emphasis of its own. Text that fits no
 * construct goes out as ordinary characters.
 */
#include "markup/inline.h"

#include <cstring>

#include "base/charset.h"
#include "base/misc.h"
#include "markup/attach_images.h"
#include "markup/blocks.h"
#include "markup/directives.h"
#include "markup/parser.h"
#include "store/page_list.h"

namespace {

bool is_letter(char c) {
    return tw_isalpha(static_cast<unsigned char>(c));
}

void toggle_italic(LineFmt *fmt) {
    if (fmt->italic)
        out->ItalicEnd();
    else
        out->ItalicBegin();
    fmt->italic = !fmt->italic;
}

void toggle_bold(LineFmt *fmt) {
    if (fmt->bold)
        out->BoldEnd();
    else
        out->BoldBegin();
    fmt->bold = !fmt->bold;
}

// A bracket naming a heading of a page, "[PageName#anchor]" or
// "[PageName#anchor text]": a link to the page at that anchor, titled with
// the text, else the page's title. A page that does not exist keeps the
// bracket as text, as any bracket naming none; *p moves to the "]".
bool heading_link(const char **p) {
    // Reads ahead on a copy: on false *p has not moved, and do_square goes on to try the other
    // meanings from the same place.
    const char *q = *p;
    std::string name = get_alnum(&q);
    if (*q != '#' || !is_wikiword(name.c_str())) return false;
    const char *a = ++q;
    while (tw_islower(static_cast<unsigned char>(*q)) ||
           tw_isdigit(static_cast<unsigned char>(*q)) || *q == '-')
        ++q;
    // An anchor needs at least one character and must end at the "]" or a space, so "[PageName#]"
    // and "[PageName#Abc]" are refused.
    if (q == a || (*q != ']' && *q != ' ')) return false;
    std::string anchor(a, q);
    Page *page = pagelist_find_page(name.c_str());
    if (!page) return false;
    std::string text;
    if (*q == ' ') {
        get_space(&q);
        text = get_square(&q);
    }
    if (text.empty()) text = page_get_title(page);
    // A page the user may not see still consumes the bracket, but gives its bare title: no link,
    // and the bracket's own text is dropped.
    if (page_is_seen(page))
        out->InternalLink((name + "#" + anchor).c_str(), text.c_str(), page_get_type(page));
    else
        out->Puts(page_get_title(page));
    *p = q;
    return true;
}

} // namespace

bool isurl(char c) {
    // strchr also finds the terminating zero of its string; without this test get_url would run
    // past the end of the line.
    if (c == '\0') return false;
    if (tw_isalnum(static_cast<unsigned char>(c))) return true;
    // Space, quote, bar and "]" are not in the set, so a URL ends by itself at the end of its
    // bracket or cell.
    return std::strchr("+-_:/.,#%?&=();~@", c) != nullptr;
}

bool is_url(const char *lp) {
    static const char *const schemes[] = {"http", "mailto", "ftp",    "file",
                                          "news", "https",  "gopher", "telnet"};
    // Compares the whole word, in lower case only; callers pass what stands before the colon and
    // check the colon themselves.
    for (const char *s : schemes)
        if (std::strcmp(lp, s) == 0) return true;
    return false;
}

std::string get_url(const char **line) {
    const char *start = *line;
    const char *p = start;
    while (isurl(*p))
        ++p;
    *line = p;
    return std::string(start, p);
}

std::string get_cell(const char **line) {
    const char *start = *line;
    const char *p = start;
    while (*p != '\0' && *p != '|')
        ++p;
    *line = p;
    return std::string(start, p);
}

std::string get_square(const char **line) {
    const char *start = *line;
    const char *p = start;
    while (*p != '\0' && *p != ']')
        ++p;
    *line = p;
    return std::string(start, p);
}

bool is_cell(const char *lp) {
    return std::strchr(lp, '|') != nullptr;
}

// True for " -1.234,50 ", false for "12 km". No digit is required, so an empty cell counts as a
// number too.
bool is_numbercell(const char *lp) {
    get_space(&lp);
    if (*lp == '-') ++lp;
    while (tw_isdigit(static_cast<unsigned char>(*lp)) || *lp == ',' || *lp == '.')
        ++lp;
    get_space(&lp);
    return *lp == '\0';
}

// The whole run of quotes is taken at once: two switch italic, three bold, four or more both. The
// cursor must stand on a quote, since a count of zero would also end in the last branch.
void do_quote(const char **line, LineFmt *fmt) {
    int n = 0;
    while (**line == '\'') {
        ++*line;
        ++n;
    }
    if (n == 1) {
        out->Putc('\'');
    } else if (n == 2) {
        toggle_italic(fmt);
    } else if (n == 3) {
        toggle_bold(fmt);
    } else {
        toggle_italic(fmt);
        toggle_bold(fmt);
    }
}

void do_alpha(const char **line, LineFmt *) {
    const char *start = *line;
    std::string word = get_alnum(line);
    if (is_wikiword(word.c_str())) {
        Page *page = pagelist_find_page(word.c_str());
        if (page == nullptr)
            out->BrokenLink(word.c_str());
        else if (page_is_seen(page))
            out->InternalLink(page_get_name(page), page_get_title(page), page_get_type(page));
        else
            out->Puts(page_get_title(page));
    } else if (**line == ':' && is_url(word.c_str())) {
        *line = start;
        // The scheme is already consumed as a word, so the cursor was set back to start to read
        // the URL whole, "http:" included.
        std::string run = get_url(line);
        out->url(run.c_str());
    } else {
        out->Puts(word.c_str());
    }
}

// Expects the cursor on the "[". The meanings are tried in turn with p as a trial cursor, and
// *line is set only at the end.
void do_square(const char **line, LineFmt *, ParseState *) {
    const char *after = *line + 1;
    const char *p = after;
    bool done = false;
    unsigned char c = static_cast<unsigned char>(*p);
    // The page's own attachments come first, then what the brackets meant.
    std::string attached = attachment_image_ref(after);
    std::string file = attached.empty() ? attachment_file_ref(after) : std::string();

    if (!attached.empty()) {
        out->image(attached.c_str());
        p = after + attached.size();
        done = true;
    } else if (!file.empty()) {
        out->external_link(attachment_file_url(file).c_str(), file.c_str());
        p = after + file.size();
        done = true;
    } else if (heading_link(&p)) {
        done = true;
    } else if (tw_isdigit(c)) {
        // The number only marks the footnote: "[1 see below]" hands the driver "see below".
        while (tw_isdigit(static_cast<unsigned char>(*p)))
            ++p;
        get_space(&p);
        std::string note = get_square(&p);
        out->Footnote(note.c_str());
        done = true;
    } else if (tw_islower(c)) {
        std::string word = get_alnum(&p);
        if (*p == ':') {
            if (is_url(word.c_str())) {
                p = after;
                std::string url = get_url(&p);
                get_space(&p);
                if (*p == ']') {
                    out->image_url(url.c_str());
                } else {
                    std::string text = get_square(&p);
                    out->external_link(url.c_str(), text.c_str());
                }
                done = true;
            }
        } else if (*p == '=') {
            // Any other word before "=" leaves done false, and the bracket stays text.
            if (word == "pages" || word == "topic" || word == "category") {
                ++p;
                std::string value = get_square(&p);
                done = do_directive(word.c_str(), value.c_str());
            }
        } else if (is_image(word.c_str())) {
            out->image(word.c_str());
            done = true;
        }
    } else if (tw_isupper(c)) {
        // Directive names are letters only, so the name is tried only when
        // letters run up to the "]" or the end. Reading to the "]" first cost
        // the rest of the line at every "[", quadratic in a line of "[A".
        const char *q = p;
        while (is_letter(*q))
            ++q;
        if (*q == ']' || *q == '\0') {
            std::string name(p, q);
            p = q;
            done = do_directive(name.c_str(), nullptr);
        }
    }

    if (done) {
        // An unclosed bracket may have run to the end of the line; stepping on then would pass the
        // terminator.
        if (*p != '\0') ++p;
        *line = p;
    } else {
        // Only the "[" is written. Parsing resumes right behind it, wherever p got to, so words
        // and links inside the bracket still work.
        out->Putc('[');
        *line = after;
    }
}

void do_cell(const char **line, ParseState *pfmt) {
    std::string cell = get_cell(line);
    if (is_numbercell(cell.c_str())) {
        out->TableNumberBegin();
        // The cell is a copy without its bar, so this nested call cannot open another cell.
        do_string(cell.c_str(), pfmt);
        out->TableNumberEnd();
    } else {
        out->TableCellBegin();
        do_string(cell.c_str(), pfmt);
        out->TableCellEnd();
    }
}

void do_pipe(const char **line, ParseState *pfmt) {
    ++*line;
    if (!pfmt->table) {
        out->Putc('|');
        return;
    }
    get_space(line);
    // A cell needs a bar behind it. In "|a|b|" the first two bars open cells "a" and "b", and the
    // last finds none and opens nothing.
    if (is_cell(*line)) {
        do_cell(line, pfmt);
        get_space(line);
    }
}

void do_string(const char *lp, ParseState *state) {
    LineFmt fmt;
    // An odd quote count starts the text in italics; the flag is set to match, so the first ''
    // inside ends them.
    fmt.italic = state->quote % 2 == 1;
    if (fmt.italic) out->ItalicBegin();

    if (state->head || state->pre) {
        out->Puts(lp);
    } else {
        const char *p = lp;
        // Checked here too: one line can hold any number of directives.
        while (*p != '\0' && !client_gone()) {
            if (*p == '\'')
                do_quote(&p, &fmt);
            else if (*p == '[')
                do_square(&p, &fmt, state);
            else if (*p == '|')
                do_pipe(&p, state);
            else if (is_letter(*p))
                do_alpha(&p, &fmt);
            else if (size_t n = *p == '&' ? charref_len(p) : 0) {
                // A character beyond Latin-1 reaches the driver whole.
                out->Puts(std::string(p, n).c_str());
                p += n;
            } else
                out->Putc(*p++);
        }
    }

    // Closes whatever the text left open, so emphasis cannot leak out of a line or cell.
    if (fmt.bold) out->BoldEnd();
    if (fmt.italic) out->ItalicEnd();
}
