// The headings of a page text: their anchors, the sections they begin (for
// the section editor) and what the rendering of one body knows of them (the
// anchors, the edit links, the table of contents). Texts are Latin-1.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/page.h"

// One heading as the block parser opens it: a run of heading lines (with
// comment lines between them) is one heading, named by its first line.
struct Heading {
    int level = 0;    // the driver's level: 1 for "===", 3 for "="
    std::string text; // the first line after its "=" and blanks, trimmed
    std::string id;   // the anchor, unique within the text
    size_t begin = 0; // offset of the heading's first line
    size_t end = 0;   // offset where its section ends
};

// The anchor a heading text gives before it is made unique: lower case,
// umlauts spelt out, every other character a "-", runs of them one, none at
// either end; "abschnitt" when nothing is left, and before one that would
// begin with a digit.
std::string heading_anchor(std::string_view text);
// The headings of text in order, with unique anchors ("-2", "-3", ... for
// the repeats) and their sections: up to the next heading of the same or a
// higher level (a lower level number), else to the end.
std::vector<Heading> text_headings(std::string_view text);
// Section number n (from 1) parsed from a form or query value: digits only,
// without sign; 0 for anything else.
int section_number(const char *value);
// The text of section n, or none when text has no such section.
std::optional<std::string> section_text(std::string_view text, int n);
// text with section n replaced by replacement (a line end added where it
// would run into the next section), or none when there is no section n.
std::optional<std::string> section_replace(std::string_view text, int n,
                                           std::string_view replacement);

// For the time of one page rendering: the page whose sections the edit
// links open (null: none are written). do_page sets it; nested scopes put
// the outer one back.
class SectionLinks {
  public:
    explicit SectionLinks(const Page *page);
    ~SectionLinks();
    SectionLinks(const SectionLinks &) = delete;
    SectionLinks &operator=(const SectionLinks &) = delete;

  private:
    const Page *saved_;
};

// For the time of one body: its headings, counted as the parser opens them.
class BodyHeadings {
  public:
    explicit BodyHeadings(const char *text);
    ~BodyHeadings();
    BodyHeadings(const BodyHeadings &) = delete;
    BodyHeadings &operator=(const BodyHeadings &) = delete;

    struct State;

  private:
    std::unique_ptr<State> mine_;
    State *saved_;
};

// Called by the block parser as it opens a heading of the body: makes it
// the one the driver's HeadingBegin and HeadingEnd write.
void section_heading_opens();
// The heading the parser opened and the driver has not closed yet, with its
// number (from 1); null for any other heading (a directive's) or outside a
// body.
const Heading *section_open_heading(int *number);
// Called by the driver after it closed a heading.
void section_heading_closed();
// The page whose sections the rendering links, or null.
const Page *section_link_page();
// The headings of the body being rendered (empty outside one).
const std::vector<Heading> &body_headings();

// The [TableOfContents] directive: the body's headings as nested lists, on
// the screen linked to their anchors.
void do_toc();
