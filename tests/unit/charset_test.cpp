#include "base/charset.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "http/request.h"
#include "http/svr.h"

TEST(Charset, Windows1252Table) {
    EXPECT_EQ(cp1252_char(0x41), 0x41u);
    EXPECT_EQ(cp1252_char(0xE4), 0xE4u);
    EXPECT_EQ(cp1252_char(0x80), 0x20ACu);
    EXPECT_EQ(cp1252_char(0x84), 0x201Eu);
    EXPECT_EQ(cp1252_char(0x93), 0x201Cu);
    EXPECT_EQ(cp1252_char(0x96), 0x2013u);
    EXPECT_EQ(cp1252_char(0x85), 0x2026u);
    for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(cp1252_char(b), CHARSET_REPLACEMENT) << int(b);
    // Every byte but the unassigned ones is its code point's byte.
    for (int b = 0; b < 256; b++) {
        uint32_t cp = cp1252_char(static_cast<unsigned char>(b));
        if (cp != CHARSET_REPLACEMENT) {
            EXPECT_EQ(cp1252_byte(cp), b);
        }
    }
    EXPECT_EQ(cp1252_byte(0x85), -1); // a C1 control has no byte
    EXPECT_EQ(cp1252_byte(0x2192), -1);
}

TEST(Charset, OnlyReferencesOfCharactersBeyondLatin1Count) {
    struct Case {
        const char *text;
        size_t len;
        uint32_t cp;
    } cases[] = {
        {"&#8594;", 7, 8594},    {"&#38;", 5, 38},
        {"&#256;x", 6, 256},     {"&#1114111;", 10, 0x10FFFF},
        {"&#65533;", 8, 0xFFFD}, {"&#60;", 0, 0},
        {"&#0;", 0, 0},          {"&#255;", 0, 0},
        {"&#128;", 0, 0},        {"&#9;", 0, 0},
        {"&#x2192;", 0, 0},      {"&#08594;", 0, 0},
        {"&#1114112;", 0, 0},    {"&#12345678;", 0, 0},
        {"&#55296;", 0, 0},      {"&#57343;", 0, 0},
        {"&#65534;", 0, 0},      {"&#65535;", 0, 0},
        {"&#8594", 0, 0},        {"&#;", 0, 0},
        {"&8594;", 0, 0},        {"", 0, 0},
    };
    for (const Case &c : cases) {
        uint32_t cp = 0;
        EXPECT_EQ(charref_len(std::string_view(c.text), &cp), c.len) << c.text;
        EXPECT_EQ(charref_len(c.text), c.len) << c.text;
        if (c.len) {
            EXPECT_EQ(cp, c.cp) << c.text;
        }
    }
}

TEST(Charset, EveryCharacterRoundTripsThroughTheFormDecoding) {
    for (uint32_t cp : {0x41u, 0xE4u, 0xA0u, 0x20ACu, 0x201Eu, 0x142u, 0x3A9u, 0x2192u, 0xFFFDu,
                        0x1F600u, 0x10FFFFu}) {
        std::string utf;
        utf8_append(utf, cp);
        std::string stored = utf;
        ASSERT_TRUE(request_to_iso(stored));
        for (unsigned char c : stored)
            EXPECT_TRUE(c >= 0x20 && c != 0x7F) << cp;
        EXPECT_EQ(charset_to_utf8(stored), utf) << cp;
        std::string out;
        http_to_utf(out, stored);
        // The output conversion leaves references for the HTML escaping.
        if (cp1252_byte(cp) >= 0) {
            EXPECT_EQ(out, utf) << cp;
        }
    }
    std::string typed = "&#8594;";
    ASSERT_TRUE(request_to_iso(typed));
    EXPECT_EQ(charset_to_utf8(typed), "&#8594;");
}

// The table-driven output conversion against the rule written out.
TEST(Charset, OutputConversionMatchesTheRuleOnRandomBytes) {
    std::mt19937 rng(12);
    // One output string for all rounds, as the server keeps one: what a
    // longer earlier text left must never show.
    std::string got = "left over from before";
    for (int round = 0; round < 400; round++) {
        std::string in(static_cast<size_t>(rng() % (round < 200 ? 64 : 300)), '\0');
        // The later rounds are mostly ASCII with a few high bytes in runs.
        for (char &c : in)
            c = static_cast<char>(round < 200 || rng() % 8 == 0 ? rng() & 0xFF : rng() & 0x7F);
        std::string want;
        for (unsigned char c : in)
            utf8_append(want, cp1252_char(c));
        http_to_utf(got, in);
        ASSERT_EQ(got, want);
    }
}
