// The menu bar as sent: icons by mode, write permission and RCS, the
// category filter, the search field and the user part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "base/types.h"
#include "base/var.h"
#include "history/rcs.h"
#include "output/menu.h"
#include "unit/markup_fixture.h"

namespace {

// Renders the menu bar into a captured response and compares the markup as text, once in full and
// otherwise by fragments. The fixture builds two pages with different write access. Page, mode,
// RCS state and server variables all have to be in place before bar() is called, because the
// markup is produced during that call. RCS state lives outside the fixture object, so SetUp resets
// it for each test. SEP is the spacer between icon groups, and fragments that include it also pin
// what stands next to what.
const char SEP[] = "<img src=\"/Files/tab.png\" alt=\"\">";

// Probes RCS with the programs hidden or found on PATH.
void set_rcs(bool found) {
    // Copied into a string because the pointer from getenv may no longer be valid after setenv. An
    // unset PATH comes back as an empty one.
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    if (!found) setenv("PATH", "/nonexistent", 1);
    // The probe has to run while the changed PATH is in force. Its result outlasts the restore
    // below, and rcs_available() reports it later.
    rcs_init();
    setenv("PATH", path.c_str(), 1);
}

class MenuBar : public testing::Test {
  protected:
    void SetUp() override {
        // Hides RCS first, so that the expected markup has no history link whether or not the
        // machine has the programs.
        set_rcs(false);
        w.add("SomePage", "Some Page", PT_NORMAL, 0, "TestUser");
        // Private and owned by someone other than the logged-in TestUser, so this page gets no
        // edit link.
        w.add("PrivatePage", "Private Page", PT_NORMAL, PF_PRIVATE, "OtherUser");
    }
    // Callers rely on getting only the latest bar: the mode table expects links to be absent that
    // an earlier row had.
    std::string bar(const char *name, int mode) {
        menu_write_bar(name, mode);
        return w.cap.body();
    }
    // Plain substring search: quotes and line breaks must match exactly, while the position in the
    // bar is not checked.
    static bool has(const std::string &b, const std::string &s) {
        return b.find(s) != std::string::npos;
    }
    // GoogleTest creates a new fixture object for each test, so variables and titles changed
    // through it start afresh.
    MarkupWiki w;
};

TEST_F(MenuBar, NormalModeWholeBar) {
    // Starts as a std::string so that the SEP pieces can be joined with +, which two plain
    // literals do not allow.
    std::string expected =
        std::string("<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Search/Result\">\n"
                    "<div class=\"bar\">\n"
                    "<a href=\"/Wiki/StartPage\" title=\"Wiki Home\" accesskey=\"z\"><img "
                    "src=\"/Files/home.png\" "
                    "alt=\"Wiki Home\"></a>\n") +
        SEP +
        "<a href=\"/Edit/SomePage\" rel=\"nofollow\" title=\"Edit\" accesskey=\"e\"><img "
        "src=\"/Files/edit.png\" "
        "alt=\"Edit\"></a>\n"
        "<a href=\"/Text/SomePage\" title=\"Wiki-Source\" type=\"text/plain\" accesskey=\"q\"><img "
        "src=\"/Files/txt-file.png\" alt=\"Text\"></a>\n" +
        SEP +
        "<a href=\"/Wiki/IndexPage\" title=\"Index\" accesskey=\"i\"><img src=\"/Files/index.png\" "
        "alt=\"Index\"></a>\n"
        "<a href=\"/Wiki/ChangesPage\" title=\"\xC3\x84nderungen\" accesskey=\"r\"><img "
        "src=\"/Files/changes.png\" alt=\"Changes\"></a>\n" +
        SEP +
        "<a href=\"/Wiki/InfoPage\" title=\"Wiki-Status\"><img src=\"/Files/info.png\" "
        "alt=\"Info\"></a>\n"
        "<a href=\"/Wiki/HelpPage\" title=\"Hilfe\" target=\"_blank\"><img "
        "src=\"/Files/help.png\" alt=\"Help\"></a>\n" +
        SEP +
        "<a href=\"/Print/SomePage\" title=\"Drucken\" type=\"text/html\" "
        "target=\"_blank\" accesskey=\"d\"><img src=\"/Files/print.png\" alt=\"Print\"></a>\n"
        "<a href=\"/Richtext/SomePage.rtf\" title=\"Richtext\" type=\"text/rtf\" "
        "target=\"_blank\"><img src=\"/Files/rtf-file.png\" alt=\"Richtext\"></a>\n" +
        SEP +
        "<input type=\"hidden\" name=\"category\" value=\"\">\n"
        "<a href=\"/Wiki/CategoryPage\" title=\"Kein Filter aktiv!\"><img "
        "src=\"/Files/filter_on.png\" alt=\"Filter\"></a>\n"
        "<input type=\"text\" size=\"30\" name=\"tarnwell-search\" value=\"\" title=\"Geben "
        "Sie hier den Suchbegriff ein!\" alt=\"search\" aria-label=\"Suchbegriff\" "
        "accesskey=\"f\">\n"
        "<input class=\"bar\" title=\"Titelsuche\" type=\"submit\" name=\"titlesearch\" "
        "value=\" Titel \" >\n"
        "<input class=\"bar\" title=\"Volltextsuche\" type=\"submit\" name=\"fullsearch\" "
        "value=\" Voll \" >\n" +
        SEP + "<a href=\"/Wiki/TestUser\" title=\"Homepage von Test User\">Test User</a>" + SEP +
        "<button type=\"submit\" form=\"logoff\" class=\"logoff\" title=\"Logoff\"><img "
        "src=\"/Files/logoff.png\" alt=\"Logoff\"></button>\n"
        "</div>\n</form>\n"
        "<form id=\"logoff\" method=\"post\" accept-charset=\"UTF-8\" "
        "action=\"/Wiki/StartPage\">\n<input type=\"hidden\" name=\"logoff\" value=\"yes\">\n"
        "<input type=\"hidden\" name=\"formtoken\" value=\"[token]\">\n</form>\n";
    // The token is made from the secret of the run.
    EXPECT_EQ(expected,
              std::regex_replace(bar("SomePage", MODE_NORMAL), std::regex("value=\"[0-9a-f]{32}\""),
                                 "value=\"[token]\""));
}

TEST_F(MenuBar, IconsByModeWritabilityAndRcs) {
    // These prefixes stop before the page name, so a link to whatever page counts, and a false
    // entry means that no such link exists at all.
    const std::string edit = "<a href=\"/Edit/";
    const std::string text = "<a href=\"/Text/";
    const std::string hist = "<a href=\"/History/";
    const std::string print = "<a href=\"/Print/";
    const std::string rtf = "<a href=\"/Richtext/";
    struct Case {
        const char *name;
        int mode;
        bool rcs;
        // One print flag covers both the print and the Richtext link, which come and go together.
        // NoSuchPage shows that a missing page gets no edit link but keeps its text and print
        // links.
        bool edit, text, hist, print;
    } cases[] = {
        {"SomePage", MODE_EDIT, false, false, true, false, false},
        {"SomePage", MODE_ASCII, false, true, false, false, true},
        {"SomePage", MODE_REVERSE, true, true, true, true, true},
        {"PrivatePage", MODE_NORMAL, false, false, true, false, true},
        {"NoSuchPage", MODE_NORMAL, false, false, true, false, true},
        {"SomePage", MODE_EDIT, true, false, true, true, false},
    };
    for (const Case &c : cases) {
        set_rcs(c.rcs);
        // Asked after the probe with the real PATH. GTEST_SKIP returns from the whole test, not
        // just from this row.
        if (c.rcs && !rcs_available()) GTEST_SKIP() << "RCS programs not installed";
        std::string b = bar(c.name, c.mode);
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        EXPECT_EQ(c.edit, has(b, edit));
        EXPECT_EQ(c.text, has(b, text));
        // Checked with the page name and all attributes, unlike the other links, because the
        // whole-bar test runs without RCS and never shows this one.
        EXPECT_EQ(c.hist, has(b, hist + c.name +
                                     "\" title=\"Page-History\" accesskey=\"h\"><img "
                                     "src=\"/Files/version.png\" alt=\"History\"></a>\n"));
        EXPECT_EQ(c.print, has(b, print));
        EXPECT_EQ(c.print, has(b, rtf));
        // Home, index, changes, info, help, filter, search and user in every mode.
        for (const char *always :
             {"/Wiki/StartPage\" title=\"Wiki Home\"", "/Wiki/IndexPage", "/Wiki/ChangesPage",
              "/Wiki/InfoPage", "/Wiki/HelpPage", "name=\"category\"", "name=\"fullsearch\"",
              "form=\"logoff\"", "name=\"formtoken\""})
            EXPECT_TRUE(has(b, always)) << always;
    }
}

TEST_F(MenuBar, CategoryFilterAndSearchText) {
    // The plus sign must come out unchanged in both the hidden field and the link title.
    var_set(w.cap.srv()->variables, "tarnwell-category", "Projekt+Intern");
    var_set(w.cap.srv()->variables, "tarnwell-search", "a\"<b>&");
    std::string b = bar("SomePage", MODE_NORMAL);
    EXPECT_TRUE(has(b, std::string(SEP) +
                           "<input type=\"hidden\" name=\"category\" value=\"Projekt+Intern\">\n"
                           "<a href=\"/Wiki/CategoryPage\" title=\"Projekt+Intern\"><img "
                           "src=\"/Files/filter_add.png\" alt=\"Filter\"></a>\n"
                           "<a href=\"/FilterOff/SomePage\" title=\"Filter Aus\"><img "
                           "src=\"/Files/filter_off.png\" alt=\"Filter aus\"></a>\n"
                           "<input type=\"text\""));
    // Each special character is escaped once: a"<b>& becomes a&quot;&lt;b&gt;&amp;, so the quote
    // cannot end the value attribute.
    EXPECT_TRUE(has(b, "name=\"tarnwell-search\" value=\"a&quot;&lt;b&gt;&amp;\" title="));
    // Despite its name, filter_on.png is the icon shown while no filter is set.
    EXPECT_FALSE(has(b, "filter_on.png"));
}

TEST_F(MenuBar, UserWithoutHomePageAndHostileTitles) {
    // No page has this name, so the link keeps the login name in its address, but the title after
    // "Homepage von" and the link text stay empty.
    var_set(w.cap.srv()->variables, "tarnwell-user", "NobodyHere");
    std::string b = bar("SomePage", MODE_NORMAL);
    EXPECT_TRUE(
        has(b, "<a href=\"/Wiki/NobodyHere\" title=\"Homepage von \"></a>" + std::string(SEP)));

    var_set(w.cap.srv()->variables, "tarnwell-user", "TestUser");
    // Set directly on the record, which bypasses the saving code, so the escaping has to happen
    // when the bar is written.
    pagelist_find_page("TestUser")->title = "\"><script>x()</script>";
    b = bar("SomePage", MODE_NORMAL);
    // Leaves out the closing bracket so that a script tag with attributes would be caught too.
    EXPECT_FALSE(has(b, "<script"));
    // The title is used twice, as attribute and as link text, and both must be escaped.
    EXPECT_TRUE(has(b, "title=\"Homepage von &quot;&gt;&lt;script&gt;x()&lt;/script&gt;\">"
                       "&quot;&gt;&lt;script&gt;x()&lt;/script&gt;</a>"));
}

} // namespace
