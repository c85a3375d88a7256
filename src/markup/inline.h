// The inline parser: emphasis, words and WikiWord links, bare URLs, bracket
// constructs and table cells within one line of page text.
#pragma once

#include <string>

struct ParseState;

// The word at *line: the maximal run of letters, digits and underscores
// (letters in the process locale). *line is moved past it; an empty result
// leaves *line where it was. Also used by the page store's link scan.
std::string get_alnum(const char **line);
