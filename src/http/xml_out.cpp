// Escaped output to the current response: the escape of base/misc.h
// written to the global server.
#include <string_view>

#include "base/charset.h"
#include "base/misc.h"
#include "http/svr.h"

void xml_putc(char ch) {
    if (const char *e = xml_entity(ch)) {
        if (*e) svr_puts(server, e);
    } else {
        svr_putc(server, ch);
    }
}

void xml_puts(std::string_view str) {
    // Plain runs go out in one call; the bytes are the same as char by char
    // (a zero byte goes through svr_putc, which drops it in UTF-8 mode).
    // A character reference of the stored text goes out as it stands: it is
    // the character to the browser, and never markup (base/charset.h).
    size_t start = 0;
    for (size_t i = 0; i < str.size(); i++) {
        const char *e = xml_entity(str[i]);
        if (!e && str[i] != '\0') continue;
        if (size_t n = str[i] == '&' ? charref_len(str.substr(i)) : 0) {
            i += n - 1;
            continue;
        }
        if (i > start) svr_puts(server, str.substr(start, i - start));
        if (e) {
            if (*e) svr_puts(server, e);
        } else {
            svr_putc(server, '\0');
        }
        start = i + 1;
    }
    if (start < str.size()) svr_puts(server, str.substr(start));
}

void xml_puts(const char *str) {
    if (str) xml_puts(std::string_view(str));
}
