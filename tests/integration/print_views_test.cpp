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

namespace {

class RtfLists : public WikiFixture {};

// Numbered lists keep their numbers in the readers people open the file
// with: LibreOffice (one conversion to text, in a profile of its own) and
// pandoc. Each list counts from 1, a sublist from 1 under every item, and
// a list goes on counting after its sublist.
TEST_F(RtfLists, NumbersSurviveLibreOfficeAndPandoc) {
    const char *soffice = "/usr/bin/soffice";
    const char *pandoc = "/usr/bin/pandoc";
    if (!reader_installed(soffice) || !reader_installed(pandoc))
        GTEST_SKIP() << "soffice or pandoc is not installed (scripts/bootstrap installs them)";
    write_page("ListenSeite",
               "Vorher\n"
               " 1. Erster\n"
               " 1. Zweiter\n"
               "  1. Innen eins\n"
               "  1. Innen zwei\n"
               " 1. Dritter\n"
               "  1. Wieder innen\n"
               "Zwischen\n"
               " 1. Neu eins\n"
               " 1. Neu zwei\n"
               "Dazu\n"
               " * Punkt\n"
               "  * Tiefer Punkt\n",
               "title: Listen Seite\nowner: WikiAdmin\n");
    ASSERT_TRUE(start()) << stderr_text();
    std::string cookies = login("WikiAdmin", "geheim");
    HttpResponse r = get("/Richtext/ListenSeite.rtf", cookies);
    ASSERT_EQ(r.status, 200) << r.raw;
    ASSERT_TRUE(rtf_groups_balanced(r.body));

    std::string dir = root + "/soffice";
    std::string rtf_file = root + "/ListenSeite.rtf";
    write_file("ListenSeite.rtf", r.body);
    ReaderResult lo = run_reader({"/usr/bin/timeout", "120", soffice, "--headless", "--norestore",
                                  "-env:UserInstallation=file://" + dir + "/profile",
                                  "--convert-to", "txt:Text", "--outdir", dir, rtf_file});
    ASSERT_EQ(lo.status, 0) << lo.out << lo.err;
    std::string text = read_file(dir + "/ListenSeite.txt");
    std::string lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        size_t first = line.find_first_not_of(" \t\xEF\xBB\xBF");
        if (first != std::string::npos) lines += line.substr(first) + "\n";
        at = end + 1;
    }
    EXPECT_EQ(lines, "Listen Seite\n"
                     "Vorher \n"
                     "1. Erster\n"
                     "2. Zweiter\n"
                     "1. Innen eins\n"
                     "2. Innen zwei\n"
                     "3. Dritter\n"
                     "1. Wieder innen\n"
                     "Zwischen \n"
                     "1. Neu eins\n"
                     "2. Neu zwei\n"
                     "Dazu \n"
                     "\xE2\x80\xA2 Punkt\n"
                     "\xE2\x97\xA6 Tiefer Punkt\n")
        << text;

    // pandoc (2.17) starts a new list at an item after a sublist, so
    // "Dritter" is left out here; the rest it reads as lists, in plain text.
    ReaderResult pd = run_reader({pandoc, "-f", "rtf", "-t", "plain", rtf_file});
    ASSERT_EQ(pd.status, 0) << pd.err;
    for (const char *item : {"Listen Seite\n", "1.  Erster\n", "2.  Zweiter\n",
                             "    1.  Innen eins\n", "    2.  Innen zwei\n", "1.  Neu eins\n",
                             "2.  Neu zwei\n", "-   Punkt\n", "    -   Tiefer Punkt\n"})
        EXPECT_NE(pd.out.find(item), std::string::npos) << item << "\n" << pd.out;
    EXPECT_EQ(pd.out.find("^("), std::string::npos) << pd.out; // nothing raised
}

} // namespace
