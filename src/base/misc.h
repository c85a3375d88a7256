// Shared text routines: the millisecond clock, images, the WikiWord test,
// spaced titles, bounded copies and HTML/XML escaping. All character
// classification and locale date formatting of the system goes through
// here, so the locale rules hold everywhere.
#pragma once

#include <cstdarg>
#include <ctime>
#include <string>
#include <string_view>

// Milliseconds in 32-bit wrapping arithmetic; only differences mean anything.
int get_time();

// Latin-1 character classes in the process locale. Under a UTF-8 locale a
// byte is classified by the wide class of the code point of the same value.
// The classes are one table of 256 entries, built on first use and again
// by tw_locale_init; the tests are inline, as the parser asks per character.
namespace tw_ctype {
enum : unsigned char {
    C_UPPER = 1,
    C_LOWER = 2,
    C_ALPHA = 4,
    C_DIGIT = 8,
    C_SPACE = 16,
};
extern unsigned char table[256];
extern bool ready;
void build();
inline unsigned char of(unsigned char c) {
    if (!ready) [[unlikely]]
        build();
    return table[c];
}
} // namespace tw_ctype
inline bool tw_isupper(unsigned char c) {
    return tw_ctype::of(c) & tw_ctype::C_UPPER;
}
inline bool tw_islower(unsigned char c) {
    return tw_ctype::of(c) & tw_ctype::C_LOWER;
}
inline bool tw_isalpha(unsigned char c) {
    return tw_ctype::of(c) & tw_ctype::C_ALPHA;
}
inline bool tw_isdigit(unsigned char c) {
    return tw_ctype::of(c) & tw_ctype::C_DIGIT;
}
inline bool tw_isalnum(unsigned char c) {
    return tw_ctype::of(c) & (tw_ctype::C_ALPHA | tw_ctype::C_DIGIT);
}
inline bool tw_isspace(unsigned char c) {
    return tw_ctype::of(c) & tw_ctype::C_SPACE;
}
unsigned char tw_toupper(unsigned char c);
// Re-read the process locale's character set; main() calls it after setlocale.
void tw_locale_init();

// Writes all of data to fd, going on after interruptions; false when a
// write fails or takes nothing.
bool tw_write_all(int fd, std::string_view data);
// Replaces data with what can be read from fd up to its end, going on after
// interruptions; a read error ends it early.
void tw_read_all(int fd, std::string &data);

// strftime in the process locale, result converted to Latin-1.
std::string tw_strftime(const char *fmt, const struct tm *tm);
// strftime with English (C locale) day and month names, for HTTP and logs.
std::string tw_strftime_c(const char *fmt, const struct tm *tm);

// The directory of the wiki's images, handed down at start-up (a copy is
// kept; null: none).
void misc_set_imagedir(const char *dir);
// "%s/%s.png" with the image directory and the name; false for a null name.
bool get_imagefilename(const char *image, std::string &fn);
bool is_image(const char *image);
bool is_wikiword(const char *word);
// The word at *line: the maximal run of letters, digits and underscores
// (letters in the process locale). *line is moved past it; an empty result
// leaves *line where it was. The inline parser and the page store's link
// scan both read words with it, so links agree.
std::string get_alnum(const char **line);
char *my_strncpy(char *dest, const char *src, int n);
std::string make_spaced_title(const char *title);

// The HTML/XML escape of one character: its entity, "" for a character that
// is dropped, null for one that stays as it is.
const char *xml_entity(char ch);
// A string escaped so; the character references of stored text pass through
// as they stand (base/charset.h). answer_xml_putc and answer_xml_puts (base/answer.h) write
// the same to the response.
std::string xml_escape(std::string_view str);

// printf formatting into a string.
std::string vformat(const char *fmt, va_list ap);
