/*
 * Scans a page text for heading lines and builds on that one scan the anchors, the sections to
 * read or replace, and the table of contents. While a body is rendered, a BodyHeadings object
 * holds its scanned list, and section_heading_opens moves a counter along it so that
 * section_open_heading can name the entry being written. This works only while text_headings
 * counts headings just as the block parser opens them, so the two must change together. The
 * current body and the page for edit links are kept in file-wide pointers, which the scope objects
 * set and put back.
 */
#include "markup/sections.h"

#include <algorithm>
#include <set>

#include "base/answer.h"
#include "markup/parser.h"

namespace {

struct Line {
    size_t begin, next; // the line's first byte; the next line's
    std::string_view content;
};

// The next line at pos, cut as get_line cuts it: at a CR or LF, then past
// one CR and one LF.
Line line_at(std::string_view text, size_t pos) {
    // The content stops before the line end, while next points past it, so "\r\n" counts as one
    // line end. A NUL stops the scan too but is not stepped over: at a NUL, next equals pos.
    size_t p = pos;
    while (p < text.size() && text[p] != '\r' && text[p] != '\n' && text[p] != '\0')
        ++p;
    Line l{pos, p, text.substr(pos, p - pos)};
    if (l.next < text.size() && text[l.next] == '\r') ++l.next;
    if (l.next < text.size() && text[l.next] == '\n') ++l.next;
    return l;
}

// One "=" gives level 3, two give 2, three or more give 1. Only blanks are trimmed from the rest,
// so "== Title ==" yields "Title ==". Callers pass lines that begin with "=".
int level_of(std::string_view line, std::string_view *rest) {
    size_t n = 0;
    while (n < line.size() && line[n] == '=')
        ++n;
    size_t s = n;
    while (s < line.size() && (line[s] == ' ' || line[s] == '\t'))
        ++s;
    size_t e = line.size();
    while (e > s && (line[e - 1] == ' ' || line[e - 1] == '\t'))
        --e;
    *rest = line.substr(s, e - s);
    return n == 1 ? 3 : n == 2 ? 2 : 1;
}

struct LinkState {
    const Page *page = nullptr;
};
LinkState links;

} // namespace

struct BodyHeadings::State {
    std::vector<Heading> headings;
    size_t opened = 0; // headings the parser opened so far
    bool open = false; // the last one opened is not closed yet
};

namespace {
// The state of the innermost BodyHeadings, which owns it; null while no body is being rendered.
BodyHeadings::State *body = nullptr;
const std::vector<Heading> no_headings;
} // namespace

// Works on Latin-1 bytes. "\xDCber uns!" becomes "ueber-uns": the blank gives a "-", and the one
// from "!" is removed at the end. "2. Teil" first becomes "2-teil" and then "abschnitt-2-teil".
std::string heading_anchor(std::string_view text) {
    std::string id;
    auto add = [&id](const char *s) { id += s; };
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z')
            id += static_cast<char>(c);
        else if (c >= 'A' && c <= 'Z')
            id += static_cast<char>(c - 'A' + 'a');
        else if (c >= '0' && c <= '9')
            id += static_cast<char>(c);
        else if (c == 0xC4 || c == 0xE4)
            add("ae");
        else if (c == 0xD6 || c == 0xF6)
            add("oe");
        else if (c == 0xDC || c == 0xFC)
            add("ue");
        else if (c == 0xDF)
            add("ss");
        else if (!id.empty() && id.back() != '-')
            id += '-';
    }
    while (!id.empty() && id.back() == '-')
        id.pop_back();
    if (id.empty()) return "abschnitt";
    // An id begins with a letter, and the footnotes' anchors are numbers.
    if (id[0] >= '0' && id[0] <= '9') id = "abschnitt-" + id;
    return id;
}

std::vector<Heading> text_headings(std::string_view text) {
    std::vector<Heading> list;
    std::set<std::string> used;
    bool in_heading = false;
    size_t pos = 0;
    // The parser stops at the first NUL as at the end.
    size_t size = text.find('\0');
    if (size == std::string_view::npos) size = text.size();
    // Without this cut the loop would never end at a NUL, since line_at does not move past one.
    text = text.substr(0, size);
    while (pos < text.size()) {
        Line l = line_at(text, pos);
        pos = l.next;
        if (!l.content.empty() && l.content[0] == '#') continue; // leaves the state as it is
        if (l.content.empty() || l.content[0] != '=') {
            in_heading = false;
            continue;
        }
        // Heading lines in a row belong to the heading already open. Any other line, an empty one
        // included, ends the run, so the next "=" line starts a new heading.
        if (in_heading) continue;
        in_heading = true;
        Heading h;
        std::string_view rest;
        h.level = level_of(l.content, &rest);
        h.text = std::string(rest);
        h.begin = l.begin;
        std::string base = heading_anchor(h.text);
        h.id = base;
        // Tries suffixes against every id given so far, not only against equal texts: headings
        // "A", "A" and "A-2" get "a", "a-2" and "a-2-2".
        for (int k = 2; used.count(h.id); ++k)
            h.id = base + "-" + std::to_string(k);
        used.insert(h.id);
        list.push_back(std::move(h));
    }
    // Sections nest, so their ranges may overlap. With levels 1, 2, 3, 2 the first section runs to
    // the end of the text, the second and third both end where the fourth begins, and the fourth
    // runs to the end.
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].end = text.size();
        for (size_t j = i + 1; j < list.size(); ++j)
            if (list[j].level <= list[i].level) {
                list[i].end = list[j].begin;
                break;
            }
    }
    return list;
}

int section_number(const char *value) {
    if (!value || !*value) return 0;
    long n = 0;
    for (const char *p = value; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        n = n * 10 + (*p - '0');
        // Checked after each digit, so a long string of digits cannot overflow n.
        if (n > 1000000) return 0; // no page has that many headings
    }
    return static_cast<int>(n);
}

// Text before the first heading belongs to no section, so no number reaches it.
std::optional<std::string> section_text(std::string_view text, int n) {
    std::vector<Heading> list = text_headings(text);
    if (n < 1 || static_cast<size_t>(n) > list.size()) return std::nullopt;
    const Heading &h = list[n - 1];
    return std::string(text.substr(h.begin, h.end - h.begin));
}

// The number n counts the headings of text as passed in. A replacement with more or fewer headings
// shifts the numbers of the sections after it, and subsections of section n are replaced along
// with it.
std::optional<std::string> section_replace(std::string_view text, int n,
                                           std::string_view replacement) {
    std::vector<Heading> list = text_headings(text);
    if (n < 1 || static_cast<size_t>(n) > list.size()) return std::nullopt;
    const Heading &h = list[n - 1];
    std::string res(text.substr(0, h.begin));
    res += replacement;
    // The next section must still begin on a line of its own.
    if (h.end < text.size() && !res.empty() && res.back() != '\n' && res.back() != '\r')
        res += text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    res += text.substr(h.end);
    return res;
}

SectionLinks::SectionLinks(const Page *page) : saved_(links.page) {
    links.page = page;
}

SectionLinks::~SectionLinks() {
    links.page = saved_;
}

BodyHeadings::BodyHeadings(const char *text) : mine_(std::make_unique<State>()), saved_(body) {
    if (text) mine_->headings = text_headings(text);
    body = mine_.get();
}

// Moves the pointer back before mine_ is freed, so body does not outlive its State. Nested scopes
// must therefore end in the reverse order of their start.
BodyHeadings::~BodyHeadings() {
    body = saved_;
}

void section_heading_opens() {
    if (!body) return;
    body->opened++;
    body->open = true;
}

// The count of opened headings is the number itself and one more than the index. If more headings
// were opened than the scan found, the result is null rather than an entry past the end. number is
// set only when a heading is returned.
const Heading *section_open_heading(int *number) {
    if (!body || !body->open || body->opened == 0 || body->opened > body->headings.size())
        return nullptr;
    if (number) *number = static_cast<int>(body->opened);
    return &body->headings[body->opened - 1];
}

void section_heading_closed() {
    if (body) body->open = false;
}

const Page *section_link_page() {
    return links.page;
}

// The reference is good only as long as the BodyHeadings that holds the list.
const std::vector<Heading> &body_headings() {
    return body ? body->headings : no_headings;
}

void do_toc() {
    const std::vector<Heading> &list = body_headings();
    if (list.empty()) return;
    bool screen = out == &htm;
    Answer &a = out_answer();
    // Levels run from 1 to 3, so 3 is a safe start for the minimum. With levels 2, 3, 2 the top
    // becomes 2 and the items land at depths 1, 2 and 1.
    int top = 3;
    for (const Heading &h : list)
        top = std::min(top, h.level);
    if (screen) answer_puts(a, "<div class=\"toc\">\n");
    // One list level for each heading level below the highest; a jump of
    // several levels goes one deeper only, so every list has an item above.
    int depth = 0;
    for (const Heading &h : list) {
        int want = std::min(h.level - top + 1, depth + 1);
        while (depth < want) {
            out->ListBegin();
            ++depth;
        }
        while (depth > want) {
            out->ListEnd();
            --depth;
        }
        out->ListItemBegin();
        // Only the screen view gets links; they use the ids from text_headings. Other drivers
        // receive the bare heading text.
        if (screen) {
            answer_puts(a, "<a href=\"#");
            xml_puts(h.id);
            answer_puts(a, "\">");
            xml_puts(h.text);
            answer_puts(a, "</a>");
        } else {
            out->Puts(h.text.c_str());
        }
        out->ListItemEnd();
    }
    while (depth > 0) {
        out->ListEnd();
        --depth;
    }
    if (screen) answer_puts(a, "</div>\n");
}
