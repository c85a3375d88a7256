// The print page and the RTF document of a page that uses every markup
// construct, checked by real readers: xmllint's HTML parser and unrtf.
#include <gtest/gtest.h>

#include <string>

#include "base/hash.h"
#include "base/types.h"
#include "http/svr.h"
#include "markup/blocks.h"
#include "markup/parser.h"
#include "markup_sample.h"
#include "output/out-prt.h"
#include "output/out-rtf.h"
#include "real_reader.h"
#include "store/page.h"
#include "store/page_list.h"
#include "support/capture.h"

namespace {

// Renders a page object that itself stays out of the page list; only ZielSeite is entered there,
// as an existing page to link to.
class DocReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        print_reset();
        rtf_reset();
        // The table is global and stays for later tests, so it is created only once.
        if (!pagetab) pagetab = hash_new();
        target = pagelist_insert_page("ZielSeite", 0);
        page.name = "AlleFormen";
        page.title = "Alle Formen";
        page.text = ALL_CONSTRUCTS;
    }
    void TearDown() override {
        // Taken out of the list before it is freed, so the list never holds a dangling pointer.
        pagelist_remove_page("ZielSeite");
        page_free(target);
    }
    // The document as the renderer produces it with the given driver.
    std::string render(const Output *driver, int mode) {
        Capture doc;
        const Output *saved = out;
        // The renderer writes through this global driver pointer, so it is put back for whatever
        // runs next.
        out = driver;
        do_page(&page, mode);
        out = saved;
        return doc.body();
    }
    Page page;
    Page *target = nullptr;
};

TEST_F(DocReaders, RtfOfEveryConstructIsReadByUnrtf) {
    std::string doc = render(&rtf, MODE_RTF);
    std::vector<std::string> words(std::begin(WORDS), std::end(WORDS));
    // Braces and backslashes are RTF syntax and reach the reader as text only if the driver
    // escapes them.
    words.push_back("{Klammern}");
    words.push_back("\\Backslash");
    expect_unrtf_reads(doc, words);
}

TEST_F(DocReaders, RtfWithHostileTitleIsReadByUnrtf) {
    // Two braces open and two close, but the depth runs 1, 0, -1, 0. Unescaped, the third would
    // close a group of the document itself, which merely counting braces would miss.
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
    // Searching with the quote included finds the title's own text and not just any script tag of
    // the page.
    EXPECT_EQ(doc.find("<script>\""), std::string::npos);
}

} // namespace
