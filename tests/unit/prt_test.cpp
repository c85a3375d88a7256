/*
 * Calls the print driver through its function table prt, in the order a page would produce, and
 * compares the HTML that reaches the response with exact text. A document runs from page_header to
 * page_footer; the footer is also where the notes gathered on the way are listed. The fixture
 * resets the driver, supplies a page and captures the output. Where a test writes several
 * documents, it opens a further Capture before each later one, so that searches see that document
 * alone. Input text is Latin-1 and the expected markup shows what escaping, nesting and footnote
 * numbering make of it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/hash.h"
#include "base/types.h"
#include "http/svr.h"
#include "markup/parser.h"
#include "output/out-prt.h"
#include "store/page.h"
#include "store/page_list.h"
#include "support/capture.h"

namespace {

// Counts matches that do not overlap, since the search goes on behind the match. The text looked
// for must not be empty, or the position would not advance and the loop would not end.
size_t count(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size()))
        ++n;
    return n;
}

class PrintDriver : public ::testing::Test {
  protected:
    // The members already exist when this runs, so cap is in place before the first driver call.
    // Name and title differ by a space, which shows in the output which of the two was used.
    void SetUp() override {
        print_reset();
        page.name = "StartSeite";
        page.title = "Start Seite";
    }
    // Everything the driver wrote between header and footer, without them.
    std::string body_only(const std::string &body) {
        // The start is searched from the front and the end from the back, so divisions written by
        // the body itself do not cut it short. The end marker includes the </div> that closes the
        // middle part. If a marker is missing, the whole body is returned and the failed
        // comparison shows it.
        size_t b = body.find("<div class=\"middle\">\n");
        size_t e = body.rfind("</div>\n<div class=\"footer\">");
        if (b == std::string::npos || e == std::string::npos) return body;
        b += std::strlen("<div class=\"middle\">\n");
        return body.substr(b, e - b);
    }
    Capture cap;
    Page page;
};

TEST(PrintTable, EverySlotIsFilled) {
    const void *slots[OUTPUT_SLOTS];
    // Copies the table as plain pointers so that a loop can visit it without naming the members.
    // This needs prt to hold OUTPUT_SLOTS function pointers and nothing else; a member of another
    // kind would break the reading by index.
    std::memcpy(slots, &prt, sizeof prt);
    for (int i = 0; i < OUTPUT_SLOTS; ++i)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

TEST_F(PrintDriver, HeadAndFooterOfAPlainPage) {
    prt.page_header(&page, MODE_PRINT);
    prt.page_footer(&page, MODE_PRINT);
    // Time and owner are asked from the same page rather than written out here. A null owner has
    // to become an empty string first, because std::string cannot be built from null; the footer
    // line then starts with the comma.
    std::string time = page_get_timestring(&page);
    std::string owner = page_get_ownername(&page) ? page_get_ownername(&page) : "";
    // The title is expected three times: in the title element, in the script that sets the window
    // status, and as the visible heading. The middle division opens and closes with nothing
    // between, which is the frame that body_only() cuts away.
    std::string expected =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
        "<html>\n\n<head>\n"
        "  <link rel=\"stylesheet\" type=\"text/css\" href=\"/Files/twprint.css\">\n"
        "  <!--[if gte IE 5]>\n"
        "  <link rel=\"stylesheet\" type=\"text/css\" href=\"/Files/twprint_ie.css\">\n"
        "  <![endif]-->\n"
        "  <link rel=\"icon\" href=\"/Files/tarnwell.ico\" type=\"image/ico\">\n"
        "  <link rel=\"shortcut icon\" href=\"/Files/tarnwell.ico\">\n"
        "  <meta http-equiv=\"content-type\" content=\"text/html;charset=UTF-8\">\n"
        "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "  <meta http-equiv=\"cache-control\" content=\"no-store\" >\n"
        "  <meta http-equiv=\"pragma\" content=\"no-cache\" >\n"
        "  <meta http-equiv=\"expires\" content=\"0\" >\n"
        "  <meta http-equiv=\"content-language\" content=\"de\">\n"
        "  <meta name=\"robots\" content=\"noindex\">\n"
        "  <meta name=\"generator\" content=\"TarnWell\">\n"
        "  <title>Start Seite</title>\n"
        "</head>\n\n"
        "<body>\n"
        "<div class=\"text\">\n"
        "<div class=\"header\">\n"
        "<script type=\"text/javascript\">\n<!--\nwindow.status = \"Start Seite\"\n//-->\n"
        "</script>\n"
        "Start Seite\n"
        "</div>\n\n"
        "<div class=\"middle\">\n"
        "</div>\n"
        "<div class=\"footer\">\n"
        "<i>" +
        owner + ", " + time +
        "</i>\n"
        "</div></div>\n"
        "</body></html>\n";
    EXPECT_EQ(cap.body(), expected);
}

// The header still gets a page; the footer alone gets null. The closing tags must come all the
// same, and just the line with owner and time drops out.
TEST_F(PrintDriver, NullPageWritesNoFooterLine) {
    prt.page_header(&page, MODE_PRINT);
    prt.page_footer(nullptr, MODE_PRINT);
    std::string b = cap.body();
    EXPECT_NE(b.find("<div class=\"footer\">\n</div></div>\n</body></html>\n"), std::string::npos)
        << b;
}

TEST_F(PrintDriver, KindIconsByPageType) {
    struct Case {
        Pagetype type;
        const char *icon;
    } cases[] = {
        {PT_USER, "<img title=\"Homepage\" alt=\"Homepage\" src=\"/Images/person.png\">\n"},
        {PT_GROUP, "<img title=\"Grouppage\" alt=\"Grouppage\" src=\"/Images/people.png\">\n"},
        {PT_CATEGORY, "<img title=\"Category\" alt=\"Category\" src=\"/Images/category.png\">\n"},
    };
    for (const auto &c : cases) {
        // A fresh capture for each type, so an icon from the round before cannot satisfy the
        // search.
        Capture doc;
        page.pagetype = c.type;
        prt.page_header(&page, MODE_PRINT);
        prt.page_footer(&page, MODE_PRINT);
        std::string b = doc.body();
        // The search text joins script end, icon and title, so it checks the place of the icon as
        // well as its presence.
        EXPECT_NE(b.find(std::string("</script>\n") + c.icon + "Start Seite\n"), std::string::npos)
            << c.type;
    }
    Capture doc;
    page.pagetype = PT_NORMAL;
    prt.page_header(&page, MODE_PRINT);
    prt.page_footer(&page, MODE_PRINT);
    // Looking for any image tag is enough here, because the page icons in the head are link
    // elements.
    EXPECT_EQ(doc.body().find("<img"), std::string::npos);
}

// Every inserted value is escaped, as on the screen page.
TEST_F(PrintDriver, InsertedValuesAreEscaped) {
    // The title holds the characters that need care in HTML and in a script string, so the three
    // places it is written to can be told apart.
    page.title = "A<b>&\"%";
    prt.page_header(&page, MODE_PRINT);
    prt.InternalLink("Ab\"c", "T<i>", PT_NORMAL);
    prt.BrokenLink("Br<o>ken");
    // url() leaves no footnote, while external_link() and image_url() below each add one. That is
    // why the notes are numbered 1 and 2 although four addresses are written. For mailto the
    // visible text drops the scheme.
    prt.url("http://x/?a=1&b=\"2\"");
    prt.url("mailto:a&b@c");
    prt.external_link("http://e/<x>", "Text & <b>");
    prt.image_url("ftp://f/%20");
    prt.image("a\"b");
    prt.Puts("<&>");
    prt.Putc('"');
    prt.page_footer(&page, MODE_PRINT);
    std::string b = cap.body();
    const char *esc_title = "A&lt;b&gt;&amp;&quot;&#x25;";
    EXPECT_NE(b.find(std::string("  <title>") + esc_title + "</title>\n"), std::string::npos);
    // Inside a script HTML entities are not decoded, so the title is escaped for JavaScript
    // instead: < > & turn into \x3C \x3E \x26, the quote gets a backslash and the percent sign
    // stays.
    EXPECT_NE(b.find("window.status = \"A\\x3Cb\\x3E\\x26\\\"%\"\n"), std::string::npos) << b;
    EXPECT_NE(b.find(std::string("</script>\n") + esc_title + "\n"), std::string::npos);
    std::string mid = body_only(b);
    // The broken link is plain escaped text without an anchor, as a printed page cannot offer to
    // create one. The footnote address is escaped in three places: the link, the title of the mark
    // and the list at the end.
    std::string expected =
        "<a class=\"gotopage\" href=\"/Print/Ab&quot;c\">T&lt;i&gt;</a>"
        "Br&lt;o&gt;ken"
        "<a href=\"http://x/?a=1&amp;b=&quot;2&quot;\">http://x/?a=1&amp;b=&quot;2&quot;</a>"
        "<a href=\"mailto:a&amp;b@c\">a&amp;b@c</a>"
        "<a href=\"http://e/&lt;x&gt;\" class=\"gotopage\">Text &amp; &lt;b&gt;</a>"
        "<sup><a class=\"footnote\" title=\"http://e/&lt;x&gt;\" href=\"#1\">[1]</a></sup>"
        "<a href=\"ftp://f/&#x25;20\"><img src=\"/Images/clip.png\" alt=\"clip\" ></a>"
        "<sup><a class=\"footnote\" title=\"ftp://f/&#x25;20\" href=\"#2\">[2]</a></sup>"
        "<img src=\"/Images/a&quot;b.png\" title=\"[a&quot;b]\" alt=\"a&quot;b\" >"
        "&lt;&amp;&gt;&quot;"
        "<hr noshade size=\"1\" color=\"#8CACBB\">\n"
        "<div class=\"footnotes\">\n"
        "<a name=\"1\">[1]</a> http://e/&lt;x&gt;<br>\n"
        "<a name=\"2\">[2]</a> ftp://f/&#x25;20<br>\n"
        "</div>\n";
    EXPECT_EQ(mid, expected);
}

TEST_F(PrintDriver, TopicLinksToThePrintView) {
    // The page table is shared by the whole process, so it is created here only if nothing has
    // done so before.
    if (!pagetab) pagetab = hash_new();
    Page *topicpage = pagelist_insert_page("ThemenSeite", 0);
    ASSERT_NE(topicpage, nullptr);
    page.topic = "ThemenSeite";
    page.pagetype = PT_CATEGORY;
    prt.page_header(&page, MODE_PRINT);
    prt.page_footer(&page, MODE_PRINT);
    std::string b = cap.body();
    // The category icon comes before the title and the topic after it, inside the same header
    // division. The link text "Themen Seite" appears although no title is set on the topic page
    // here.
    EXPECT_NE(b.find("src=\"/Images/category.png\">\nStart Seite\n<span class=\"topic\">  /  <a "
                     "href=\"/Print/ThemenSeite\" title=\"Thema\">Themen Seite</a></span></div>\n\n"
                     "<div class=\"middle\">\n"),
              std::string::npos)
        << b;
    // Out of the table first, then freed; the other order would leave the table pointing at freed
    // memory. It also makes the name unknown again for later tests.
    pagelist_remove_page("ThemenSeite");
    page_free(topicpage);

    // A topic without a page shows nothing.
    Capture doc;
    page.topic = "KeinThema";
    prt.page_header(&page, MODE_PRINT);
    prt.page_footer(&page, MODE_PRINT);
    // The word looked for is the class of the topic span. The topic name KeinThema does not
    // contain it, so a hit could come from the span alone.
    EXPECT_EQ(doc.body().find("topic"), std::string::npos);
}

// One counter serves the link, the explicit note and the image link, which get 1, 2 and 3 in call
// order. The plain address and the broken link take no number. The list repeats the notes in the
// same order, after a ruler and behind the closed paragraph.
TEST_F(PrintDriver, LinksAndFootnotesNumberedInOrder) {
    prt.page_header(&page, MODE_PRINT);
    prt.ParaBegin();
    prt.LineBegin();
    prt.external_link("http://a.example/", "erster");
    prt.Footnote("eigene \"Notiz\"");
    prt.image_url("mailto:wer@example.org");
    prt.url("http://nofootnote.example/");
    prt.BrokenLink("NeueSeite");
    prt.LineEnd();
    prt.ParaEnd();
    prt.page_footer(&page, MODE_PRINT);
    std::string mid = body_only(cap.body());
    EXPECT_EQ(mid,
              "<p>\n"
              "<a href=\"http://a.example/\" class=\"gotopage\">erster</a>"
              "<sup><a class=\"footnote\" title=\"http://a.example/\" href=\"#1\">[1]</a></sup>"
              "<sup><a class=\"footnote\" title=\"eigene &quot;Notiz&quot;\" "
              "href=\"#2\">[2]</a></sup>"
              "<a href=\"mailto:wer@example.org\"><img src=\"/Images/mail.png\" alt=\"mail\" "
              "></a>"
              "<sup><a class=\"footnote\" title=\"mailto:wer@example.org\" "
              "href=\"#3\">[3]</a></sup>"
              "<a href=\"http://nofootnote.example/\">http://nofootnote.example/</a>"
              "NeueSeite\n"
              "</p>\n"
              "<hr noshade size=\"1\" color=\"#8CACBB\">\n"
              "<div class=\"footnotes\">\n"
              "<a name=\"1\">[1]</a> http://a.example/<br>\n"
              "<a name=\"2\">[2]</a> eigene &quot;Notiz&quot;<br>\n"
              "<a name=\"3\">[3]</a> mailto:wer@example.org<br>\n"
              "</div>\n");

    // The next document starts numbering again and has no list without notes.
    Capture doc;
    prt.page_header(&page, MODE_PRINT);
    prt.Footnote("neu");
    prt.page_footer(&page, MODE_PRINT);
    std::string b = doc.body();
    EXPECT_NE(b.find("<a name=\"1\">[1]</a> neu<br>\n</div>\n"), std::string::npos);
    // The document before had three notes, so a counter or list carried over would show up as [2].
    EXPECT_EQ(b.find("[2]"), std::string::npos);

    Capture plain;
    prt.page_header(&page, MODE_PRINT);
    prt.page_footer(&page, MODE_PRINT);
    b = plain.body();
    EXPECT_EQ(b.find("footnotes"), std::string::npos);
    // The ruler belongs to the note list and must be missing together with it.
    EXPECT_EQ(b.find("<hr"), std::string::npos);
}

TEST_F(PrintDriver, ImageUrlIconsByScheme) {
    // mailto:, news: and http: have icons of their own. The other schemes share the clip, and so
    // does HTTP: in capitals, because the comparison is case-sensitive.
    struct Case {
        const char *url, *alt;
    } cases[] = {{"mailto:x@y", "mail"}, {"news:de.comp", "news"}, {"http://h/", "net"},
                 {"https://h/", "clip"}, {"file:/tmp", "clip"},    {"HTTP://h/", "clip"}};
    for (const auto &c : cases) {
        Capture doc;
        prt.page_header(&page, MODE_PRINT);
        prt.image_url(c.url);
        prt.page_footer(&page, MODE_PRINT);
        std::string expect = std::string("alt=\"") + c.alt + "\" ></a>";
        EXPECT_NE(doc.body().find(expect), std::string::npos) << c.url;
    }
}

// A footnote beyond the 99th is still numbered and listed.
TEST_F(PrintDriver, MoreThan99FootnotesAreAllListed) {
    prt.page_header(&page, MODE_PRINT);
    // 150 is well past two digits and past the 99 notes named above, so both the marks and the
    // list have to grow with the page.
    for (int i = 1; i <= 150; ++i)
        prt.Footnote(("Notiz " + std::to_string(i)).c_str());
    prt.page_footer(&page, MODE_PRINT);
    std::string b = cap.body();
    EXPECT_NE(b.find("href=\"#150\">[150]</a></sup>"), std::string::npos);
    EXPECT_NE(b.find("<a name=\"100\">[100]</a> Notiz 100<br>\n"), std::string::npos);
    EXPECT_NE(b.find("<a name=\"150\">[150]</a> Notiz 150<br>\n</div>\n"), std::string::npos);
    // Nothing else in this document writes a line break, so the count is the number of listed
    // notes.
    EXPECT_EQ(count(b, "<br>\n"), 150u);
}

// The closing </li> is held back at ListItemEnd, since a list that follows belongs inside that
// item. Here "eins" stays open across the nested ul and ol and is closed by the outer ListEnd,
// while "zwei" and "drei" are closed by their own lists.
TEST_F(PrintDriver, BlocksListsAndTables) {
    prt.page_header(&page, MODE_PRINT);
    prt.HeadingBegin(2);
    prt.LineBegin();
    prt.Puts("Kopf");
    prt.LineEnd();
    prt.HeadingEnd(2);
    prt.ListBegin();
    prt.ListItemBegin();
    prt.Puts("eins");
    prt.ListItemEnd();
    prt.ListBegin();
    prt.ListItemBegin();
    prt.Puts("zwei");
    prt.ListItemEnd();
    prt.ListEnd();
    prt.NumListBegin();
    prt.ListItemBegin();
    prt.Puts("drei");
    prt.ListItemEnd();
    prt.NumListEnd();
    prt.ListEnd();
    prt.TableBegin(2);
    prt.TableHeadBegin();
    prt.TableCellBegin();
    prt.Puts("H");
    prt.TableCellEnd();
    // A number cell in the head row is written as td with the number class, not as th. The column
    // count given to TableBegin leaves no trace in the HTML.
    prt.TableNumberBegin();
    prt.Puts("1");
    prt.TableNumberEnd();
    prt.TableHeadEnd();
    prt.TableRowBegin();
    prt.TableCellBegin();
    prt.Puts("B");
    prt.TableCellEnd();
    prt.TableNumberBegin();
    prt.Puts("2");
    prt.TableNumberEnd();
    prt.TableRowEnd();
    prt.TableEnd();
    // The two ruler calls together give one hr element.
    prt.RulerBegin();
    prt.RulerEnd();
    prt.PreBegin();
    // LineEnd supplies the newline inside pre, and also the one before the closing tag of the
    // heading and the quote.
    prt.LineBegin();
    prt.Puts(" a<b");
    prt.LineEnd();
    prt.PreEnd();
    prt.BlockquoteBegin();
    prt.LineBegin();
    prt.ItalicBegin();
    prt.BoldBegin();
    prt.Puts("q");
    prt.BoldEnd();
    prt.ItalicEnd();
    prt.LineEnd();
    prt.BlockquoteEnd();
    prt.page_footer(&page, MODE_PRINT);
    EXPECT_EQ(body_only(cap.body()), "<h2>Kopf\n</h2>"
                                     // Nested lists go inside the item before them.
                                     "<ul>\n<li><span class=\"list_item\">eins</span>"
                                     "<ul>\n<li><span class=\"list_item\">zwei</span></li>\n</ul>\n"
                                     "<ol>\n<li><span class=\"list_item\">drei</span></li>\n</ol>\n"
                                     "</li>\n</ul>\n"
                                     "<table><tbody>\n"
                                     "<tr><th>H</th><td class=\"number\">1</td></tr>"
                                     "<tr><td>B</td><td class=\"number\">2</td></tr>"
                                     "</tbody></table>\n"
                                     "<hr noshade size=\"1\" color=\"#8CACBB\">\n"
                                     "<pre>\n a&lt;b\n</pre>\n"
                                     "<blockquote>\n<i><b>q</b></i>\n</blockquote>\n");
}

// The parser toggles emphasis without regard to nesting, and opens two list
// levels at once; the written HTML nests all the same.
TEST_F(PrintDriver, OverlappingEmphasisAndSkippedListLevelsNest) {
    prt.page_header(&page, MODE_PRINT);
    prt.ItalicBegin();
    prt.Puts("a");
    prt.BoldBegin();
    prt.Puts("b");
    // Bold was opened inside italic, so it has to be closed before </i> and opened again behind
    // it. That turns the calls into <i>a<b>b</b></i><b>c</b>.
    prt.ItalicEnd();
    prt.Puts("c");
    prt.BoldEnd();
    prt.ListBegin();
    // A list directly inside a list is not valid HTML, so the driver puts in an <li> of its own.
    // It has no list_item span, because no ListItemBegin asked for it, and it is closed after
    // </ol>.
    prt.NumListBegin();
    prt.ListItemBegin();
    prt.Puts("x");
    prt.ListItemEnd();
    prt.ListItemBegin();
    prt.Puts("y");
    prt.ListItemEnd();
    prt.NumListEnd();
    prt.ListEnd();
    prt.page_footer(&page, MODE_PRINT);
    EXPECT_EQ(body_only(cap.body()), "<i>a<b>b</b></i><b>c</b>"
                                     "<ul>\n<li><ol>\n"
                                     "<li><span class=\"list_item\">x</span></li>\n"
                                     "<li><span class=\"list_item\">y</span></li>\n"
                                     "</ol>\n</li>\n</ul>\n");
}

// The page index directive in a text line: its headings and lists begin
// inside a paragraph, which HTML does not allow; the <p> is closed first.
TEST_F(PrintDriver, BlocksInsideAParagraphCloseItFirst) {
    prt.page_header(&page, MODE_PRINT);
    prt.ParaBegin();
    prt.LineBegin();
    prt.Puts("Index:");
    // A paragraph inside a paragraph: the first is closed, the second opened. The heading then
    // closes that one as well, which leaves the empty <p></p> in the expected text.
    prt.ParaBegin();
    prt.HeadingBegin(1);
    prt.Putc('A');
    prt.HeadingEnd(1);
    // The paragraph was already closed by the heading, so this call writes nothing. The ParaEnd
    // calls after the list and after the line do nothing for the same reason.
    prt.ParaEnd();
    prt.ParaBegin();
    prt.ListBegin();
    prt.ListItemBegin();
    prt.Puts("a");
    prt.ListItemEnd();
    prt.ListEnd();
    prt.ParaEnd();
    // This line was begun before the inner blocks; its end still writes a newline, the blank line
    // behind </ul>.
    prt.LineEnd();
    prt.ParaEnd();
    prt.ParaBegin();
    prt.Puts("b");
    prt.ParaEnd();
    prt.page_footer(&page, MODE_PRINT);
    EXPECT_EQ(body_only(cap.body()),
              "<p>\nIndex:</p>\n<p>\n</p>\n<h1>A</h1>"
              "<p>\n</p>\n<ul>\n<li><span class=\"list_item\">a</span></li>\n"
              "</ul>\n\n"
              "<p>\nb</p>\n");
}

TEST_F(PrintDriver, LeavesContentTypeAndSwitchesToUtf8) {
    prt.page_header(&page, MODE_PRINT);
    // The Latin-1 letter goes in as one byte and must come out as the two UTF-8 bytes c3 a4, in
    // step with the charset in the page head.
    prt.Puts("\xe4");
    prt.page_footer(&page, MODE_PRINT);
    std::string all = cap.take();
    EXPECT_NE(all.find("text/html"), std::string::npos);
    EXPECT_NE(all.find("\xc3\xa4"), std::string::npos);
    EXPECT_EQ(all.find("text/rtf"), std::string::npos);
}

} // namespace
