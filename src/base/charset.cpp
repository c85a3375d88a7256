#include "base/charset.h"

#include <cstring>

namespace {

// Windows-1252 in 0x80-0x9F; 0 marks the unassigned bytes.
constexpr uint16_t high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// "&#1114111;": the longest reference.
constexpr size_t CHARREF_MAX = 10;

bool xml_char(uint32_t cp) {
    return (cp >= 0x100 && cp < 0xD800) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

} // namespace

uint32_t cp1252_char(unsigned char b) {
    if (b < 0x80 || b >= 0xA0) return b;
    return high[b - 0x80] ? high[b - 0x80] : CHARSET_REPLACEMENT;
}

int cp1252_byte(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    if (cp < 0x100) return -1;
    for (int i = 0; i < 32; i++)
        if (high[i] == cp) return 0x80 + i;
    return -1;
}

size_t charref_len(std::string_view s, uint32_t *cp) {
    if (s.size() < 4 || s[0] != '&' || s[1] != '#' || s[2] < '1' || s[2] > '9') return 0;
    uint32_t v = 0;
    size_t i = 2;
    // Seven digits hold every code point; more can only be out of range.
    for (; i < s.size() && i < 9 && s[i] >= '0' && s[i] <= '9'; i++)
        v = v * 10 + static_cast<uint32_t>(s[i] - '0');
    if (i >= s.size() || s[i] != ';') return 0;
    if (v != '&' && !xml_char(v)) return 0;
    if (cp) *cp = v;
    return i + 1;
}

size_t charref_len(const char *s, uint32_t *cp) {
    if (!s || s[0] != '&') return 0;
    size_t n = 0;
    while (n < CHARREF_MAX && s[n])
        n++;
    return charref_len(std::string_view(s, n), cp);
}

void utf8_append(std::string &dst, uint32_t cp) {
    if (cp < 0x80) {
        dst += static_cast<char>(cp);
    } else if (cp < 0x800) {
        dst += static_cast<char>(0xC0 | (cp >> 6));
        dst += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        dst += static_cast<char>(0xE0 | (cp >> 12));
        dst += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        dst += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        dst += static_cast<char>(0xF0 | (cp >> 18));
        dst += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        dst += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        dst += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void charset_append(std::string &dst, uint32_t cp) {
    int b = cp1252_byte(cp);
    if (b >= 0) {
        dst += static_cast<char>(b);
    } else if (xml_char(cp)) {
        dst += "&#";
        dst += std::to_string(cp);
        dst += ';';
    } else {
        dst += '_';
    }
}

std::string charset_to_utf8(std::string_view s) {
    std::string r;
    r.reserve(s.size() + s.size() / 2);
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        if (size_t n = charref_len(s.substr(i), &cp)) {
            utf8_append(r, cp);
            i += n;
        } else {
            utf8_append(r, cp1252_char(static_cast<unsigned char>(s[i])));
            i++;
        }
    }
    return r;
}

namespace {

// The UTF-8 form of every stored byte (Windows-1252), made once.
struct Utf8Table {
    char bytes[256][3];
    unsigned char len[256];
    Utf8Table() {
        for (int b = 0; b < 256; b++) {
            std::string u;
            utf8_append(u, cp1252_char(static_cast<unsigned char>(b)));
            len[b] = static_cast<unsigned char>(u.size());
            u.copy(bytes[b], u.size());
        }
    }
};

} // namespace

void http_to_utf(std::string &dst, std::string_view src) {
    static const Utf8Table table;
    // At most three bytes for one: written in place, then cut to length.
    dst.resize(src.size() * 3);
    char *out = dst.data();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(src.data());
    const unsigned char *end = p + src.size();
    while (p < end) {
        // Runs of ASCII, most of a page, are copied as they are.
        const unsigned char *run = p;
        while (p < end && *p < 0x80)
            p++;
        if (p > run) {
            std::memcpy(out, run, static_cast<size_t>(p - run));
            out += p - run;
        }
        for (; p < end && *p >= 0x80; p++) {
            unsigned n = table.len[*p];
            std::memcpy(out, table.bytes[*p], 3);
            out += n;
        }
    }
    dst.resize(static_cast<size_t>(out - dst.data()));
}
