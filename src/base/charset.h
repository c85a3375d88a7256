// The character set of stored text. Page files, meta files and RCS files
// stay single-byte: Windows-1252, which is Latin-1 plus the typographic
// characters (euro sign, quotes, dashes, ellipsis, ...) in the bytes
// 0x80-0x9F that Latin-1 text never uses, and a decimal character reference
// "&#N;" for every other character. "&#38;" stands for an ampersand that a
// "#" follows, so a reference typed as text stays text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr uint32_t CHARSET_REPLACEMENT = 0xFFFD;

// The code point of a stored byte; U+FFFD for the five bytes Windows-1252
// leaves unassigned.
uint32_t cp1252_char(unsigned char b);
// The stored byte of a code point, or -1 when it has none.
int cp1252_byte(uint32_t cp);

// The length of a character reference at the start of s, or 0 when there is
// none: "&#", a decimal number without leading zeros and ";". Only the
// ampersand (38) and characters beyond Latin-1 that XML allows count, so a
// reference never stands for markup or a control character.
size_t charref_len(std::string_view s, uint32_t *cp = nullptr);
// The same for a C string, looking no further than a reference can reach.
size_t charref_len(const char *s, uint32_t *cp = nullptr);

// Appends the UTF-8 form of a code point.
void utf8_append(std::string &dst, uint32_t cp);
// Appends a code point to stored text: its byte, its reference, or "_" for
// what is no character (C1 controls, surrogates, beyond U+10FFFF).
void charset_append(std::string &dst, uint32_t cp);

// Stored text as UTF-8, references resolved ("&#38;" too); for writers that
// escape the result themselves.
std::string charset_to_utf8(std::string_view s);

// Stored text as UTF-8 into dst (replacing what it held), references left
// as they stand: the conversion of every text answer.
void http_to_utf(std::string &dst, std::string_view src);

// UTF-8 to stored text; false when it stopped at an invalid sequence, from
// which on the bytes stay as they came.
bool request_to_iso(std::string &str);
