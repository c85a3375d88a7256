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

std::string log_field(std::string_view s) {
    if (s.empty()) return "-";
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}
