// The print page and the RTF document of a page that uses every markup
// construct, checked by real readers: xmllint's HTML parser and unrtf.
#include <gtest/gtest.h>

#include <string>

#include "base/hash.h"
#include "base/types.h"
#include "http/svr.h"
#include "markup/blocks.h"
#include "markup/parser.h"
#include "output/out-prt.h"
#include "output/out-rtf.h"
#include "real_reader.h"
#include "store/page.h"
#include "store/page_list.h"
#include "support/capture.h"

namespace {

const char *const XMLLINT = "/usr/bin/xmllint";
const char *const UNRTF = "/usr/bin/unrtf";

// Every block and inline construct of the markup, with characters that RTF
// and HTML must escape.
const char *const ALL_CONSTRUCTS = "= Grosse Ueberschrift\n"
                                   "== Mittlere Ueberschrift\n"
                                   "=== Kleine Ueberschrift\n"
                                   "Ein Absatz mit ''kursiv'' und '''fett''' und ''''beides''''.\n"
                                   "Zweite Zeile mit {Klammern} und \\Backslash und <spitz> & "
                                   "Prozent 100% \xe4\xf6\xfc\xdf.\n"
                                   "# ein Kommentar, der nicht erscheint\n"
                                   "Verweis auf ZielSeite und auf FehlendeSeite.\n"
                                   "Adresse http://www.example.org/pfad?a=1&b=2 und "
                                   "mailto:wer@example.org im Text.\n"
                                   "Klammerlink [http://www.example.org/] und "
                                   "[https://example.org/x Linktext {mit} Klammer].\n"
                                   "Eine Fussnote[1 Fussnotentext mit {Klammer}] am Ende.\n"
                                   "\n"
                                   "> Zitat erster Stufe\n"
                                   "> > Zitat zweiter Stufe\n"
                                   "----\n"
                                   " * Punkt eins\n"
                                   "  * Punkt unten\n"
                                   "   1. Nummer tief\n"
                                   "   2. Nummer tiefer\n"
                                   " * Punkt zwei\n"
                                   "\n"
                                   " 1. Nummer eins\n"
                                   " 2. Nummer zwei\n"
                                   "\n"
                                   "||Kopf A|Kopf B|Zahl|\n"
                                   "|Zelle 1|Zelle 2|12,5|\n"
                                   "|Zelle 3|''schief''|-3|Rest\n"
                                   "\n"
                                   "    Vorformatiert {roh} \\n <b>\n"
                                   "    zweite Zeile\n"
                                   "Schlusswort.\n";

const char *const WORDS[] = {
    "Grosse",  "Ueberschrift",  "Absatz",        "kursiv",   "fett",    "Klammern", "Backslash",
    "Verweis", "Ziel",          "FehlendeSeite", "Zitat",    "Punkt",   "Nummer",   "Kopf",
    "Zelle",   "Vorformatiert", "Schlusswort",   "Linktext", "Fussnote"};

class DocReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        print_reset();
        rtf_reset();
        if (!pagetab) pagetab = hash_new();
        target = pagelist_insert_page("ZielSeite", 0);
        page.name = "AlleFormen";
        page.title = "Alle Formen";
        page.text = ALL_CONSTRUCTS;
    }
    void TearDown() override {
        pagelist_remove_page("ZielSeite");
        page_free(target);
    }
    // The document as the renderer produces it with the given driver.
    std::string render(const Output *driver, int mode) {
        Capture doc;
        const Output *saved = out;
        out = driver;
        do_page(&page, mode);
        out = saved;
        return doc.body();
    }
    Page page;
    Page *target = nullptr;
};

// Braces balance outside escapes, the document is one group, and nothing
// follows it: what a strict RTF reader needs beyond what unrtf forgives.
::testing::AssertionResult rtf_groups_balanced(const std::string &doc) {
    int depth = 0;
    size_t i = 0;
    for (; i < doc.size(); ++i) {
        char c = doc[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}' && --depth < 0) return ::testing::AssertionFailure() << "unopened } at " << i;
        if (depth == 0 && i > 0) break;
    }
    if (depth != 0) return ::testing::AssertionFailure() << depth << " groups left open";
    if (doc.substr(i + 1) != "\n")
        return ::testing::AssertionFailure() << "text after the document: " << doc.substr(i + 1);
    return ::testing::AssertionSuccess();
}

void expect_unrtf_reads(const std::string &doc, const std::vector<std::string> &words) {
    EXPECT_TRUE(rtf_groups_balanced(doc));
    if (!reader_installed(UNRTF))
        GTEST_SKIP() << "unrtf is not installed (scripts/bootstrap installs it)";
    TempFile f(doc, ".rtf");
    ASSERT_FALSE(f.path().empty());
    ReaderResult r = run_reader({UNRTF, "--text", f.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const auto &w : words)
        EXPECT_NE(r.out.find(w), std::string::npos) << w << " missing in:\n" << r.out;
}

// xmllint prints each problem as "<file>:<line>: HTML parser error : ...".
std::vector<std::string> html_errors(const std::string &doc) {
    TempFile f(doc, ".html");
    ReaderResult r = run_reader({XMLLINT, "--html", "--noout", f.path()});
    std::vector<std::string> errors;
    size_t pos = 0;
    while (pos < r.err.size()) {
        size_t nl = r.err.find('\n', pos);
        std::string line = r.err.substr(pos, nl == std::string::npos ? nl : nl - pos);
        pos = nl == std::string::npos ? r.err.size() : nl + 1;
        if (line.find("error") == std::string::npos) continue;
        if (line.find("DOCTYPE") != std::string::npos || line.find("doctype") != std::string::npos)
            continue;
        errors.push_back(line);
    }
    return errors;
}

TEST_F(DocReaders, RtfOfEveryConstructIsReadByUnrtf) {
    std::string doc = render(&rtf, MODE_RTF);
    std::vector<std::string> words(std::begin(WORDS), std::end(WORDS));
    words.push_back("{Klammern}");
    words.push_back("\\Backslash");
    expect_unrtf_reads(doc, words);
}

TEST_F(DocReaders, RtfWithHostileTitleIsReadByUnrtf) {
    page.title = "Preis {netto} \\ brutto} \\par {\\b";
    page.text = "Nur {ein} Satz\\.\n";
    std::string doc = render(&rtf, MODE_RTF);
    expect_unrtf_reads(doc, {"Preis {netto} \\ brutto} \\par {\\b", "Nur {ein} Satz\\."});
}

TEST_F(DocReaders, PrintPageOfEveryConstructIsWellFormedHtml) {
    if (!reader_installed(XMLLINT))
        GTEST_SKIP() << "xmllint is not installed (scripts/bootstrap installs it)";
    std::string doc = render(&prt, MODE_PRINT);
    EXPECT_EQ(html_errors(doc), std::vector<std::string>{}) << doc;
    for (const char *w : WORDS)
        EXPECT_NE(doc.find(w), std::string::npos) << w;
}

TEST_F(DocReaders, PrintPageWithHostileTitleIsWellFormedHtml) {
    if (!reader_installed(XMLLINT))
        GTEST_SKIP() << "xmllint is not installed (scripts/bootstrap installs it)";
    page.title = "</title><script>\"x\" & 100%</script>";
    std::string doc = render(&prt, MODE_PRINT);
    EXPECT_EQ(html_errors(doc), std::vector<std::string>{}) << doc;
    EXPECT_EQ(doc.find("<script>\""), std::string::npos);
}

} // namespace
