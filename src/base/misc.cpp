/*
 * Gathers the helpers the other layers share: a millisecond reading, character classes and upper
 * case by locale, date formatting, image paths, wiki words, XML escaping, whole reads and writes,
 * and printf into a string. The locale helpers rest on tables that build_table fills from the
 * locale in force when it runs, either through tw_locale_init or at first need. The locale must
 * therefore be set before that. Image lookups likewise use the directory last given to
 * misc_set_imagedir.
 */
#include "base/misc.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "base/charset.h"

namespace {

using namespace tw_ctype;

// Classes of all 256 Latin-1 bytes in the process locale, and whether that
// locale speaks UTF-8 (then strftime output must be brought back to Latin-1).
struct LocaleState {
    bool ready = false;
    bool utf8 = false;
    unsigned char up[256] = {};
};

LocaleState &loc() {
    static LocaleState state;
    return state;
}

void build_table() {
    LocaleState &st = loc();
    // Once the tables are built, the lookups here do not notice a later setlocale; tw_locale_init
    // has to run again to rebuild them.
    const char *codeset = nl_langinfo(CODESET);
    st.utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    for (int c = 0; c < 256; c++) {
        unsigned char k = 0;
        // In a UTF-8 locale a byte above 0x7F is no character by itself, so the byte functions of
        // the else branch could not class it.
        if (st.utf8) {
            // glibc's wide characters are code points, and Latin-1 bytes are
            // the first 256 of them.
            wint_t w = static_cast<wint_t>(c);
            if (std::iswupper(w)) k |= C_UPPER;
            if (std::iswlower(w)) k |= C_LOWER;
            if (std::iswalpha(w)) k |= C_ALPHA;
            if (std::iswdigit(w)) k |= C_DIGIT;
            if (std::iswspace(w)) k |= C_SPACE;
            wint_t u = std::towupper(w);
            // An upper case beyond Latin-1 has no byte to return, so the character stays as it is:
            // 0xFF has U+0178 as its upper case and is kept.
            st.up[c] = u <= 0xff ? static_cast<unsigned char>(u) : static_cast<unsigned char>(c);
        } else {
            if (std::isupper(c)) k |= C_UPPER;
            if (std::islower(c)) k |= C_LOWER;
            if (std::isalpha(c)) k |= C_ALPHA;
            if (std::isdigit(c)) k |= C_DIGIT;
            if (std::isspace(c)) k |= C_SPACE;
            st.up[c] = static_cast<unsigned char>(std::toupper(c));
        }
        table[c] = k;
    }
    st.ready = true;
    ready = true;
}

// Code points above 0xFF have no Latin-1 byte and become '?'.
std::string utf8_to_latin1(const std::string &s) {
    std::string r;
    r.reserve(s.size());
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t len;
        if (c < 0x80) {
            r += static_cast<char>(c);
            i++;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            r += '?';
            i++;
            continue;
        }
        size_t j = 1;
        for (; j < len && i + j < n; j++) {
            unsigned char d = static_cast<unsigned char>(s[i + j]);
            if ((d & 0xC0) != 0x80) break;
            cp = (cp << 6) | (d & 0x3F);
        }
        // A broken sequence gives one "?" for all the bytes read so far, and the byte that broke
        // it is looked at afresh: E2 82 41 becomes "?A".
        if (j < len) {
            r += '?';
            i += j;
            continue;
        }
        r += cp <= 0xFF ? static_cast<char>(cp) : '?';
        i += len;
    }
    return r;
}

// strftime with a growing buffer; a leading blank tells an empty result from
// a buffer that was too small.
template <typename F> std::string format_time(const char *fmt, F fn) {
    if (!fmt) return {};
    std::string f = " ";
    f += fmt;
    std::string buf(64 + f.size() * 4, '\0');
    for (int tries = 0; tries < 16; tries++) {
        // With the blank in front even an empty date has length 1, so 0 can only mean that the
        // buffer was too small. It is then doubled, for at most 16 tries.
        size_t n = fn(buf.data(), buf.size(), f.c_str());
        if (n > 0) {
            buf.resize(n);
            return buf.substr(1);
        }
        buf.assign(buf.size() * 2, '\0');
    }
    return {};
}

// The image directory the start-up handed down.
std::string &imagedir() {
    static std::string dir;
    return dir;
}

} // namespace

// The reading wraps after 2^32 ms, about 49.7 days, and may be negative, so it is no time of day.
int get_time() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Unsigned arithmetic wraps without UB; only differences count.
    uint32_t ms =
        static_cast<uint32_t>(tv.tv_sec) * 1000u + static_cast<uint32_t>(tv.tv_usec / 1000);
    return static_cast<int>(ms);
}

void tw_locale_init() {
    build_table();
}

namespace tw_ctype {
unsigned char table[256];
bool ready = false;
void build() {
    build_table();
}
} // namespace tw_ctype

unsigned char tw_toupper(unsigned char c) {
    LocaleState &st = loc();
    if (!st.ready) build_table();
    return st.up[c];
}

std::string tw_strftime(const char *fmt, const struct tm *tm) {
    std::string s = format_time(
        fmt, [tm](char *b, size_t n, const char *f) { return std::strftime(b, n, f, tm); });
    if (!loc().ready) build_table();
    // Month and day names come in the locale's own encoding; only a UTF-8 locale needs them
    // brought back to single bytes.
    return loc().utf8 ? utf8_to_latin1(s) : s;
}

std::string tw_strftime_c(const char *fmt, const struct tm *tm) {
    // Made once and kept for the life of the process. Should newlocale fail, the process locale is
    // used instead.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return format_time(fmt, [tm](char *b, size_t n, const char *f) {
        return c_locale ? strftime_l(b, n, f, tm, c_locale) : std::strftime(b, n, f, tm);
    });
}

void misc_set_imagedir(const char *dir) {
    imagedir() = dir ? dir : "";
}

bool get_imagefilename(const char *image, std::string &fn) {
    if (!image) return false;
    fn = imagedir();
    fn += '/';
    fn += image;
    fn += ".png";
    return true;
}

bool is_image(const char *image) {
    std::string fn;
    if (!get_imagefilename(image, fn)) return false;
    struct stat st;
    return stat(fn.c_str(), &st) == 0;
}

bool is_wikiword(const char *word) {
    // Upper, lower, then an upper or a digit: three characters at least,
    // so no length is needed (the zero byte is of no class).
    if (!word) return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(word);
    // Each test returns at the zero byte before p can move past the end. "WikiWord" and "Wiki2"
    // pass; "Wiki" ends too early, and "WIki" fails at its second letter.
    if (!tw_isupper(*p++)) return false;
    if (!tw_islower(*p++)) return false;
    while (tw_islower(*p))
        p++;
    if (!*p || !(tw_isupper(*p) || tw_isdigit(*p))) return false;
    for (p++; *p; p++)
        if (!(tw_isupper(*p) || tw_islower(*p) || tw_isdigit(*p))) return false;
    return true;
}

// Moves *line past what it returns: from "user_1=x" it takes "user_1" and leaves *line at "=x".
// When the first character does not fit, the result is empty and *line stays.
std::string get_alnum(const char **line) {
    const char *start = *line;
    const char *p = start;
    while (*p != '\0' && (tw_isalnum(static_cast<unsigned char>(*p)) || *p == '_'))
        ++p;
    *line = p;
    return std::string(start, p);
}

// Unlike strncpy it does not pad, always ends the text with a zero byte, and returns a pointer to
// that byte. dest needs room for n + 1 characters.
char *my_strncpy(char *dest, const char *src, int n) {
    while (n > 0 && *src) {
        *dest++ = *src++;
        n--;
    }
    *dest = '\0';
    return dest;
}

std::string make_spaced_title(const char *title) {
    std::string r;
    if (!title || !*title) return r;
    // The first character is copied outside the loop so that no blank leads the title: "FrontPage"
    // becomes "Front Page", and "ABC" becomes "A B C".
    r += title[0];
    for (const char *p = title + 1; *p; p++) {
        if (tw_isupper(static_cast<unsigned char>(*p))) r += ' ';
        r += *p;
    }
    return r;
}

const char *xml_entity(char ch) {
    switch (ch) {
    case '&':
        return "&amp;";
    case '"':
        return "&quot;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '%':
        return "&#x25;";
    case '\r':
        return "";
    default:
        return nullptr;
    }
}

std::string xml_escape(std::string_view str) {
    std::string r;
    r.reserve(str.size());
    for (size_t i = 0; i < str.size(); i++) {
        // The reference test must come before xml_entity, which would turn the ampersand of
        // "&#8594;" into "&amp;". "&#60;" is not accepted as a reference and becomes "&amp;#60;".
        if (size_t n = str[i] == '&' ? charref_len(str.substr(i)) : 0) {
            r.append(str.substr(i, n));
            i += n - 1;
        } else if (const char *e = xml_entity(str[i])) {
            r += e;
        } else {
            r += str[i];
        }
    }
    return r;
}

void tw_read_all(int fd, std::string &data) {
    data.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both end the loop here; data then holds what was read
        // before.
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
}

bool tw_write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        // A write may take only part of the data, and the loop then goes on with the rest.
        // Treating 0 as failure keeps it from turning forever.
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string vformat(const char *fmt, va_list ap) {
    // Most pieces fit the first try; only longer ones are formatted twice.
    char small[256];
    va_list copy;
    // vsnprintf uses up its argument list, so the first try works on a copy and ap stays fresh for
    // the second.
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    // n does not count the zero byte: 255 characters just fit in small, while 256 need the second
    // pass, whose string has one extra place for that byte until the resize.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), fmt, ap);
    s.resize(static_cast<size_t>(n));
    return s;
}
