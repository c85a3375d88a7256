// The error log of the layers below the server: app points it at the
// server's error log at start-up; unset, nothing is logged.
#pragma once

#include <string>
#include <string_view>

// Writes one line; false when there is no log to write it to.
using LogFunction = bool (*)(const char *level, const char *message);

void log_set(LogFunction fn); // null for none
bool log_write(const char *level, const char *message);

// Outside text in a log field: control characters, bytes beyond ASCII, the
// quote and the backslash as escapes, so no value can end its field or
// start a forged line; "-" for an empty one.
std::string log_field(std::string_view s);
// Text for a log line: control characters (a forged line break, or escape
// sequences for the terminal of whoever reads the log) as \xhh.
std::string log_text(std::string_view text);
