// What the tests read out of answers and files: a search that reads as a
// sentence, a count, and the editor's fields and text as a browser sees
// them.
#pragma once

#include <cstddef>
#include <string>

// True when needle occurs in hay.
bool has(const std::string &hay, const std::string &needle);
// How often needle occurs in hay, overlapping occurrences counted.
size_t count_of(const std::string &hay, const std::string &needle);
// What a browser makes of HTML text: the named entities the server writes
// (amp, lt, gt, quot) and character references resolved, as UTF-8; an
// ampersand that starts none of them stays as it is.
std::string html_text(const std::string &html);
// The value of the first field name="<name>" value="..." as sent (still
// escaped), "" when there is none.
std::string field_of(const std::string &body, const std::string &name);
// The content of the first text area, as the browser shows it (html_text,
// and without the line feed after the opening tag); "<no textarea>" when
// the page has none.
std::string textarea_of(const std::string &body);
// The whole content of a file, "" when it cannot be read.
std::string file_text(const std::string &path);
