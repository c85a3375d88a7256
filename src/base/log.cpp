#include "base/log.h"

namespace {

LogFunction the_log = nullptr;

} // namespace

void log_set(LogFunction fn) {
    the_log = fn;
}

bool log_write(const char *level, const char *message) {
    return the_log && the_log(level, message);
}

namespace {

// strict: the quote, the backslash and bytes beyond ASCII too, for a field
// that a quote or a blank ends.
std::string escaped(std::string_view s, bool strict) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (strict && (c == '"' || c == '\\')) {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F || (strict && c > 0x7F)) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

std::string log_field(std::string_view s) {
    if (s.empty()) return "-";
    return escaped(s, true);
}

std::string log_text(std::string_view text) {
    return escaped(text, false);
}
