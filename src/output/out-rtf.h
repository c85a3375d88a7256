// The RTF driver: a Rich Text Format document (A4, running header and
// footer, styled headings, numbered lists, bordered tables, footnotes and
// hyperlink fields). Sent as "text/rtf" in the page's Latin-1 bytes.
#pragma once

#include <string_view>

#include "markup/parser.h"

extern const Output rtf;

// Back to the start state (plain text, no list, quote or table open); for
// tests.
void rtf_reset();

// Right edge in twips of cell `cell` (from 1) of a row of `cells` cells
// sharing the 10110-twip text width; exposed for tests.
int rtf_cell_edge(int cell, int cells);

// A picture's kind and size as its header gives them, and the size it is
// shown at in twips (96 dpi, no wider than the text); false for a file that
// is no PNG or JPEG or whose header does not parse. Exposed for tests.
struct RtfPicture {
    bool jpeg = false;
    int width = 0, height = 0;         // pixels
    int goalWidth = 0, goalHeight = 0; // twips
};
bool rtf_picture_size(std::string_view data, RtfPicture &pic);
