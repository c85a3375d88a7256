/*
 * Checks character classes, wiki words, spaced titles, bounded copying, XML escaping, dates, the
 * clock and image file names against fixed tables and values. The character and date helpers
 * depend on the process locale, so the fixture switches it and calls tw_locale_init before a test
 * looks at results. Text is expected as Latin-1 bytes even in a UTF-8 locale. The image directory
 * is shared state too, which its test sets back to null at the end.
 */
#include "base/misc.h"

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// Each test starts and ends in the C locale, so no test sees another's.
class MiscTest : public testing::Test {
  protected:
    void SetUp() override { use_locale("C"); }
    void TearDown() override { use_locale("C"); }
    // setlocale comes first, so that tw_locale_init sees the new locale. If the locale is not
    // installed, the function returns false and leaves both as they were.
    static bool use_locale(const char *name) {
        if (!std::setlocale(LC_ALL, name)) return false;
        tw_locale_init();
        return true;
    }
};

// The rows mark the edges of the rule: "AbC" and "Ab1" pass, while "Ab", "AB" and "WIKI" do not. A
// single character other than a letter or digit refuses the whole word, as in "AbC.".
TEST_F(MiscTest, WikiWords) {
    struct Case {
        const char *word;
        bool wiki;
    } cases[] = {
        {"WikiWord", true},
        {"StartSeite", true},
        {"Seite2", true},
        {"AbC", true},
        {"HilfeZurSeite", true},
        {"Ab1", true},
        {"Ab1c", true},
        {"Abc2def3", true},
        {"Wiki", false},
        {"WIKI", false},
        {"wikiWord", false},
        {"Ab", false},
        {"A", false},
        {"", false},
        {"Abc", false},
        {"AB", false},
        {"Wiki-Word", false},
        {"AbC.", false},
        {"Wiki_Word", false},
        {"Wiki Word", false},
        {"\xC4nderungsListe", false}, // no umlauts in the C locale
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_wikiword(c.word), c.wiki) << c.word;
    EXPECT_FALSE(is_wikiword(nullptr));
}

TEST_F(MiscTest, UmlautsAreLettersInBothGermanLocales) {
    // The same single bytes must be classed alike in both locales. In UTF-8 a lone 0xC4 is no
    // complete character, so the C library's own classification would not call it a letter.
    for (const char *name : {"de_DE.ISO-8859-1", "de_DE.UTF-8"}) {
        ASSERT_TRUE(use_locale(name)) << name << " is not installed";
        EXPECT_TRUE(is_wikiword("\xC4nderungsListe")) << name;
        // The literal is split because a hex escape swallows every hex digit after it: the "e" and
        // the "b" that follow would otherwise become part of the escapes.
        const char *greeting = "Gr\xFC\xDF"
                               "e\xDC"
                               "ber";
        EXPECT_TRUE(is_wikiword(greeting)) << name;
        EXPECT_TRUE(tw_isupper(0xC4) && tw_isupper(0xD6) && tw_isupper(0xDC)) << name;
        EXPECT_TRUE(tw_islower(0xE4) && tw_islower(0xF6) && tw_islower(0xFC)) << name;
        // 0xDF is the sharp s, a lower-case letter with no capital in Latin-1.
        EXPECT_TRUE(tw_islower(0xDF) && tw_isalpha(0xDF) && !tw_isupper(0xDF)) << name;
        EXPECT_TRUE(tw_isalnum(0xE4) && tw_isalnum('7') && !tw_isalnum('-')) << name;
        EXPECT_FALSE(tw_isalpha(0xD7)) << name; // multiplication sign
        EXPECT_EQ(make_spaced_title("\xC4nderungsListe"), "\xC4nderungs Liste") << name;
    }
    // Going back must take the umlauts away again, which shows that the classes are set anew at
    // each switch and not just added to.
    ASSERT_TRUE(use_locale("C"));
    EXPECT_FALSE(tw_isupper(0xC4));
    EXPECT_TRUE(tw_isspace(' ') && tw_isspace('\t') && !tw_isspace('x'));
    EXPECT_TRUE(tw_isdigit('0') && !tw_isdigit('a'));
}

// A blank goes before each capital except at the start: "WikiABC" becomes "Wiki A B C". A digit
// gets none, hence "Seite2 Teil".
TEST_F(MiscTest, SpacedTitles) {
    struct Case {
        const char *title;
        const char *spaced;
    } cases[] = {
        {"SomePageName", "Some Page Name"},
        {"WikiABC", "Wiki A B C"},
        {"Seite2Teil", "Seite2 Teil"},
        {"A", "A"},
        {"aBc", "a Bc"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(make_spaced_title(c.title), c.spaced) << c.title;
    EXPECT_EQ(make_spaced_title(nullptr), "");
}

TEST_F(MiscTest, BoundedCopyReturnsItsEnd) {
    char dest[8];
    // Filling the array leaves no zero byte in it, so a copy that forgot its terminator would fail
    // the string comparison.
    std::fill(std::begin(dest), std::end(dest), 'X');
    char *end = my_strncpy(dest, "abcdef", 3);
    EXPECT_STREQ(dest, "abc");
    EXPECT_EQ(end, dest + 3);
    end = my_strncpy(dest, "abcdef", 0);
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(end, dest);
    // The count is an upper limit without the terminator. Here the source ends first, so the
    // returned end is dest + 2 and not dest + 5.
    end = my_strncpy(dest, "ab", 5);
    EXPECT_STREQ(dest, "ab");
    EXPECT_EQ(end, dest + 2);
}

TEST_F(MiscTest, XmlEscape) {
    // The percent sign is escaped as well. In the next line the carriage return is dropped, while
    // the apostrophe and the Latin-1 byte pass unchanged.
    EXPECT_EQ(xml_escape("50% <b>&\"x\"</b>"), "50&#x25; &lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;");
    EXPECT_EQ(xml_escape("a\r\nb's \xE4"), "a\nb's \xE4");
    EXPECT_EQ(xml_escape(""), "");
}

TEST_F(MiscTest, LocaleDatesAreLatin1) {
    struct tm tm = {};
    // Years count from 1900 and months from 0. The weekday is set by hand because strftime prints
    // tm_wday and does not work it out from the date.
    tm.tm_year = 124;
    tm.tm_mon = 2; // March
    tm.tm_mday = 5;
    tm.tm_wday = 2;
    for (const char *name : {"de_DE.ISO-8859-1", "de_DE.UTF-8"}) {
        ASSERT_TRUE(use_locale(name)) << name;
        EXPECT_EQ(tw_strftime("%B", &tm), "M\xE4rz") << name;
        EXPECT_EQ(tw_strftime("%A, %d. %B %Y", &tm), "Dienstag, 05. M\xE4rz 2024") << name;
        // HTTP and log dates keep English names whatever the locale.
        EXPECT_EQ(tw_strftime_c("%a, %d %b %Y", &tm), "Tue, 05 Mar 2024") << name;
    }
    ASSERT_TRUE(use_locale("C"));
    EXPECT_EQ(tw_strftime("%B", &tm), "March");
    // strftime returns 0 for an empty result as well as for a buffer that is too small, so an
    // empty format must not be taken for a failure.
    EXPECT_EQ(tw_strftime("", &tm), "");
    EXPECT_EQ(tw_strftime("%p", &tm), "AM");
}

TEST_F(MiscTest, ClockAdvancesInMilliseconds) {
    int t0 = get_time();
    usleep(20000);
    // The subtraction is done unsigned, so a clock value that wraps between the two calls still
    // gives the right difference.
    int d = static_cast<int>(static_cast<unsigned>(get_time()) - static_cast<unsigned>(t0));
    // The lower bound leaves some room for a coarse clock, and the wide upper bound allows for a
    // busy machine.
    EXPECT_GE(d, 15);
    EXPECT_LT(d, 5000);
}

TEST_F(MiscTest, Images) {
    namespace fs = std::filesystem;
    // The process id keeps runs at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("tw_misc_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::FILE *f = std::fopen((dir / "person.png").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    std::string d = dir.string();
    misc_set_imagedir(d.c_str());
    std::string fn;
    EXPECT_TRUE(get_imagefilename("person", fn));
    EXPECT_EQ(fn, d + "/person.png");
    EXPECT_FALSE(get_imagefilename(nullptr, fn));
    EXPECT_TRUE(is_image("person"));
    EXPECT_FALSE(is_image("people"));
    EXPECT_FALSE(is_image(nullptr));
    std::string long_name(300, 'x'); // never cut to a shorter name
    // No file of this name exists, yet the call succeeds: it only builds the path. Looking for the
    // file is the part of is_image.
    EXPECT_TRUE(get_imagefilename(long_name.c_str(), fn));
    EXPECT_EQ(fn, d + "/" + long_name + ".png");
    misc_set_imagedir(nullptr);
    EXPECT_TRUE(get_imagefilename("person", fn));
    EXPECT_EQ(fn, "/person.png");
    fs::remove_all(dir);
}

} // namespace
