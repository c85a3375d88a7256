// The RTF driver: a Rich Text Format document (A4, running header and
// footer, styled headings, numbered lists, bordered tables, footnotes and
// hyperlink fields). Sent as "text/rtf" in the page's Latin-1 bytes.
#pragma once

#include "markup/parser.h"

extern const Output rtf;

// Back to the start state (plain text, no list, quote or table open); for
// tests.
void rtf_reset();

// Right edge in twips of cell `cell` (from 1) of a row of `cells` cells
// sharing the 10110-twip text width; exposed for tests.
int rtf_cell_edge(int cell, int cells);
