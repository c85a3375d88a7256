// The print view and the RTF download of a page using every markup
// construct, fetched from the real binary and checked by real readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/wiki_fixture.h"
#include "unit/markup_sample.h"
#include "unit/real_reader.h"

namespace {

class PrintViews : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        // Directives and an image need the running wiki, so they are added
        // here rather than in the shared sample.
        write_page("AlleFormen",
                   std::string(ALL_CONSTRUCTS) + " * Verzeichnis [PageIndex] vom [ActualDate]\n"
                                                 "Ein Bild [logo] hier.\n",
                   "title: Preis {netto} \\ <b>&amp; 100%\nowner: WikiAdmin\n");
        write_page("ZielSeite", "Ziel.", "title: Ziel Seite\n");
        write_file(imagedir + "/logo.png", "\x89PNG\r\n\x1a\n");
        ASSERT_TRUE(start()) << stderr_text();
        cookies = login("WikiAdmin", "geheim");
        ASSERT_FALSE(cookies.empty());
    }
    std::string cookies;
};

TEST_F(PrintViews, RichtextIsLatin1RtfThatUnrtfReads) {
    HttpResponse r = get("/Richtext/AlleFormen.rtf", cookies);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.header("Content-Type").rfind("text/rtf", 0), 0u) << r.head;
    // Sent in the page's own bytes, not converted to UTF-8.
    EXPECT_NE(r.body.find("\xe4\xf6\xfc\xdf"), std::string::npos);
    EXPECT_EQ(r.body.find("\xc3"), std::string::npos);
    EXPECT_NE(r.body.find("{\\info\\title Preis \\{netto\\} \\\\ <b>&amp; 100%}"),
              std::string::npos);

    std::vector<std::string> words(std::begin(WORDS), std::end(WORDS));
    words.push_back("Preis {netto} \\ <b>&amp; 100%");
    words.push_back("Verzeichnis");
    expect_unrtf_reads(r.body, words);
}

TEST_F(PrintViews, PrintPageIsWellFormedAndStaysInThePrintView) {
    if (!reader_installed(XMLLINT))
        GTEST_SKIP() << "xmllint is not installed (scripts/bootstrap installs it)";
    HttpResponse r = get("/Print/AlleFormen", cookies);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.header("Content-Type").rfind("text/html", 0), 0u) << r.head;
    EXPECT_EQ(html_errors(r.body), std::vector<std::string>{}) << r.body;
    for (const char *w : WORDS)
        EXPECT_NE(r.body.find(w), std::string::npos) << w;
    EXPECT_NE(r.body.find("\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"), std::string::npos);
    EXPECT_NE(r.body.find("<title>Preis {netto} \\ &lt;b&gt;&amp;amp; 100&#x25;</title>"),
              std::string::npos);
    EXPECT_NE(r.body.find("<a class=\"gotopage\" href=\"/Print/ZielSeite\">Ziel Seite</a>"),
              std::string::npos);
    EXPECT_NE(r.body.find("<img src=\"/Images/logo.png\""), std::string::npos);
    EXPECT_EQ(r.body.find("<form"), std::string::npos); // no menu bar

    // The next page view is rendered by the screen driver again.
    HttpResponse w = get("/Wiki/AlleFormen", cookies);
    ASSERT_EQ(w.status, 200);
    EXPECT_NE(w.body.find("href=\"/Wiki/ZielSeite\""), std::string::npos);
    EXPECT_EQ(w.body.find("href=\"/Print/ZielSeite\""), std::string::npos);
}

} // namespace
