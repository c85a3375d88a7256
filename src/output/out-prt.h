// The print driver: a plain HTML page for printing, without menu bar or
// editing handlers, whose links stay in the print view and whose external
// URLs are repeated as numbered footnotes.
#pragma once

#include "markup/parser.h"

extern const Output prt;

// Back to the start state (no footnotes, outside a header row); for tests.
void print_reset();
