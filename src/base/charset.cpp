/*
 * Converts between UTF-8 and the stored single-byte text, in which characters without a byte are
 * written as decimal references. Request text comes in through request_to_iso, which decodes each
 * sequence and lets charset_append choose byte, reference or "_". On the way out http_to_utf
 * converts bytes by table and leaves references standing, while charset_to_utf8 resolves them as
 * well. charref_len decides for both directions what counts as a reference, so its limits and
 * those of xml_char must stay in step.
 */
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

// An ampersand that a "#" follows is stored as its own reference, so text
// typed as "&#8594;" is never read back as the arrow.
void put_ascii(std::string &out, const std::string &str, size_t i) {
    // Only the ampersand is replaced; the "#" follows on the next call. So "&#8594;" is stored as
    // "&#38;#8594;", which charset_to_utf8 turns back into "&#8594;".
    if (str[i] == '&' && i + 1 < str.size() && str[i + 1] == '#')
        out += "&#38;";
    else
        out += str[i];
}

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
    // Code points 0x80-0x9F are C1 controls, and their bytes belong to other characters. What gets
    // past this line is at least 0x100, so the zeros in the table can never match.
    if (cp < 0x100) return -1;
    for (int i = 0; i < 32; i++)
        if (high[i] == cp) return 0x80 + i;
    return -1;
}

size_t charref_len(std::string_view s, uint32_t *cp) {
    // Asking for 1 to 9 as the first digit rules out leading zeros and the hexadecimal "&#x" form.
    // The shortest candidate, one digit and the semicolon, has four characters.
    if (s.size() < 4 || s[0] != '&' || s[1] != '#' || s[2] < '1' || s[2] > '9') return 0;
    uint32_t v = 0;
    size_t i = 2;
    // Seven digits hold every code point; more can only be out of range.
    for (; i < s.size() && i < 9 && s[i] >= '0' && s[i] <= '9'; i++)
        v = v * 10 + static_cast<uint32_t>(s[i] - '0');
    if (i >= s.size() || s[i] != ';') return 0;
    // "&#60;" fails here and so never passes as markup; "&#8364;" passes with v = 8364 and gives
    // the length 7. On failure *cp is left untouched.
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
    // The byte is tried first, so a character has one stored form: U+20AC becomes the byte 0x80,
    // U+2192 becomes "&#8594;", and U+0085 becomes "_".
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
    // Three bytes are enough: the highest code point cp1252_char returns is U+FFFD, which is below
    // 0x10000.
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

// src must not view dst's own text, because the resize may move it and the loop writes over it.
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
            // Copies three bytes whatever the length, which saves a branch. Surplus bytes are
            // overwritten by the next character or cut off by the last resize, and three bytes per
            // source byte leave the room for them.
            std::memcpy(out, table.bytes[*p], 3);
            out += n;
        }
    }
    dst.resize(static_cast<size_t>(out - dst.data()));
}

bool request_to_iso(std::string &str) {
    std::string out;
    out.reserve(str.size());
    size_t i = 0;
    const size_t n = str.size();
    while (i < n) {
        unsigned char b = static_cast<unsigned char>(str[i]);
        size_t len;
        unsigned long cp;
        // The lowest second byte allowed after this lead byte, which keeps out overlong forms: E0
        // 9F BF would spell U+07FF in three bytes, but 9F is below A0, so it counts as invalid.
        unsigned char min2 = 0x80;
        if (b < 0x80) {
            put_ascii(out, str, i);
            ++i;
            continue;
        } else if (b < 0xC2) {
            break;
        } else if (b < 0xE0) {
            len = 2;
            cp = b & 0x1F;
        } else if (b < 0xF0) {
            len = 3;
            cp = b & 0x0F;
            if (b == 0xE0) min2 = 0xA0;
        } else if (b < 0xF8) {
            len = 4;
            cp = b & 0x07;
            if (b == 0xF0) min2 = 0x90;
        } else if (b < 0xFC) {
            // Five and six byte forms lie beyond U+10FFFF. They are still read as one sequence, so
            // each ends up as a single "_" instead of stopping the conversion.
            len = 5;
            cp = b & 0x03;
            if (b == 0xF8) min2 = 0x88;
        } else if (b < 0xFE) {
            len = 6;
            cp = b & 0x01;
            if (b == 0xFC) min2 = 0x84;
        } else {
            break;
        }
        if (i + len > n) break;
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            unsigned char c = static_cast<unsigned char>(str[i + k]);
            if (c < 0x80 || c > 0xBF || (k == 1 && c < min2)) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) break;
        // Stored text is Windows-1252 with references beyond it; what is no
        // character (C1 controls, surrogates) becomes "_".
        charset_append(out, static_cast<uint32_t>(cp));
        i += len;
    }
    // Taken before the next loop, which moves i to the end in either case. That loop uses
    // put_ascii too, so a "&#" in the unconverted rest is still stored as typed text.
    bool whole = i >= n;
    // From the first invalid sequence on the text stays as it came.
    for (; i < n; i++)
        put_ascii(out, str, i);
    str = std::move(out);
    return whole;
}
