// Directives and list queries over a small wiki loaded from a temp page
// directory, compared as operation streams of the recording driver.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "markup/directives.h"
#include "store_env.h"
#include "support/recorder.h"

namespace {

// Page times are given as offsets from this fixed moment, so which page is newer is set by the
// test and not by the clock.
constexpr long T0 = 1700000000;
constexpr long DAY = 86400;

// The calls have an order: page() writes the files, load() reads them, as() picks the user and
// starts a response, and then run() gives the operations of one directive. ts(), ds() and link()
// build expected text; the first two look the page up, so they need load() to have run.
class Directives : public StoreEnv {
  protected:
    // A page is two files, the text and its metadata. The default text "x" is for pages whose
    // content plays no part in the test.
    void page(const std::string &name, const std::string &meta, const std::string &text = "x") {
        put(name + ".wik", text);
        put(name + ".met", meta);
    }
    // The extra text goes in before the time line and must be whole lines ending in a newline, or
    // the time would run into it. meta("Apfel", "HansMeier", T0 + 2) gives "title: Apfel", "owner:
    // HansMeier" and "time: 1700000002".
    std::string meta(const char *title, const char *owner, long time, const char *extra = "") {
        return std::string("title: ") + title + "\nowner: " + owner + "\n" + extra +
               "time: " + std::to_string(time) + "\n";
    }
    // The operation stream of one directive or query.
    std::string run(const char *name, const char *value = nullptr) {
        RecorderScope scope;
        // An EXPECT and not an ASSERT, since a fatal assertion can't be used in a function that
        // returns a value. A refused name therefore fails here and still returns what was
        // recorded.
        EXPECT_TRUE(do_directive(name, value)) << name;
        return recorder_text();
    }
    // The date text comes from the page code itself, so expectations hold whatever its format and
    // time zone are.
    std::string ts(const char *name) { return page_get_timestring(find(name)); }
    std::string ds(const char *name) { return page_get_datestring(find(name)); }
    static std::string link(const char *name, const char *title, const char *type = "PT_NORMAL") {
        return std::string("InternalLink(") + name + ", " + title + ", " + type + ")\n";
    }
};

// The titles "Apfel" and "apple" must share the heading A, so the case of the initial doesn't
// matter. The hidden page of HansMeier would be the one entry under G; as the whole stream is
// compared, a leftover empty G section fails too.
TEST_F(Directives, IndexGroupsByInitialLetterAndHidesWhatTheUserMayNotSee) {
    page("WikiAdmin", meta("Wiki Admin", "WikiAdmin", T0, "pagetype: homepage\n"));
    page("AppleTree", meta("apple", "WikiAdmin", T0 + 1));
    page("ApfelBaum", meta("Apfel", "HansMeier", T0 + 2));
    page("BirnePage", meta("Birne", "WikiAdmin", T0 + 3));
    page("HansMeier", meta("Hans Meier", "HansMeier", T0 + 4, "pagetype: homepage\n"));
    page("GeheimPage", meta("Geheim", "HansMeier", T0 + 5, "hidden: yes\n"));
    load();
    as("WikiAdmin");

    // The owner is expected by the title of the owner's page, "Hans Meier", and not by its page
    // name. Home pages are passed with PT_USER.
    auto item = [&](const char *name, const char *title, const char *owner,
                    const char *type = "PT_NORMAL") {
        return "ListItemBegin()\nLineBegin()\n" + link(name, title, type) + "Puts(   -   " +
               ts(name) + ", " + owner + ")\nLineEnd()\nListItemEnd()\n";
    };
    // The heading has a paragraph of its own, and a second one is opened for the list. That one
    // stays open here and is ended by the text in close, so a head without a close would be
    // unbalanced.
    auto head = [](char c) {
        return std::string("ParaBegin()\nHeadingBegin(1)\nPutc(") + c +
               ")\nHeadingEnd(1)\nParaEnd()\nParaBegin()\nListBegin()\n";
    };
    const std::string close = "ListEnd()\nParaEnd()\n";
    EXPECT_EQ(run("PageIndex"),
              head('A') + item("ApfelBaum", "Apfel", "Hans Meier") +
                  item("AppleTree", "apple", "Wiki Admin") + close + head('B') +
                  item("BirnePage", "Birne", "Wiki Admin") + close + head('H') +
                  item("HansMeier", "Hans Meier", "Hans Meier", "PT_USER") + close + head('W') +
                  item("WikiAdmin", "Wiki Admin", "Wiki Admin", "PT_USER") + close);
}

TEST_F(Directives, RecentChangesShowsTwentyDaysAndHiddenPagesOnlyToTheirOwner) {
    // 25 days with one change each; the newest day also has a hidden page of
    // HansMeier in a group WikiAdmin belongs to, and a hidden page of WikiAdmin.
    page("WikiAdmin", meta("Wiki Admin", "WikiAdmin", T0 - 100 * DAY, "pagetype: homepage\n"));
    // The text of a group page names its members, which is what makes WikiAdmin a member of
    // TeamGroup.
    page("TeamGroup",
         meta("Team", "HansMeier", T0 - 100 * DAY, "pagetype: grouppage\nprivate: no\n"),
         "WikiAdmin");
    // The letter tells the age: TagPageA is from T0, TagPageT (i = 19) is in the twentieth day and
    // TagPageU (i = 20) in the first day that must be missing.
    for (int i = 0; i < 25; i++) {
        std::string name = "TagPage" + std::string(1, static_cast<char>('A' + i));
        page(name, meta(name.c_str(), "HansMeier", T0 - i * DAY));
    }
    page("TheirSecret",
         meta("Their Secret", "HansMeier", T0 + 60, "group: TeamGroup\nhidden: yes\n"));
    // This page is 30 seconds newer than TagPageA, so it comes first in the section of the newest
    // day.
    page("MySecret", meta("My Secret", "WikiAdmin", T0 + 30, "hidden: yes\n"));
    load();
    as("WikiAdmin");
    // Without this check the missing link below could just mean that the user may not see the
    // page. It shows that RecentChanges is stricter: group membership is not enough there, the
    // user must own the hidden page.
    ASSERT_TRUE(page_is_seen(find("TheirSecret"))); // a member sees it elsewhere

    std::string r = run("RecentChanges");
    EXPECT_EQ(r.find("TheirSecret"), std::string::npos);
    EXPECT_NE(r.find(link("MySecret", "My Secret")), std::string::npos);
    EXPECT_NE(r.find("Puts(" + ds("TagPageT") + ")\n"), std::string::npos); // day 20
    EXPECT_EQ(r.find("TagPageU"), std::string::npos);                       // day 21
    EXPECT_EQ(r.find("InternalLink(WikiAdmin"), std::string::npos);         // 100 days back
    // Counts the headings, one per day. The search goes on one character after the last hit, as it
    // would otherwise find the same heading again.
    size_t sections = 0;
    for (size_t p = r.find("HeadingBegin(1)"); p != std::string::npos;
         p = r.find("HeadingBegin(1)", p + 1))
        sections++;
    EXPECT_EQ(sections, 20u);

    // The newest day: both pages of that day, owner names as page names.
    std::string day0 = "ParaBegin()\nHeadingBegin(1)\nPuts(" + ds("TagPageA") +
                       ")\nHeadingEnd(1)\nParaEnd()\nParaBegin()\nListBegin()\n"
                       "ListItemBegin()\nLineBegin()\n" +
                       link("MySecret", "My Secret") +
                       "Puts(   -   WikiAdmin)\nLineEnd()\nListItemEnd()\n"
                       "ListItemBegin()\nLineBegin()\n" +
                       link("TagPageA", "TagPageA") +
                       "Puts(   -   HansMeier)\nLineEnd()\nListItemEnd()\n"
                       "ListEnd()\nParaEnd()\n";
    // rfind with position 0 can match at the start alone, so this is a prefix test: the newest day
    // must open the stream.
    EXPECT_EQ(r.rfind(day0, 0), 0u) << r;
    // The two closing lines are 10 characters each, which gives the 20 cut from the end. The last
    // section must be closed like the others.
    EXPECT_EQ(r.substr(r.size() - 20), "ListEnd()\nParaEnd()\n");
}

// The lists share one item layout but differ in what follows the date: UserList leaves the owner
// out, while the others checked here add it.
TEST_F(Directives, ListsCarryTheirInfoBits) {
    page("WikiAdmin", meta("Wiki Admin", "WikiAdmin", T0, "pagetype: homepage\n"));
    page("HansMeier", meta("Hans Meier", "HansMeier", T0 + 10, "pagetype: homepage\n"));
    page("TeamGroup", meta("Team", "HansMeier", T0 + 20, "pagetype: grouppage\n"));
    page("KategorieObst", meta("Kategorie Obst", "WikiAdmin", T0 + 30, "pagetype: category\n"));
    // This page refers to KategorieObst twice, in its topic line and in its text, so the topic,
    // category and ReverseList queries can all find it.
    page("ApfelBaum", meta("Apfel", "HansMeier", T0 + 40, "topic: KategorieObst\n"),
         "Ein Baum. KategorieObst");
    // The text would match the category too, but the page is hidden and belongs to another user.
    // It must be missing from the query results as well as from PageList.
    page("GeheimPage", meta("Geheim", "HansMeier", T0 + 50, "hidden: yes\n"), "KategorieObst");
    load();
    as("WikiAdmin");

    // A null owner stands for a list without owners. The separators are Puts calls of their own,
    // so the recorded stream has them on separate lines.
    auto item = [&](const char *name, const char *title, const char *type, const char *owner) {
        std::string s = "ListItemBegin()\n" + link(name, title, type) + "Puts(   -   )\nPuts(" +
                        ts(name) + ")\n";
        if (owner) s += std::string("Puts(, )\nPuts(") + owner + ")\n";
        return s + "ListItemEnd()\n";
    };
    auto list = [](const std::string &items) { return "ListBegin()\n" + items + "ListEnd()\n"; };

    EXPECT_EQ(run("UserList"), list(item("HansMeier", "Hans Meier", "PT_USER", nullptr) +
                                    item("WikiAdmin", "Wiki Admin", "PT_USER", nullptr)));
    EXPECT_EQ(run("GroupList"), list(item("TeamGroup", "Team", "PT_GROUP", "Hans Meier")));
    EXPECT_EQ(run("CategoryList"),
              list(item("KategorieObst", "Kategorie Obst", "PT_CATEGORY", "Wiki Admin")));
    // Newest first; the hidden page of another user leaves no trace.
    std::string all = run("PageList");
    // A prefix test again: the two newest visible pages are compared in full, and the older ones
    // behind them are left open.
    EXPECT_EQ(all.rfind("ListBegin()\n" + item("ApfelBaum", "Apfel", "PT_NORMAL", "Hans Meier") +
                            item("KategorieObst", "Kategorie Obst", "PT_CATEGORY", "Wiki Admin"),
                        0),
              0u)
        << all;
    EXPECT_EQ(all.find("GeheimPage"), std::string::npos);

    // Four ways to ask, by title pattern, topic, category and the page variable, must give this
    // same list with one entry.
    const std::string apfel = list(item("ApfelBaum", "Apfel", "PT_NORMAL", "Hans Meier"));
    EXPECT_EQ(run("pages", "Apf*"), apfel);
    EXPECT_EQ(run("topic", "KategorieObst"), apfel);
    EXPECT_EQ(run("category", "KategorieObst"), apfel);
    EXPECT_EQ(run("pages", "Zitrone"), "Puts(Kein Ergebnis!)\n");

    // ReverseList needs a current page. Without the page variable it prints its own name in
    // brackets; once the variable is set, it lists the pages that refer to that page.
    EXPECT_EQ(run("ReverseList"), "Puts([ReverseList])\n");
    var_set(server->variables, "page", "KategorieObst");
    EXPECT_EQ(run("ReverseList"), apfel);
}

TEST_F(Directives, SearchListReadsTextKindAndFilter) {
    page("WikiAdmin", meta("Wiki Admin", "WikiAdmin", T0, "pagetype: homepage\n"));
    page("KategorieObst", meta("Kategorie Obst", "WikiAdmin", T0 + 1, "pagetype: category\n"));
    // The word "Rot" is in the text here but not in the title, so a title search for "Rot*" must
    // miss this page while a full text search finds it. The lower case "rot" of the search must
    // also match the capital.
    page("ApfelBaum", meta("Apfel", "WikiAdmin", T0 + 2), "Rot und rund. KategorieObst");
    page("RoteBete", meta("Rote Bete", "WikiAdmin", T0 + 3), "Auch rot.");
    load();

    struct Case {
        // The field expect holds either a complete Puts line or the names of the pages that must
        // be found, separated by spaces. A null entry stands for a form field that wasn't sent, an
        // empty string for one sent without content.
        const char *search, *full, *category, *expect;
    } cases[] = {
        {nullptr, nullptr, nullptr, "Puts(Kein Suchkriterium gegeben!)\n"},
        {"", "1", nullptr, "Puts(Kein Suchkriterium gegeben!)\n"},
        {"Zitrone", nullptr, nullptr, "Puts(Kein Ergebnis!)\n"},
        {"Rot*", nullptr, nullptr, "RoteBete"},      // title search
        {"rot", "1", nullptr, "ApfelBaum RoteBete"}, // full text
        {"rot", "1", "", "ApfelBaum RoteBete"},      // empty filter: none
        {"rot", "1", "KategorieObst", "ApfelBaum"},
    };
    for (const Case &c : cases) {
        as("WikiAdmin");
        var_set(server->variables, "tarnwell-search", c.search);
        var_set(server->variables, "fullsearch", c.full);
        var_set(server->variables, "category", c.category);
        std::string r = run("SearchList");
        std::string what = std::string(c.search ? c.search : "<none>") + (c.full ? " full" : "") +
                           " / " + (c.category ? c.category : "<none>");
        // Messages are compared as they are. Result lists are reduced to page names below, so this
        // test doesn't depend on dates and item layout.
        if (std::string(c.expect).find("Puts(") == 0) {
            EXPECT_EQ(r, c.expect) << what;
            continue;
        }
        std::string got;
        // The names are tried in this fixed order, so the order of the results isn't tested.
        // KategorieObst and WikiAdmin are in no expected result and are tried so that an unwanted
        // hit shows up. The comma after the name makes sure the whole name is matched.
        for (const char *n : {"ApfelBaum", "RoteBete", "KategorieObst", "WikiAdmin"})
            if (r.find(std::string("InternalLink(") + n + ",") != std::string::npos)
                got += (got.empty() ? "" : " ") + std::string(n);
        EXPECT_EQ(got, c.expect) << what << "\n" << r;
    }
}

TEST_F(Directives, PlaceholdersAndPageLinks) {
    page("WikiAdmin", meta("Wiki Admin", "WikiAdmin", T0, "pagetype: homepage\n"));
    page("GeheimPage", meta("Geheim", "HansMeier", T0, "hidden: yes\n"));
    page("OffenPage", meta("Offen", "HansMeier", T0));
    load();
    as("WikiAdmin");
    // Must come before the var_set calls below: these directives print their own name in brackets
    // as long as their variable has no value.
    for (const char *name :
         {"PageName", "SearchText", "ErrorMessage", "ErrorDescription", "ReverseList"})
        EXPECT_EQ(run(name), "Puts([" + std::string(name) + "])\n");

    // Three answers for a page name: a link if the user may see the page, the bare title if it is
    // hidden from the user, and a broken link if there is no such page.
    struct Case {
        const char *page, *expect;
    } cases[] = {
        {"OffenPage", "InternalLink(OffenPage, Offen, PT_NORMAL)\n"},
        {"GeheimPage", "Puts(Geheim)\n"},
        {"NeuePage", "BrokenLink(NeuePage)\n"},
    };
    for (const Case &c : cases) {
        var_set(server->variables, "page", c.page);
        EXPECT_EQ(run("PageName"), c.expect) << c.page;
    }
    EXPECT_EQ(run("UserName"), "InternalLink(WikiAdmin, Wiki Admin, PT_USER)\n");

    // The angle brackets must reach the driver unchanged, as the directive hands text on without
    // escaping it.
    var_set(server->variables, "errormsg", "Fehler <1>");
    var_set(server->variables, "errordsc", "Beschreibung");
    var_set(server->variables, "tarnwell-search", "Such*");
    EXPECT_EQ(run("ErrorMessage"), "Puts(Fehler <1>)\n");
    EXPECT_EQ(run("ErrorDescription"), "Puts(Beschreibung)\n");
    EXPECT_EQ(run("SearchText"), "Puts(Such*)\n");
}

TEST_F(Directives, SystemValuesAndCounters) {
    page("WikiAdmin", meta("Wiki Admin", "WikiAdmin", T0, "pagetype: homepage\n"));
    page("OffenPage", meta("Offen", "HansMeier", T0));
    load();
    as("WikiAdmin");
    w->wikiname = "testwiki";
    w->hostname = "wiki.example";
    w->port = 8123;
    w->sysname = "Linux";
    w->release = "6.1";
    w->machine = "x86_64";
    // A start time of now puts the server in its first day, where DailyCalls has to equal the 7
    // calls set below.
    w->starttime = time(nullptr);
    w->calls = 7;

    EXPECT_EQ(run("WikiName"), "Puts(testwiki)\n");
    EXPECT_EQ(run("OperatingSystem"), "Puts(Linux 6.1)\n");
    EXPECT_EQ(run("MachineName"), "Puts(x86_64)\n");
    EXPECT_EQ(run("PageCount"), "Puts(2)\n");
    EXPECT_EQ(run("PageCalls"), "Puts(7)\n");
    EXPECT_EQ(run("DailyCalls"), "Puts(7)\n"); // first day: equals the calls
    EXPECT_EQ(run("MainMemory"), "Puts(" + std::to_string(pagelist_get_usedmemory()) + " Kb)\n");
    EXPECT_EQ(run("DiskUsage"), "Puts(" + std::to_string(pagelist_get_useddisk()) + " Kb)\n");

    // Days begun are counted, so 3 days and 5 seconds make 4, and 7 / 4 is 1 in whole numbers.
    // With a start two days ahead of the clock, whole days plus one would be -1 and give -7; the
    // count has to be held at one day or more.
    struct {
        long ago;
        const char *expect;
    } days[] = {
        {3 * DAY + 5, "Puts(1)\n"}, // 7 / 4 days
        {-2 * DAY, "Puts(7)\n"},    // clock set back by two days: one day
        {-DAY / 2, "Puts(7)\n"},
    };
    for (const auto &d : days) {
        w->starttime = time(nullptr) - d.ago;
        EXPECT_EQ(run("DailyCalls"), d.expect) << d.ago;
    }

    // The expected date is built here from local time as two digits each for year, month and day.
    // TarBackup has to use the same form in its file name.
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char shortdate[16];
    strftime(shortdate, sizeof shortdate, "%y%m%d", &tm);
    EXPECT_EQ(run("ShortDate"), "Puts(" + std::string(shortdate) + ")\n");
    EXPECT_EQ(run("TarBackup"), "external_link(http://wiki.example:8123/Backup/pages-" +
                                    std::string(shortdate) + ".tar, Backup)\n");
    std::string longhost(300, 'h'); // the URL is cut at 255 characters
    w->hostname = longhost.c_str();
    std::string r = run("TarBackup");
    EXPECT_EQ(r, "external_link(http://" + longhost.substr(0, 255 - 7) + ", Backup)\n");

    // These values depend on the clock or its format, so just their presence is checked. An empty
    // Puts is 7 characters long with its newline; more than 8 means at least two characters of
    // text.
    for (const char *name : {"ActualDate", "ActualTime", "WikiStart"}) {
        std::string s = run(name);
        EXPECT_EQ(s.rfind("Puts(", 0), 0u) << name;
        EXPECT_GT(s.size(), 8u) << name;
    }
}

// Names must match exactly: a space before or after, or a different case, makes them unknown.
TEST_F(Directives, UnknownNamesAreNoDirectives) {
    load();
    as("WikiAdmin");
    // One recording spans all the calls, so that the last check covers every refused name: a
    // refusal must not have sent anything to the driver.
    RecorderScope scope;
    for (const char *name : {"PageIndex ", "pageindex", " PageIndex", "Recentchanges", "Nothing"})
        EXPECT_FALSE(do_directive(name, nullptr)) << name;
    EXPECT_FALSE(do_directive("title", "x"));
    EXPECT_TRUE(recorder_ops().empty());
}

} // namespace

// The page walks behind these two are done once per response: a page that
// asks a hundred times gets one figure, and the next response sees a change.
TEST_F(Directives, DiskUsageIsOneFigurePerResponseAndFollowsChanges) {
    // Both pages are visible and owned by the user, so hiding plays no part in the figure.
    page("WikiAdmin", meta("Wiki Admin", "WikiAdmin", T0, "pagetype: homepage\n"));
    page("GrossePage", meta("Gross", "WikiAdmin", T0), std::string(4096, 'x'));
    load();
    as("WikiAdmin");
    std::string before = run("DiskUsage");
    // The file grows from 4 to 64 Kb without another load(), so the new figure has to come from
    // the disk. The 60 Kb of difference are plenty to show in a value given in whole Kb.
    put("GrossePage.wik", std::string(64 * 1024, 'x'));
    EXPECT_EQ(run("DiskUsage"), before); // the same response
    as("WikiAdmin");                     // the next response
    EXPECT_EQ(run("DiskUsage"), "Puts(" + std::to_string(pagelist_get_useddisk()) + " Kb)\n");
    // Without this the test would also pass if the figure had stayed the same in both responses.
    EXPECT_NE(run("DiskUsage"), before);
}
