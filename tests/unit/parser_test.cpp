// The markup parser against a recording driver: each case is an input page
// text (data/markup/<case>.txt) and the operation stream it must produce
// (data/markup/<case>.ops, one call a line, "#" lines are comments).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/misc.h"
#include "base/types.h"
#include "markup/blocks.h"
#include "markup/inline.h"
#include "store/page.h"
#include "support/recorder.h"
#include "support/text.h"
#include "unit/markup_fixture.h"

namespace fs = std::filesystem;

namespace {

const fs::path data_dir = fs::path(TW_SOURCE_DIR) / "tests/unit/data/markup";

// Renders text as the page TestPage with the recorder; the stream.
std::string render(MarkupWiki &w, const std::string &text) {
    // The recorder has to be in place before render() runs, and the result is built before rec
    // goes out of scope.
    RecorderScope rec;
    w.render(text, MODE_NORMAL);
    return recorder_text();
}

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(data_dir))
        if (e.path().extension() == ".txt") names.push_back(e.path().stem().string());
    // Directory order is unspecified; sorting keeps the order of the cases the same from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

std::string expected_ops(const std::string &name) {
    std::istringstream in(file_text(data_dir / (name + ".ops")));
    std::string line, r;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        r += line + "\n";
    }
    return r;
}

class MarkupCase : public testing::TestWithParam<std::string> {};

TEST_P(MarkupCase, OperationStream) {
    MarkupWiki w;
    std::string text = file_text(data_dir / (GetParam() + ".txt"));
    EXPECT_EQ(expected_ops(GetParam()), render(w, text));
}

// The file stem becomes the test name, so it may hold letters, digits and underscores only, as
// gtest demands.
INSTANTIATE_TEST_SUITE_P(Data, MarkupCase, testing::ValuesIn(case_names()),
                         [](const auto &p) { return p.param; });

// Line ends are bytes a data file would not keep reliably, so they are here.
TEST(Markup, LineEnds) {
    MarkupWiki w;
    // "\r\n" and a lone "\r" are one line end each. "\n\r" is two, which leaves an empty line
    // between c and d and so ends the paragraph.
    std::string ops = render(w, "a\r\nb\rc\n\rd");
    EXPECT_EQ("page_header(TestPage, 1)\nParaBegin()\n"
              "LineBegin()\nPuts(a)\nLineEnd()\nLineBegin()\nPuts(b)\nLineEnd()\n"
              "LineBegin()\nPuts(c)\nLineEnd()\nParaEnd()\nLineBegin()\nLineEnd()\n"
              "ParaBegin()\nLineBegin()\nPuts(d)\nLineEnd()\nParaEnd()\n"
              "page_footer(TestPage, 1)\n",
              ops);
}

TEST(Markup, UnreadablePageGivesOnlyFrame) {
    MarkupWiki w;
    Page *page = page_new("NoFilePage", 0); // no text, no page directory
    RecorderScope rec;
    do_page(page, MODE_PRINT);
    page_free(page);
    EXPECT_EQ("page_header(NoFilePage, 7)\npage_footer(NoFilePage, 7)\n", recorder_text());
}

TEST(Markup, NumberCells) {
    // One leading minus is allowed, a second or an inner one is not. Empty and blank cells count
    // as numbers.
    struct Case {
        const char *cell;
        bool number;
    } cases[] = {{"12", true},   {"-3,5", true}, {"1.000,00", true}, {"", true},
                 {" \t ", true}, {" 7 ", true},  {"12 kg", false},   {"ca. 5", false},
                 {"--1", false}, {"1-2", false}, {"x", false}};
    for (const Case &c : cases)
        EXPECT_EQ(c.number, is_numbercell(c.cell)) << "cell '" << c.cell << "'";
}

TEST(Markup, WordsAndUrls) {
    // The literal is split because \xdf followed directly by e would be read as one longer hex
    // escape.
    const char *p = "Stra\xdf"
                    "e_1-x";
    EXPECT_EQ("Stra", get_alnum(&p)); // C locale: the sharp s is no letter
    EXPECT_STREQ("\xdf"
                 "e_1-x",
                 p);
    p = "ab_1-x";
    EXPECT_EQ("ab_1", get_alnum(&p));
    EXPECT_STREQ("-x", p);
    // With no word character at the start, the result is empty and the pointer stays put.
    p = "-x";
    EXPECT_EQ("", get_alnum(&p));
    EXPECT_STREQ("-x", p);

    for (const char *s : {"http", "mailto", "ftp", "file", "news", "https", "gopher", "telnet"})
        EXPECT_TRUE(is_url(s)) << s;
    for (const char *s : {"HTTP", "Http", "irc", "http2", ""})
        EXPECT_FALSE(is_url(s)) << s;

    p = "http://a.b/c?d=1&e=(2);~x@y,z# rest";
    EXPECT_EQ("http://a.b/c?d=1&e=(2);~x@y,z#", get_url(&p));
    for (char c : std::string(" \"'*<>[]{}|\\^`$!"))
        EXPECT_FALSE(isurl(c)) << c;
}

} // namespace
