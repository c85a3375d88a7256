// The screen HTML driver through the real response path: the bytes a
// rendered page sends, read back from the captured connection.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <regex>
#include <string>

#include "base/misc.h"
#include "base/types.h"
#include "http/var.h"
#include "output/out-common.h"
#include "output/out-htm.h"
#include "store/page.h"
#include "unit/markup_fixture.h"

namespace {

// Everything sent before the title line, the same in normal, edit and source mode. It stops there
// so that a test can append its own title and body tag.
const char HEAD[] = "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
                    "<html>\n\n<head>\n"
                    "  <link rel=\"stylesheet\" type=\"text/css\" href=\"/Files/twhtml.css\">\n"
                    "  <!--[if gte IE 5]>\n"
                    "  <link rel=\"stylesheet\" type=\"text/css\" href=\"/Files/twhtml_ie.css\">\n"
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
                    "  <meta name=\"generator\" content=\"TarnWell\">\n";

// The body tag whose double-click (outside a selected word, a link or a
// field) opens the editor.
std::string dblclick_body(const std::string &name) {
    return "<body ondblclick=\"if (!String(window.getSelection()).trim() && "
           "!event.target.closest('a, input, textarea, select, label, div.bar')) "
           "document.location.href='/Edit/" +
           name + "'; \">\n\n";
}

// After the bar: the header division of a page without kind icon and
// topic, an empty middle division and the footer up to its text.
std::string frame(const std::string &name, const std::string &title) {
    // The title appears three times: in the status line script, in the link's tooltip and as its
    // text. It goes in unescaped, so only plain titles fit here. The result stops inside the open
    // italics; append the footer text and then END.
    return "<div class=\"text\">\n<div class=\"header\">\n"
           "<script type=\"text/javascript\">\n<!--\nwindow.status = \"" +
           title + "\"\n//-->\n</script>\n<a href=\"/Reverse/" + name +
           "\" title=\"Zeige Verweise auf '" + title + "'\">" + title +
           "</a>\n</div>\n\n<div class=\"middle\">\n</div>\n<div class=\"footer\">\n<i>";
}
// Closes what frame left open: the italics, the footer and the text division. It fits only pages
// without the attachments block, which stands between the footer and the end.
const char END[] = "</i>\n</div>\n</div>\n</body></html>\n";

// Each test renders into the captured connection of w and checks the bytes. Members are built
// before SetUp runs, so the wiki and the server record are in place when SetUp picks the driver
// and sets the start time, from which the footer counts its milliseconds.
class HtmlDriver : public testing::Test {
  protected:
    void SetUp() override {
        html_reset();
        out = &htm;
        server->request.starttime = get_time();
    }
    void TearDown() override { html_reset(); }

    // The body sent, with the menu bar (tested on its own) cut to "[bar]"
    // and the elapsed milliseconds to "N ms".
    std::string page_html() {
        // The first closing form tag is the bar's, since the bar comes before the page content.
        // The upload and rename forms begin with a class attribute, so they do not match the
        // opening. The 8 is the length of the closing tag with its line feed. A body without a bar
        // is left whole.
        std::string b = w.cap.body();
        size_t from = b.find("<form method=");
        size_t to = b.find("</form>\n");
        if (from != std::string::npos && to != std::string::npos)
            b.replace(from, to + 8 - from, "[bar]");
        return std::regex_replace(b, std::regex(", [0-9]+ ms"), ", N ms");
    }

    // The owner is the logged-in user, so he may change the page, and the topic names a page the
    // fixture has, so the topic line appears. The fixed time keeps the footer's date from changing
    // between runs.
    Page *some_page(const char *title = "Some Page") {
        Page *p = w.add("SomePage", title, PT_NORMAL, 0, "TestUser");
        p->topic = "StartPage";
        p->time = 1000000000;
        p->text = "Hallo\n";
        return p;
    }

    MarkupWiki w;
};

TEST_F(HtmlDriver, NormalPageHeaderAndFooter) {
    Page *p = some_page();
    do_page(p, MODE_NORMAL);
    // Compares the whole response byte for byte. The owner appears as Test User, the title of his
    // home page, not as the name TestUser. The date is taken from page_get_timestring, so its
    // format and time zone do not matter here.
    std::string expected =
        std::string(HEAD) +
        "  <title>Some Page</title>\n"
        "</head>\n\n\n" +
        dblclick_body("SomePage") +
        "[bar]"
        "<div class=\"text\">\n<div class=\"header\">\n"
        "<script type=\"text/javascript\">\n<!--\nwindow.status = \"Some Page\"\n//-->\n"
        "</script>\n"
        "<a href=\"/Reverse/SomePage\" title=\"Zeige Verweise auf 'Some Page'\">Some Page</a>\n"
        "<span class=\"topic\">  /  <a href=\"/Wiki/StartPage\" title=\"Thema\">Start "
        "Page</a></span>"
        "</div>\n\n<div class=\"middle\">\n"
        "<p>\nHallo\n</p>\n"
        "</div>\n<div class=\"footer\">\n<i>Test User, " +
        page_get_timestring(p) + ", N ms</i>\n</div>\n" +
        // A page the user may change offers to attach files and to rename it.
        "<div class=\"attachments\">\n<h3>Anh\xC3\xA4nge</h3>\n"
        "<form class=\"upload\" method=\"post\" enctype=\"multipart/form-data\" "
        "accept-charset=\"UTF-8\" action=\"/Upload/SomePage\">\n"
        "<input type=\"file\" name=\"file\" title=\"Datei anh\xC3\xA4ngen\">\n"
        "<input type=\"submit\" value=\"Hochladen\">\n</form>\n"
        "<form class=\"rename\" method=\"post\" accept-charset=\"UTF-8\" "
        "action=\"/Rename/SomePage\">\nNeuer Seitenname: <input type=\"text\" name=\"newname\" "
        "size=\"30\" title=\"Ein WikiWort, etwa NeueSeite\">\n"
        "<input type=\"submit\" value=\"Umbenennen\">\n</form>\n</div>\n"
        "</div>\n</body></html>\n";
    EXPECT_EQ(expected, page_html());
}

TEST_F(HtmlDriver, FooterNamesTheEditorAndKindIcon) {
    Page *p = w.add("TeamPage", "Team Page", PT_GROUP, 0, "TestUser");
    p->text = "";
    p->editor = "OtherUser";
    // The lock ends 600 seconds after edittime, so the editor's name alone would not bring up the
    // notice; the time must be recent too.
    p->edittime = time(nullptr);
    do_page(p, MODE_HTML);
    std::string b = page_html();
    EXPECT_NE(b.find("</script>\n<img title=\"Grouppage\" alt=\"Grouppage\" "
                     "src=\"/Images/people.png\">\n<a href=\"/Reverse/TeamPage\""),
              std::string::npos);
    EXPECT_NE(b.find(", N ms, <b>wird gerade editiert von OtherUser</b></i>\n"), std::string::npos);
    // A topic naming no page shows no topic line.
    EXPECT_EQ(b.find("class=\"topic\""), std::string::npos);
}

TEST_F(HtmlDriver, EditAndSourceModes) {
    // In both modes the footer takes the page name from this request variable, while title and
    // header come from the page given to do_page. The differing names, SomePage against EditPage
    // and SourcePage, show which source each place uses.
    var_set(server->variables, "page", "SomePage");
    some_page();
    Page *edit = w.add("EditPage", "Edit Page", PT_NORMAL, 0, nullptr);
    edit->text = "";
    do_page(edit, MODE_EDIT);
    std::string b = page_html();
    EXPECT_NE(b.find("</head>\n\n\n<body style=\"background-color:#eeeeee;\">\n\n[bar]"),
              std::string::npos);
    // A double click in the edit form would load the editor again and drop what was typed, so this
    // mode's body tag has no handler.
    EXPECT_EQ(b.find("ondblclick"), std::string::npos);
    EXPECT_NE(b.find("<div class=\"middle\">\n</div>\n<div class=\"footer\">\n"
                     "<i><b>Sie bearbeiten die Wiki-Seite 'SomePage'</b></i>\n</div>\n</div>\n"
                     "</body></html>\n"),
              std::string::npos);
    EXPECT_EQ(b.find(" ms"), std::string::npos);
    // The searches above point at the part that broke; this compares everything, and so also shows
    // that no attachments block follows the footer.
    EXPECT_EQ(std::string(HEAD) + "  <title>Edit Page</title>\n</head>\n\n\n" +
                  "<body style=\"background-color:#eeeeee;\">\n\n[bar]" +
                  frame("EditPage", "Edit Page") +
                  "<b>Sie bearbeiten die Wiki-Seite 'SomePage'</b>" + END,
              b);

    Page *source = w.add("SourcePage", "Source Page", PT_NORMAL, 0, nullptr);
    source->text = "";
    do_page(source, MODE_ASCII);
    b = page_html();
    EXPECT_NE(b.find("</head>\n\n\n" + dblclick_body("SourcePage") +
                     "<body style=\"background-color:#eeeeee;\">\n\n[bar]"),
              std::string::npos);
    EXPECT_NE(b.find("<i><b>Der Quelltext der Wiki-Seite 'SomePage'</b></i>\n"), std::string::npos);
    EXPECT_EQ(std::string(HEAD) + "  <title>Source Page</title>\n</head>\n\n\n" +
                  dblclick_body("SourcePage") +
                  "<body style=\"background-color:#eeeeee;\">\n\n[bar]" +
                  frame("SourcePage", "Source Page") +
                  "<b>Der Quelltext der Wiki-Seite 'SomePage'</b>" + END,
              b);
}

TEST_F(HtmlDriver, Footnotes) {
    // The written numbers 1, 7 and 3 are ignored: notes are numbered in order of appearance, so 7
    // becomes 2. The text goes escaped into the tooltip and again into the list, where the anchor
    // carries the number the link points to.
    w.render("a[1 one] b[7 say \"hi\"] c[3 three]\n", MODE_NORMAL);
    std::string b = page_html();
    EXPECT_NE(b.find("a<sup><a class=\"footnote\" title=\"one\" href=\"#1\">[1]</a></sup> b"
                     "<sup><a class=\"footnote\" title=\"say &quot;hi&quot;\" "
                     "href=\"#2\">[2]</a></sup> c"
                     "<sup><a class=\"footnote\" title=\"three\" href=\"#3\">[3]</a></sup>\n"),
              std::string::npos);
    EXPECT_NE(b.find("</p>\n<hr noshade size=\"1\" color=\"#8CACBB\">\n<div class=\"footnotes\">\n"
                     "<a name=\"1\">[1]</a> one<br>\n"
                     "<a name=\"2\">[2]</a> say &quot;hi&quot;<br>\n"
                     "<a name=\"3\">[3]</a> three<br>\n"
                     "</div>\n</div>\n<div class=\"footer\">"),
              std::string::npos);

    // The next document starts counting again, and one without notes has no list.
    w.render("plain\n", MODE_NORMAL);
    b = page_html();
    EXPECT_EQ(b.find("footnotes"), std::string::npos);
    EXPECT_EQ(b.find("<hr"), std::string::npos);
}

TEST_F(HtmlDriver, MoreThan99FootnotesAreAllListed) {
    // Each note is written with the number 1, yet they count up to 120. The closing tag right
    // behind note 120 shows that it ends the list.
    std::string text;
    for (int i = 1; i <= 120; ++i)
        text += "[1 note" + std::to_string(i) + "]";
    w.render(text + "\n", MODE_NORMAL);
    std::string b = page_html();
    EXPECT_NE(b.find("href=\"#120\">[120]</a>"), std::string::npos);
    EXPECT_NE(b.find("<a name=\"100\">[100]</a> note100<br>\n"), std::string::npos);
    EXPECT_NE(b.find("<a name=\"120\">[120]</a> note120<br>\n</div>\n"), std::string::npos);
}

TEST_F(HtmlDriver, ListsOpenWithLevel0AcrossDocuments) {
    // The second pass renders the same text again: a nesting level left over from the first
    // document would cost the outer list its level0 class. Within a document, the blank line ends
    // the first list, so d opens another at level 0, while the nested ordered list has no class.
    for (int doc = 0; doc < 2; ++doc) {
        w.render(" * a\n  1. b\n * c\n\n * d\n", MODE_NORMAL);
        std::string b = page_html();
        EXPECT_NE(b.find("<ul class=\"level0\">\n<li><span class=\"list_item\">a</span></li>\n"
                         "<ol>\n<li><span class=\"list_item\">b</span></li>\n</ol>\n"
                         "<li><span class=\"list_item\">c</span></li>\n</ul>\n\n"
                         "<ul class=\"level0\">\n<li><span class=\"list_item\">d</span></li>\n"
                         "</ul>\n"),
                  std::string::npos)
            << "document " << doc;
    }
}

TEST_F(HtmlDriver, TablesWithHeaderRowsAndNumberCells) {
    // The doubled bar makes a header row, but only Name becomes a header cell: a cell holding a
    // number stays a data cell with class number even there. A comma, as in 3,5, may be part of a
    // number.
    w.render("||Name|12|\n|a|3,5|\n", MODE_NORMAL);
    EXPECT_NE(page_html().find("<table><tbody>\n"
                               "<tr>\n<th>Name</th>\n<td class=\"number\">12</td>\n</tr>\n"
                               "<tr>\n<td>a</td>\n<td class=\"number\">3,5</td>\n</tr>\n"
                               "</tbody></table>\n"),
              std::string::npos);
}

TEST_F(HtmlDriver, InlineFragments) {
    // A page link depends on the page list: known pages show their title and a tooltip for their
    // type, while NeuePage, which does not exist, keeps its raw name and gets class createpage.
    // The logo becomes an image because the fixture wrote logo.png into the image directory. A
    // bracketed address without text gets an icon for its scheme; with text, the text is linked,
    // and https adds a second link for a new window while ftp does not.
    struct Case {
        const char *text;
        const char *html;
    } cases[] = {
        {"StartPage", "<a class=\"gotopage\" title=\"Interner Link\" href=\"/Wiki/StartPage\">"
                      "Start Page</a>"},
        {"TestUser",
         "<a class=\"gotopage\" title=\"Homepage\" href=\"/Wiki/TestUser\">Test User</a>"},
        {"TeamGroup", "<a class=\"gotopage\" title=\"Gruppe\" href=\"/Wiki/TeamGroup\">Team</a>"},
        {"KategorieWiki", "<a class=\"gotopage\" title=\"Kategorie - Aktiviere Filter!\" "
                          "href=\"/Wiki/KategorieWiki\">Kategorie Wiki</a>"},
        {"NeuePage", "<a class=\"createpage\" title=\"Erzeuge neue Seite...\" "
                     "href=\"/Wiki/NeuePage\">NeuePage</a>"},
        {"''i'' '''b'''", "<i>i</i> <b>b</b>"},
        {"= T", "<h3>T\n</h3>"},
        {"[logo]", "<img src=\"/Images/logo.png\" title=\"[logo]\" alt=\"logo\" >"},
        {"mailto:me@x.org", "<a href=\"mailto:me@x.org\">me@x.org</a>"},
        {"http://x.org/?a=1&b=50%", "<a href=\"http://x.org/?a=1&amp;b=50&#x25;\">"
                                    "http://x.org/?a=1&amp;b=50&#x25;</a>"},
        {"[mailto:me@x.org]", "<a title=\"mailto:me@x.org\" href=\"mailto:me@x.org\">"
                              "<img src=\"/Images/mail.png\" alt=\"mail\" ></a>"},
        {"[news:de.test]", "<a title=\"news:de.test\" href=\"news:de.test\">"
                           "<img src=\"/Images/news.png\" alt=\"news\" ></a>"},
        {"[http://x.org]", "<a title=\"http://x.org\" href=\"http://x.org\">"
                           "<img src=\"/Images/net.png\" alt=\"net\" ></a>"},
        {"[https://x.org]", "<a title=\"https://x.org\" href=\"https://x.org\">"
                            "<img src=\"/Images/clip.png\" alt=\"clip\" ></a>"},
        {"[https://x.org Die <Seite>]",
         "<a href=\"https://x.org\" title=\"https://x.org\" class=\"gotopage\">Die &lt;Seite&gt;"
         "</a><a href=\"https://x.org\" target=\"_blank\"><img title=\"In neuem "
         "Browserfenster...\" alt=\"extern\" src=\"/Files/extern.png\"></a>"},
        {"[ftp://x.org Datei]",
         "<a href=\"ftp://x.org\" title=\"ftp://x.org\" class=\"gotopage\">Datei</a>\n"},
        {"----", "<hr noshade size=\"1\" color=\"#8CACBB\">\n</div>"},
        {"> q", "<blockquote>\n<i>q</i>\n</blockquote>\n"},
        {"  pre", "<pre>\n pre\n</pre>\n"},
    };
    for (const Case &c : cases) {
        w.render(std::string(c.text) + "\n", MODE_NORMAL);
        EXPECT_NE(page_html().find(c.html), std::string::npos) << c.text;
    }
}

// Values the Parts insert unchanged are escaped; the status line gets a
// JavaScript literal that cannot close its script element.
TEST_F(HtmlDriver, HostileTitleIsEscaped) {
    // If the title went in unchanged, the leading quote and bracket would end an attribute and its
    // tag, and the rest would become a script element.
    const char *hostile = "\"><script>alert(1)</script>";
    Page *p = some_page(hostile);
    // The topic line and the footer show titles of other pages, the topic's and the owner's, so
    // both of these carry markup as well.
    w.add("StartPage", "", PT_NORMAL, 0, nullptr)->title = "</a><script>x()</script>";
    Page *owner = pagelist_find_page("TestUser");
    owner->title = "<b>Boss</b>";
    p->text = "SomePage [1 <script>] [http://x.org/\"> t<i>]\n";
    do_page(p, MODE_NORMAL);
    // Takes the raw body instead of page_html, so that the menu bar is searched too.
    std::string b = w.cap.body();
    EXPECT_EQ(b.find("<script>alert"), std::string::npos);
    EXPECT_EQ(b.find("<script>x"), std::string::npos);
    EXPECT_EQ(b.find("<b>Boss"), std::string::npos);
    EXPECT_EQ(b.find("<script>]"), std::string::npos);
    EXPECT_NE(b.find("<title>&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;</title>"),
              std::string::npos);
    // Browsers do not decode HTML entities inside a script element, so the same title needs other
    // escapes here than in the title line: a backslash before the quote and \x3E or \x3C for the
    // brackets.
    EXPECT_NE(b.find("window.status = \"\\\"\\x3E\\x3Cscript\\x3Ealert(1)\\x3C/script\\x3E\"\n"),
              std::string::npos);
    EXPECT_NE(b.find("title=\"Zeige Verweise auf '&quot;&gt;&lt;script&gt;"), std::string::npos);
    EXPECT_NE(b.find("title=\"Thema\">&lt;/a&gt;&lt;script&gt;x()&lt;/script&gt;</a>"),
              std::string::npos);
    EXPECT_NE(b.find("<i>&lt;b&gt;Boss&lt;/b&gt;, "), std::string::npos);
    // Only the page's own script element is in the page.
    EXPECT_EQ(b.find("</script>"), b.rfind("</script>"));
}

TEST(HtmlScript, JavaScriptLiteral) {
    // The literal is split because e is a hex digit and would otherwise join the \xdf escape.
    // Bytes above 0x7F and the percent sign pass unchanged, although link text in the page writes
    // the percent sign as an entity.
    EXPECT_EQ("Gro\xdf"
              "e Seite 50%",
              html_js_string("Gro\xdf"
                             "e Seite 50%"));
    // The backslash is doubled, and the line feed, which may not stand raw in a quoted JavaScript
    // string, becomes \x0A. The slash can stay once the brackets around it are escaped.
    EXPECT_EQ("a\\\\b\\\"c\\x3C/script\\x3E\\x0A", html_js_string("a\\b\"c</script>\n"));
}

// The footer's milliseconds across the wrap of the 32-bit clock.
TEST(HtmlFooter, ElapsedAcrossClockWrap) {
    // From INT_MAX - 1 it is one step to INT_MAX, one to INT_MIN and three more to INT_MIN + 3,
    // which makes 5. A plain int subtraction would overflow, which is undefined, so the difference
    // has to be taken modulo 2^32.
    EXPECT_EQ(5, html_elapsed(INT_MAX - 1, INT_MIN + 3));
    EXPECT_EQ(7, html_elapsed(-10, -3));
    EXPECT_EQ(0, html_elapsed(42, 42));
}

TEST(HtmlTable, NoSlotIsNull) {
    // Reads the driver as an array of function pointers, which works only while the struct holds
    // nothing else and OUTPUT_SLOTS is not above their number. A null slot would otherwise show
    // only when a page uses that element and the call through it crashes.
    auto slots = reinterpret_cast<void (*const *)()>(&htm);
    for (int i = 0; i < OUTPUT_SLOTS; ++i)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

} // namespace
