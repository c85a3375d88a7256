/*
 * Checks the RTF output driver by calling the function slots of the global table rtf directly,
 * with no wiki text parsed. Most tests go through render(), which writes a page header, runs the
 * given slots, writes the footer and compares what lies between with exact RTF text. The driver
 * keeps state between calls, such as open lists, their counts and the kind of block it is in, so
 * the order of the slot calls is part of each test. The fixture resets that state before each of
 * its tests. The remaining tests look at the whole document, the table itself or the cell edge
 * arithmetic.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "base/types.h"
#include "http/svr.h"
#include "markup/parser.h"
#include "output/out-rtf.h"
#include "store/page.h"
#include "support/capture.h"
#include "unit/real_reader.h"

namespace {

// The paragraph reset the driver writes around blocks. It also closes the prologue, where
// content() searches for it, so a change in the driver must be made here too.
const std::string RESET = "\\pard\\plain \\nowidctlpar\\adjustright \\fs20\\lang1031\\cgrid ";
// Selects level 0 of the bullet list definition, \ls1; numbered lists start at \ls2. BULLET below
// is written once for each item.
const std::string BULLETS0 = "\\ls1\\ilvl0\n";
const std::string BULLET = "{\\listtext\\f3\\'B7\\tab}";

class RtfDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        rtf_reset();
        page.name = "StartSeite";
        page.title = "Start Seite";
    }
    // What the slots wrote after the prologue and before the closing brace.
    std::string content(const std::string &doc) {
        // The title paragraph is the last thing in the prologue. The first match has to be used,
        // because slots such as HeadingEnd write the same sequence again in the content.
        std::string title_end = "\\par\n" + RESET;
        size_t b = doc.find(title_end);
        // Without the marker the whole document is returned, so that a failed comparison shows
        // what was written.
        if (b == std::string::npos || doc.size() < 2) return doc;
        b += title_end.size();
        // The 2 stands for the "}" and newline with which the footer closes the document.
        return doc.substr(b, doc.size() - 2 - b);
    }
    // Runs the slots given in between header and footer, returns content().
    template <class F> std::string render(F &&slots) {
        // Each call has its own capture, so a test can render several documents one after the
        // other and compare them separately.
        Capture doc;
        rtf.page_header(&page, MODE_RTF);
        slots();
        rtf.page_footer(&page, MODE_RTF);
        return content(doc.body());
    }
    Page page;
};

TEST(RtfTable, EverySlotIsFilled) {
    // Views the table as an array of pointers. This holds only while rtf consists of exactly
    // OUTPUT_SLOTS function pointers of the size of a data pointer; with more, the copy would run
    // past the array.
    const void *slots[OUTPUT_SLOTS];
    std::memcpy(slots, &rtf, sizeof rtf);
    for (int i = 0; i < OUTPUT_SLOTS; ++i)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

TEST_F(RtfDriver, CharactersAreEscaped) {
    std::string got = render([] {
        // Braces and backslashes get a backslash, a tab becomes a space, CR and LF vanish and the
        // Latin-1 byte passes unchanged. Putc follows the same rules, and a null string writes
        // nothing.
        rtf.Puts("a{b}c\\d\te\r\nf\xe4");
        rtf.Putc('{');
        rtf.Putc('\t');
        rtf.Putc('\n');
        rtf.Puts(nullptr);
    });
    EXPECT_EQ(got, "a\\{b\\}c\\\\d ef\xe4\\{ ");
}

TEST_F(RtfDriver, ParagraphLinesJoinWithSpaces) {
    std::string got = render([] {
        // Inside a paragraph LineEnd writes a space instead of a line break, which is why one also
        // stands after the last word, before the \par.
        rtf.ParaBegin();
        for (const char *w : {"eins", "zwei", "drei"}) {
            rtf.LineBegin();
            rtf.Puts(w);
            rtf.LineEnd();
        }
        rtf.ParaEnd();
        // After the paragraph, lines write nothing at their end.
        rtf.LineBegin();
        rtf.LineEnd();
    });
    EXPECT_EQ(got, RESET + "eins zwei drei \\par\n\\par\n");
}

TEST_F(RtfDriver, PreformattedLinesAreBoxedParagraphs) {
    std::string got = render([] {
        // In preformatted text the same LineEnd writes \par, so each source line stays a line of
        // its own. PreEnd has to leave that mode again with a reset.
        rtf.PreBegin();
        for (const char *w : {"a", "b", "c"}) {
            rtf.LineBegin();
            rtf.Puts(w);
            rtf.LineEnd();
        }
        rtf.PreEnd();
    });
    EXPECT_EQ(got, RESET +
                       "\\s21\\widctlpar\\box\\brdrs\\brdrw10 \\adjustright\n"
                       "\\shading500\\cbpat8 \\f2\\fs20\\lang1031\\cgrid "
                       "a\\par\nb\\par\nc\\par\n" +
                       RESET + "\\par\n");
}

TEST_F(RtfDriver, QuoteDepthTwoIndentsBy200) {
    std::string got = render([] {
        // Each level writes a reset and its own indent, 100 times the depth: \fi100, then \fi200.
        // Each end writes one \par.
        rtf.BlockquoteBegin();
        rtf.BlockquoteBegin();
        rtf.LineBegin();
        rtf.Puts("q");
        rtf.LineEnd();
        rtf.BlockquoteEnd();
        rtf.BlockquoteEnd();
    });
    EXPECT_EQ(got, RESET + "\\fi100 \\i " + RESET + "\\fi200 \\i q \\par\n\\par\n");
}

TEST_F(RtfDriver, BulletedListOfTwoItems) {
    std::string got = render([] {
        // The list's indent is written once at the start and the bullet for each item. ListEnd
        // sets the indent back to 0 and resets the paragraph.
        rtf.ListBegin();
        for (const char *w : {"eins", "zwei"}) {
            rtf.ListItemBegin();
            rtf.Puts(w);
            rtf.ListItemEnd();
        }
        rtf.ListEnd();
    });
    EXPECT_EQ(got, "\\pard\\fi-320\\li320" + BULLETS0 + BULLET + "eins\\par\n" + BULLET +
                       "zwei\\par\n" + "\\pard\\fi-320\\li0" + RESET + "\\par\n");
}

TEST_F(RtfDriver, NumberingResumesAfterSublistAndRestartsPerList) {
    auto item = [](const char *w) {
        rtf.ListItemBegin();
        rtf.Puts(w);
        rtf.ListItemEnd();
    };
    std::string got = render([&] {
        rtf.NumListBegin();
        item("a");
        item("b");
        // The bullet list is opened between two items of the numbered one. It is at depth 2, hence
        // \li640 and \ilvl1; closing it must restore \li320\ls2\ilvl0 and the count of 2, so that
        // "c" gets 3.
        rtf.ListBegin();
        item("x");
        rtf.ListEnd();
        item("c");
        rtf.NumListEnd();
        rtf.ParaBegin();
        rtf.ParaEnd();
        rtf.NumListBegin();
        item("d");
        rtf.NumListEnd();
    });
    // One list definition per numbered list, so the second counts from 1
    // again; the sublist is a level of the bullet list.
    EXPECT_EQ(got, "\\pard\\fi-320\\li320\\ls2\\ilvl0\n"
                   "{\\listtext\\f1 1.\\tab}a\\par\n"
                   "{\\listtext\\f1 2.\\tab}b\\par\n"
                   "\\pard\\fi-320\\li640\\ls1\\ilvl1\n" +
                       BULLET + "x\\par\n" + "\\pard\\fi-320\\li320\\ls2\\ilvl0\n" +
                       "{\\listtext\\f1 3.\\tab}c\\par\n" + "\\pard\\fi-320\\li0" + RESET +
                       "\\par\n" + RESET + "\\par\n\\par\n" +
                       "\\pard\\fi-320\\li320\\ls3\\ilvl0\n" + "{\\listtext\\f1 1.\\tab}d\\par\n" +
                       "\\pard\\fi-320\\li0" + RESET + "\\par\n");
}

// Deeper than four levels: the look of the fourth, and every level still
// closes back to the mode and count it came from.
// The document defines eight numbered lists; a ninth shows its numbers as
// plain text, and the header's definitions match what the lists refer to.
TEST_F(RtfDriver, NumberedListsBeyondTheDefinitionsKeepTheirNumbersAsText) {
    // Captures the document itself, since render() would cut off the prologue with the list
    // definitions that are checked here.
    Capture doc;
    rtf.page_header(&page, MODE_RTF);
    for (int list = 1; list <= 9; ++list) {
        rtf.NumListBegin();
        rtf.ListItemBegin();
        rtf.Puts("x");
        rtf.ListItemEnd();
        rtf.NumListEnd();
    }
    rtf.page_footer(&page, MODE_RTF);
    std::string got = doc.body();
    // \ls1 is the bullet list, so the eight numbered lists use \ls2 to \ls9. The second closing
    // brace shows that \ls9 is the last entry of the table.
    EXPECT_NE(got.find("{\\listoverride\\listid9\\listoverridecount0\\ls9}}"), std::string::npos);
    EXPECT_EQ(got.find("\\listid10"), std::string::npos);
    EXPECT_NE(got.find("\\pard\\fi-320\\li320\\ls9\\ilvl0\n{\\listtext\\f1 1.\\tab}x"),
              std::string::npos);
    // The ninth list keeps its indent but refers to no definition; its number is ordinary text in
    // front of the item.
    EXPECT_NE(got.find("\\pard\\fi-320\\li320\n1.\\tab x\\par\n"), std::string::npos) << got;
    EXPECT_EQ(got.find("\\ls10"), std::string::npos);
    EXPECT_TRUE(rtf_groups_balanced(got));
}

TEST_F(RtfDriver, ListsDeeperThanFourLevelsStayWellFormed) {
    std::string got = render([] {
        // Goes down six levels with one item each and comes back up with a second item on each. If
        // a level lost its count while an inner list was open, its second item would not be
        // numbered 2.
        for (int d = 1; d <= 6; ++d) {
            rtf.NumListBegin();
            rtf.ListItemBegin();
            rtf.Puts("n");
            rtf.ListItemEnd();
        }
        for (int d = 6; d >= 1; --d) {
            rtf.ListItemBegin();
            rtf.Puts("m");
            rtf.ListItemEnd();
            rtf.NumListEnd();
        }
        rtf.ParaBegin();
        rtf.LineBegin();
        rtf.Puts("p");
        rtf.LineEnd();
        rtf.ParaEnd();
    });
    // The indent is 320 for each level and stops at four levels with 4 * 320 = 1280. A fifth step
    // would show as \li1600 or \ilvl4.
    EXPECT_EQ(got.find("\\li1600"), std::string::npos);
    EXPECT_EQ(got.find("\\ilvl4"), std::string::npos);
    EXPECT_NE(got.find("\\pard\\fi-320\\li1280\\ls2\\ilvl3\n"), std::string::npos);
    // Every level numbers its own two items 1. and 2.
    size_t ones = 0, twos = 0;
    // The list text prefix is part of the search, so a "1." elsewhere in the content isn't
    // counted.
    for (size_t p = got.find("{\\listtext\\f1 1."); p != std::string::npos;
         p = got.find("{\\listtext\\f1 1.", p + 1))
        ++ones;
    for (size_t p = got.find("{\\listtext\\f1 2."); p != std::string::npos;
         p = got.find("{\\listtext\\f1 2.", p + 1))
        ++twos;
    EXPECT_EQ(ones, 6u);
    EXPECT_EQ(twos, 6u);
    // Back to plain text after the outermost list: the paragraph joins lines.
    EXPECT_NE(got.find("\\pard\\fi-320\\li0" + RESET + "\\par\n" + RESET + "p \\par\n\\par\n"),
              std::string::npos);

    // The next document starts from the same state.
    std::string again = render([] {
        // An empty item still gets its bullet and its \par. The outermost indent and \ls1\ilvl0
        // show that no depth was carried over from the six levels before.
        rtf.ListBegin();
        rtf.ListItemBegin();
        rtf.ListItemEnd();
        rtf.ListEnd();
    });
    EXPECT_EQ(again, "\\pard\\fi-320\\li320" + BULLETS0 + BULLET + "\\par\n" +
                         "\\pard\\fi-320\\li0" + RESET + "\\par\n");
}

TEST_F(RtfDriver, TableRowsUseTheFirstRowsCellCount) {
    std::string got = render([] {
        // The 2 fixes the cell definitions for all rows of this table. The body row then writes
        // three cells: "c" appears in the output, but the row still defines only two edges.
        rtf.TableBegin(2);
        rtf.TableHeadBegin();
        rtf.TableCellBegin();
        rtf.Puts("H");
        rtf.TableCellEnd();
        rtf.TableNumberBegin();
        rtf.Puts("1");
        rtf.TableNumberEnd();
        rtf.TableHeadEnd();
        rtf.TableRowBegin();
        for (const char *w : {"a", "b", "c"}) {
            rtf.TableCellBegin();
            rtf.Puts(w);
            rtf.TableCellEnd();
        }
        rtf.TableRowEnd();
        rtf.TableEnd();
    });
    // These borders and the cell definitions are repeated before each row, as an RTF row carries
    // its own layout.
    std::string borders = "\\trowd \\trgaph50\n"
                          "\\trbrdrt\\brdrs\\brdrw10\n"
                          "\\trbrdrl\\brdrs\\brdrw10\n"
                          "\\trbrdrb\\brdrs\\brdrw10\n"
                          "\\trbrdrr\\brdrs\\brdrw10\n"
                          "\\trbrdrh\\brdrs\\brdrw10\n"
                          "\\trbrdrv\\brdrs\\brdrw10\n";
    // One cell definition with its right edge; two cells share the width of 10110, giving 5055 and
    // 10110. Cells of the head row have a shade, those of body rows pass an empty string.
    auto cell = [](const char *shade, int edge) {
        return std::string("\\clvertalt\n"
                           "\\clbrdrt\\brdrs\\brdrw10\n"
                           "\\clbrdrl\\brdrs\\brdrw10\n"
                           "\\clbrdrb\\brdrs\\brdrw10\n"
                           "\\clbrdrr\\brdrs\\brdrw10\n") +
               shade + "\\cltxlrtb \\cellx" + std::to_string(edge);
    };
    // Cells in the head are bold, while the number cell is aligned right with \qr and coloured
    // with \cf2. The head and body rows differ in single spaces, such as before \row, and these
    // count in the comparison.
    std::string expected = RESET + borders + cell("\\clcbpat16", 5055) +
                           cell("\\clcbpat16", 10110) +
                           "\n\\pard \\widctlpar\\intbl\\adjustright{\n"
                           "\\pard \\widctlpar\\intbl\\adjustright{\\b H\\cell }"
                           "\\pard \\qr\\widctlpar\\intbl\\adjustright{\\cf2 1\\cell }"
                           "\n}\\pard \\widctlpar\\intbl\\adjustright\\row\n" +
                           borders + cell("", 5055) + cell("", 10110) +
                           "\n\\pard \\widctlpar\\intbl\\adjustright {\n"
                           "\\pard \\widctlpar\\intbl\\adjustright{a\\cell }"
                           "\\pard \\widctlpar\\intbl\\adjustright{b\\cell }"
                           "\\pard \\widctlpar\\intbl\\adjustright{c\\cell }"
                           "\n}\\pard \\widctlpar\\intbl\\adjustright \\row\n"
                           "\\pard \\widctlpar\\adjustright\n\\par\n";
    EXPECT_EQ(got, expected);

    std::string three = render([] {
        rtf.TableBegin(3);
        rtf.TableRowBegin();
        rtf.TableRowEnd();
        rtf.TableEnd();
    });
    // Three cells give 3370, 6740 and 10110. A further cell definition follows the first two edges
    // directly, and a newline follows the last.
    EXPECT_NE(three.find("\\cellx3370\\clvertalt"), std::string::npos);
    EXPECT_NE(three.find("\\cellx6740\\clvertalt"), std::string::npos);
    EXPECT_NE(three.find("\\cellx10110\n"), std::string::npos);
}

// Each row repeats its cell definitions: a first row of very many bars
// would make every later row as long, so rows define at most 63 cells.
TEST_F(RtfDriver, RowsDefineAtMost63Cells) {
    // Renders a table with one empty row and counts its cell definitions. The last edge must be
    // 10110 even when the count is limited, so the table keeps its full width.
    auto defs = [&](int cells) {
        std::string doc = render([&] {
            rtf.TableBegin(cells);
            rtf.TableRowBegin();
            rtf.TableRowEnd();
            rtf.TableEnd();
        });
        size_t n = 0;
        for (size_t p = doc.find("\\cellx"); p != std::string::npos; p = doc.find("\\cellx", p + 1))
            ++n;
        EXPECT_NE(doc.find("\\cellx10110\n"), std::string::npos) << cells;
        return n;
    };
    EXPECT_EQ(defs(63), 63u);
    EXPECT_EQ(defs(64), 63u);
    EXPECT_EQ(defs(100000), 63u);
}

// The cells share the width equally, rounded down; a first row of a few
// hundred thousand cells (one long line of bars) still gives rising,
// positive edges ending at 10110.
TEST(RtfTable, CellEdges) {
    // The edge is cell * 10110 / cells, rounded down: 10110 / 7 gives 1444. For cell 212412 the
    // product is 2147485320, just above the largest 32-bit int, so this case fails if the
    // multiplication is done in that type.
    struct Case {
        int cell, cells, edge;
    } cases[] = {
        {1, 3, 3370}, {2, 3, 6740},           {3, 3, 10110},           {1, 2, 5055},
        {1, 7, 1444}, {212412, 250000, 8589}, {250000, 250000, 10110},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rtf_cell_edge(c.cell, c.cells), c.edge) << c.cell << "/" << c.cells;
}

TEST_F(RtfDriver, LinksFieldsFootnotesAndInlineGroups) {
    // Each case is rendered as a document of its own, so groups or toggles can't carry over from
    // one to the next.
    struct Case {
        std::function<void()> call;
        std::string expected;
    } cases[] = {
        {[] { rtf.url("mailto:wer@example.org"); },
         "{\\field\\fldedit{\\*\\fldinst {\\f0\\cgrid0 HYPERLINK \"mailto:wer@example.org\"}}"
         "{\\fldrslt {\\ul\\cf2 wer@example.org}}}"},
        {[] { rtf.url("http://a.example/"); },
         "{\\field\\fldedit{\\*\\fldinst {\\f0\\cgrid0 HYPERLINK \"http://a.example/\" "
         "\\\\*\\f0\\cgrid0 MERGEFORMAT }}}"},
        {[] { rtf.image_url("ftp://f/"); },
         "{\\field\\fldedit{\\*\\fldinst {\\f0\\cgrid0 HYPERLINK \"ftp://f/\" "
         "\\\\*\\f0\\cgrid0 MERGEFORMAT }}}"},
        {[] { rtf.external_link("http://e/{x}", "Text {mit} \\"); },
         "{\\field\\fldedit{\\*\\fldinst {\\f0\\cgrid0 HYPERLINK \"http://e/\\{x\\}\"}}"
         "{\\fldrslt {\\ul\\cf2 Text \\{mit\\} \\\\}}}"},
        {[] { rtf.Footnote("Notiz {1}"); },
         "{\\cs17\\f1\\super\\cgrid0 \\chftn "
         "{\\footnote \\pard\\plain \\s16\\widctlpar\\adjustright "
         "\\fs20\\lang1031\\cgrid {\\cs17\\super \\chftn }{ Notiz \\{1\\}}}}"},
        {[] { rtf.InternalLink("StartSeite", "Start {Seite}", PT_USER); }, "Start \\{Seite\\}"},
        {[] { rtf.BrokenLink("NeueSeite"); }, "NeueSeite"},
        {[] { rtf.image("logo"); }, ""},
        {[] {
             rtf.BoldBegin();
             rtf.ItalicBegin();
             rtf.Puts("x");
             rtf.ItalicEnd();
             rtf.BoldEnd();
         },
         "{\\b {\\i x}}"},
        // Overlapping toggles: each end closes its own group; a stray end
        // writes nothing.
        {[] {
             // RTF groups must nest, so ItalicEnd has to close the bold group inside it too and
             // then open bold again for "c". The first BoldEnd closes that group; the second finds
             // nothing open.
             rtf.ItalicBegin();
             rtf.Puts("a");
             rtf.BoldBegin();
             rtf.Puts("b");
             rtf.ItalicEnd();
             rtf.Puts("c");
             rtf.BoldEnd();
             rtf.BoldEnd();
         },
         "{\\i a{\\b b}}{\\b c}"},
        {[] {
             rtf.RulerBegin();
             rtf.RulerEnd();
         },
         RESET + "\\nowidctlpar\\brdrt\\brdrs\\brdrw10\\brsp20 \\adjustright\n\\par\n" + RESET},
        {[] {
             // The style number is the level plus one, since the page title uses \s1: level 1
             // gives \s2 at \fs28, level 3 gives \s4 at \fs20. Both have \outlinelevel0.
             rtf.HeadingBegin(1);
             rtf.Puts("H");
             rtf.HeadingEnd(1);
             rtf.HeadingBegin(3);
             rtf.HeadingEnd(3);
         },
         RESET + "\\pard\\keepn\\sb240\\sa60\\f0\\brdrb\\brdrs\\brdrw10\\brsp20\\outlinelevel0" +
             "\\s2\\fs28\\b H\\par\n" + RESET + RESET +
             "\\pard\\keepn\\sb240\\sa60\\f0\\brdrb\\brdrs\\brdrw10\\brsp20\\outlinelevel0" +
             "\\s4\\fs20\\b \\par\n" + RESET},
    };
    for (const auto &c : cases)
        EXPECT_EQ(render(c.call), c.expected);
}

TEST_F(RtfDriver, PrologueIsLatin1WithTitleEscaped) {
    page.title = "Preis {netto} \\ \xe4rger";
    Capture doc;
    rtf.page_header(&page, MODE_RTF);
    rtf.Puts("\xfc");
    rtf.page_footer(&page, MODE_RTF);
    // take() is used here because the HTTP header block is checked as well; it is split off below.
    std::string all = doc.take();
    // The header block ends at the first empty line (LF or CR LF).
    size_t split = all.find("\n\n");
    size_t crlf = all.find("\r\n\r\n");
    size_t skip = 2;
    // Takes whichever empty line comes first. npos is the largest value, so the comparison also
    // works when no "\n\n" was found.
    if (crlf != std::string::npos && crlf < split) {
        split = crlf;
        skip = 4;
    }
    ASSERT_NE(split, std::string::npos);
    std::string head = all.substr(0, split), body = all.substr(split + skip);
    EXPECT_NE(head.find("text/rtf"), std::string::npos) << head;
    // No UTF-8 conversion: single Latin-1 bytes.
    EXPECT_EQ(body.find("\xc3"), std::string::npos);
    // The footer's "}" follows the last byte written directly, which is also what content() relies
    // on when it cuts two bytes from the end.
    EXPECT_NE(body.find("\xfc}\n"), std::string::npos);

    // The escaped title is expected in the info block as title, subject and keywords, in the page
    // header and in the title paragraph.
    const std::string t = "Preis \\{netto\\} \\\\ \xe4rger";
    const char *owner = page_get_ownername(&page);
    // The page is given no owner here, and a null name stands for an empty author.
    std::string o = owner ? owner : "";
    EXPECT_EQ(body.substr(0, 16), "{\\rtf\\ansi\\deff0");
    EXPECT_NE(body.find("{\\info\\title " + t + "}{\\subject " + t + "}{\\author " + o +
                        "}{\\keywords " + t + "}{\\operator TarnWell}{\\version1}"),
              std::string::npos);
    // The empty entry before the first semicolon is colour 0, black is 1 and blue is 2, so \cf2 in
    // links and number cells means blue. Inserting a colour before these would shift that.
    EXPECT_NE(body.find("{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;"),
              std::string::npos);
    EXPECT_NE(body.find("\\red192\\green192\\blue192;\\red66\\green105\\blue115;"
                        "\\red222\\green231\\blue239;}\n"),
              std::string::npos);
    EXPECT_NE(body.find("{\\cgrid0 " + t +
                        ", }{\\field{\\*\\fldinst{\\cgrid0  DATE \\\\@ \"dd.MM.yy\" }}"
                        "{\\fldrslt }}{\\cgrid0 \\par }}"),
              std::string::npos);
    EXPECT_NE(body.find("{\\footer\\f0\\fs20\\qc Seite\n"
                        "{\\field{\\*\\fldinst { PAGE }}{\\fldrslt 1}}/\n"
                        "{\\field{\\*\\fldinst { NUMPAGES }}{\\fldrslt 1}}\n{\\par }\n}\n"),
              std::string::npos);
    // The paper is A4 upright in twips. Between the margins remain 11906 - 900 - 900 = 10106,
    // about the 10110 that the table edges end at.
    EXPECT_NE(body.find("\\margl900\\margr900\\margt1100\\margb1100\n\\paperw11906\\paperh16838\n"
                        "\\sectd\\pard\\plain\\fs20\n"),
              std::string::npos);
    EXPECT_NE(body.find("\\shading1000\\cbpat8\\s1\\fs32\\kerning32\\b " + t + "\n\\par\n"),
              std::string::npos);
}

} // namespace
