// History rows and styled differences from the real RCS programs, on pages
// saved through the page store into a temp page directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "history/rcs.h"
#include "markup/directives_history.h"
#include "markup/parser.h"
#include "output/out-history.h"
#include "store_env.h"
#include "support/recorder.h"
#include "support/text.h"

namespace {

// Saves pages through page_edit so that the real RCS programs record revisions, then compares what
// the history functions read back with the texts, users and notes that went in. Logging in with
// as() also starts a fresh response with no variables, so tests call it right before the output
// they compare. Output arrives in two places: table operations go to the recorder while a
// RecorderScope lives, and difference links and difference bodies go to cap->body(). Many checks
// therefore look at both.
constexpr const char *RULER = "<hr noshade size=\"1\" color=\"#8CACBB\">\n";

// Sets up two home pages, one open and one hidden, and leaves out one for ErnaSchulz, so the tests
// can meet each way a user is shown in the history.
class RcsTest : public StoreEnv {
  protected:
    void SetUp() override {
        StoreEnv::SetUp();
        rcs_init();
        // Skipping returns from SetUp at once and the test body is not run, so the tests may rely
        // on the programs being there.
        if (!rcs_available()) GTEST_SKIP() << "RCS programs are not installed";
        put("HansMeier.wik", "Hans");
        put("HansMeier.met", "title: Hans Meier\npagetype: homepage\nowner: HansMeier\n");
        put("GeheimRat.wik", "geheim");
        put("GeheimRat.met",
            "title: Geheim Rat\npagetype: homepage\nowner: GeheimRat\nhidden: yes\n");
        // Loading reads the directory, so the files above must be in place first.
        load();
    }
    // Logs in as the given user and stays logged in, so a test that looks at pages afterwards has
    // to choose its viewer again. The current seqno goes along, or 0 for a new page, so one page
    // can be saved repeatedly. A failed assertion here leaves only this helper, not the calling
    // test.
    void save(const char *name, const char *text, const char *user) {
        as(user);
        Page *p = find(name);
        ASSERT_TRUE(
            page_edit(name, "", text, "", user, "", "", "", "", p ? p->seqno : 0, false, false));
    }
    // The body of a fresh response as HansMeier, with out the screen driver.
    std::string diff_body(const char *rev1, const char *rev2, bool *ok = nullptr) {
        as("HansMeier");
        bool r = rcs_diff("TestSeite", rev1, rev2);
        if (ok) *ok = r;
        return cap->body();
    }
    // The diff body with its two head lines (page, revision, date and
    // author of each; no file names) checked and taken off.
    std::string hunks(const std::string &body, const char *rev1, const char *rev2) {
        std::string start = "<div class=\"diff\">\n<div class=\"head\">\n";
        EXPECT_EQ(body.substr(0, start.size()), start);
        // The limit keeps substr from throwing when the body is shorter than the expected start,
        // such as an empty one; the test then fails with a readable difference.
        std::string rest = body.substr(std::min(start.size(), body.size()));
        auto line = [](const char *side, std::string rev) {
            // The dot would match any character in the pattern, so "1.2" is turned into "1\.2"
            // first.
            rev = std::regex_replace(rev, std::regex("\\."), "\\.");
            return std::string(side) + ": <a href=\"/Revision/TestSeite\\?rev=" + rev +
                   "\" title=\"/Revision/TestSeite\\?rev=" + rev +
                   "\" class=\"gotopage\">TestSeite, Version " + rev +
                   "</a>, \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d, <a class=\"gotopage\" "
                   "title=\"Homepage\" href=\"/Wiki/HansMeier\">Hans Meier</a><br>\n";
        };
        // The date is matched by its shape only, because it depends on when the test runs.
        std::regex head(line("Von", rev1) + line("Nach", rev2));
        std::smatch m;
        // The continuous flag ties the match to the beginning, so nothing may stand before the two
        // head lines.
        EXPECT_TRUE(std::regex_search(rest, m, head, std::regex_constants::match_continuous))
            << rest;
        // Without a match the text is returned whole, and the caller's comparison then shows what
        // was there.
        return m.empty() ? rest : rest.substr(m.length(0));
    }
};

TEST_F(RcsTest, HistoryRowsOnePerRevisionNewestFirst) {
    save("TestSeite", "eins\n", "HansMeier");
    save("TestSeite", "zwei\n", "ErnaSchulz"); // no home page
    save("TestSeite", "drei\n", "GeheimRat");  // home page hidden from HansMeier
    // The note is set before the save it belongs to and waits for the next check-in. Its second
    // line must not appear in the history.
    rcs_set_note("wiederhergestellt aus 1.1\nzweite Zeile");
    save("TestSeite", "eins\n", "HansMeier");
    as("HansMeier");
    std::vector<std::string> ops;
    size_t rows = 0;
    {
        // The operations are copied out before the scope ends, since the checks below run outside
        // it.
        RecorderScope rs;
        EXPECT_TRUE(rcs_log("TestSeite", &rows));
        ops = recorder_ops();
    }
    EXPECT_EQ(rows, 4u);
    // Rows of 17 operations (18 with a note): the row frame, two choices
    // (empty off the screen), the revision, date, user, diff.
    ASSERT_EQ(ops.size(), 4u * 17u + 1u) << recorder_text();
    const std::regex date(R"(Puts\(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\))");
    // The three ways to show a user: a link for a home page the viewer may see, the plain title
    // for one hidden from him, and a broken link where there is no page.
    struct Row {
        const char *rev, *user, *note;
    } rows_want[] = {{"1.4", "InternalLink(HansMeier, Hans Meier, PT_USER)",
                      "Puts( (wiederhergestellt aus 1.1))"},
                     {"1.3", "Puts(Geheim Rat)", nullptr},
                     {"1.2", "BrokenLink(ErnaSchulz)", nullptr},
                     {"1.1", "InternalLink(HansMeier, Hans Meier, PT_USER)", nullptr}};
    // Index of the row's first operation. The noted row has 18, the others 17, so the rows begin
    // at 0, 18, 35 and 52 and end at 69.
    size_t at = 0;
    for (const Row &row : rows_want) {
        // The date at offset 9 is not known beforehand, so it is taken from the actual output to
        // let the rest compare equal, and is checked against its pattern afterwards.
        std::vector<std::string> want = {"TableRowBegin()",
                                         "TableCellBegin()",
                                         "TableCellEnd()",
                                         "TableCellBegin()",
                                         "TableCellEnd()",
                                         "TableNumberBegin()",
                                         std::string("external_link(/Revision/TestSeite?rev=") +
                                             row.rev + ", " + row.rev + ")",
                                         "TableNumberEnd()",
                                         "TableCellBegin()",
                                         ops[at + 9],
                                         "TableCellEnd()",
                                         "TableCellBegin()",
                                         row.user};
        // The note stands in the user's cell, after the user and before the cell is closed.
        if (row.note) want.push_back(row.note);
        // The last cell looks empty here because its link is written to the response body, which
        // is compared after the loop.
        for (const char *op :
             {"TableCellEnd()", "TableCellBegin()", "TableCellEnd()", "TableRowEnd()"})
            want.push_back(op);
        ASSERT_LE(at + want.size(), ops.size());
        EXPECT_EQ(std::vector<std::string>(ops.begin() + at, ops.begin() + at + want.size()), want)
            << row.rev;
        EXPECT_TRUE(std::regex_match(ops[at + 9], date)) << ops[at + 9];
        at += want.size();
    }
    // The oldest revision has nothing before it to differ from.
    EXPECT_EQ(
        cap->body(),
        "<a class=\"gotopage\" href=\"/Diff/TestSeite?rev1=1.3&rev2=1.4\" title=\"1.3 - 1.4\">"
        "diff</a>\n"
        "<a class=\"gotopage\" href=\"/Diff/TestSeite?rev1=1.2&rev2=1.3\" title=\"1.2 - 1.3\">"
        "diff</a>\n"
        "<a class=\"gotopage\" href=\"/Diff/TestSeite?rev1=1.1&rev2=1.2\" title=\"1.1 - 1.2\">"
        "diff</a>\n"
        "diff\n");
    // The note held for one check-in only, and its one line only.
    std::vector<RcsRevision> revs = rcs_revisions("TestSeite");
    ASSERT_EQ(revs.size(), 4u);
    EXPECT_EQ(revs[0].note, "wiederhergestellt aus 1.1");
    // No note is set for this save, so an entry left over from the earlier one would show up in
    // the newest revision.
    save("TestSeite", "f\xFCnf\n", "HansMeier");
    revs = rcs_revisions("TestSeite");
    ASSERT_EQ(revs.size(), 5u);
    EXPECT_EQ(revs[0].note, "");
}

TEST_F(RcsTest, RevisionWithoutUserLineNamesNobody) {
    // Checked in by hand, before the wiki kept the page.
    put("AltSeite.wik", "alt\n");
    // The log message has no user line, only free text. The -l option keeps the working file in
    // place, so the page still has its text when it is saved next.
    ASSERT_EQ(std::system(("ci -q -l -t-AltSeite -m'von Hand' " + dir + "/AltSeite.wik").c_str()),
              0);
    save("AltSeite", "neu\n", "HansMeier");
    std::vector<RcsRevision> revs = rcs_revisions("AltSeite");
    ASSERT_EQ(revs.size(), 2u);
    EXPECT_EQ(revs[0].user, "HansMeier");
    EXPECT_EQ(revs[1].user, "");
    // A message that is not the wiki's own is kept as the note.
    EXPECT_EQ(revs[1].note, "von Hand");
    as("HansMeier");
    std::vector<std::string> ops;
    {
        RecorderScope rs;
        rcs_log("AltSeite");
        ops = recorder_ops();
    }
    // The older row's user cell holds the note only, not the newer user.
    ASSERT_EQ(ops.size(), 34u) << recorder_text();
    // The second row begins at 17 and its user cell 11 operations later, at 28. The end index 31
    // is exclusive, so three operations are compared.
    EXPECT_EQ(
        std::vector<std::string>(ops.begin() + 28, ops.begin() + 31),
        (std::vector<std::string>{"TableCellBegin()", "Puts( (von Hand))", "TableCellEnd()"}));
    // Empties the body, which still holds the links of the history above.
    as("HansMeier");
    ASSERT_TRUE(rcs_diff("AltSeite", "1.1", "1.2"));
    EXPECT_NE(cap->body().find("AltSeite, Version 1.1</a>, "), std::string::npos);
}

TEST_F(RcsTest, NoteMakesARevisionOfAnUnchangedText) {
    save("TestSeite", "eins\n", "HansMeier");
    save("TestSeite", "eins\n", "HansMeier"); // ci records nothing new
    ASSERT_EQ(rcs_revisions("TestSeite").size(), 1u);
    // With a note waiting, a revision is recorded even though the text is the same, so a
    // restoration leaves a trace in the history.
    rcs_set_note("wiederhergestellt aus 1.1");
    save("TestSeite", "eins\n", "HansMeier");
    std::vector<RcsRevision> revs = rcs_revisions("TestSeite");
    ASSERT_EQ(revs.size(), 2u);
    EXPECT_EQ(revs[0].revision, "1.2");
    EXPECT_EQ(revs[0].note, "wiederhergestellt aus 1.1");
    EXPECT_EQ(rcs_checkout("TestSeite", "1.2"), std::optional<std::string>("eins\n"));
}

TEST_F(RcsTest, HistoryDatesAreLocalTimeWithoutZoneOffset) {
    // The two times enclose both saves. Every second between them is an allowed date, so the test
    // does not depend on how long the saves take.
    time_t before = time(nullptr);
    save("TestSeite", "eins\n", "HansMeier");
    save("TestSeite", "zwei\n", "HansMeier");
    time_t after = time(nullptr);
    const char *saved = getenv("TZ");
    // Copied because setenv may overwrite or move the string that getenv pointed to. Below, the
    // pointer only tells whether the variable was set at all.
    std::string savedTz = saved ? saved : "";
    // East and west of UTC, whole and half hours: rlog writes "+01", "-05",
    // "-03:30"; none of it belongs to the date.
    for (const char *tz : {"UTC0", "CET-1", "EST5", "NST3:30", "IST-5:30"}) {
        // These zone strings count hours west of Greenwich: CET-1 is one hour ahead of UTC and
        // EST5 five hours behind.
        setenv("TZ", tz, 1);
        // localtime_r need not look at TZ by itself, so the new zone has to be taken over
        // explicitly.
        tzset();
        std::vector<std::string> allowed;
        // The same moments are written in the zone under test, so a date left in UTC would be
        // found in the list for UTC0 only.
        for (time_t t = before; t <= after; t++) {
            struct tm tm {};
            localtime_r(&t, &tm);
            char text[32];
            strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
            allowed.push_back(std::string("Puts(") + text + ")");
        }
        as("HansMeier");
        RecorderScope rs;
        EXPECT_TRUE(rcs_log("TestSeite"));
        std::vector<std::string> ops = recorder_ops();
        ASSERT_EQ(ops.size(), 2u * 17u) << tz << "\n" << recorder_text();
        // The date is operation 9 of a row, so the two dates are at 9 and 26.
        for (size_t at : {9u, 17u + 9u})
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), ops[at]), allowed.end())
                << tz << ": " << ops[at];
    }
    // The environment belongs to the whole process, so later tests need the old zone back. A
    // variable that was not set is removed rather than set to an empty text.
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the library drop the last test zone as well.
    tzset();
}

TEST_F(RcsTest, KeywordsStayUnexpandedWhateverModeTheRcsFileHad) {
    // An RCS file made before this run, with the default keyword expansion.
    put("AltSeite.wik", "alt $Id$\n");
    // The default mode replaces $Id$ in the working file when it is checked in, which a wiki text
    // must not suffer.
    ASSERT_EQ(std::system(("ci -q -l -t-AltSeite -m'user: x' " + dir + "/AltSeite.wik").c_str()),
              0);
    // Makes sure the file really has the expanding mode; otherwise the next check would prove
    // nothing.
    ASSERT_NE(read("AltSeite.wik"), "alt $Id$\n"); // ci expanded it
    save("AltSeite", "neu $Id$\n", "HansMeier");
    EXPECT_EQ(read("AltSeite.wik"), "neu $Id$\n");
    // An RCS file removed while the wiki runs comes back without expansion.
    save("TestSeite", "eins $Id$\n", "HansMeier");
    // Takes the whole history away, so the next save has to create the RCS file again and must
    // turn off the expansion anew.
    ASSERT_TRUE(std::filesystem::remove(dir + "/TestSeite.wik,v"));
    save("TestSeite", "zwei $Id$\n", "HansMeier");
    EXPECT_EQ(read("TestSeite.wik"), "zwei $Id$\n");
}

TEST_F(RcsTest, OneSaveGivesOneRowAndUnknownPagesNoOutput) {
    save("TestSeite", "eins\n", "HansMeier");
    as("HansMeier");
    {
        RecorderScope rs;
        size_t rows = 0;
        EXPECT_TRUE(rcs_log("TestSeite", &rows));
        EXPECT_EQ(rows, 1u);
        EXPECT_EQ(recorder_ops().size(), 17u) << recorder_text();
    }
    // A single revision has no predecessor, so the word stands there without a link.
    EXPECT_EQ(cap->body(), "diff\n");
    as("HansMeier");
    RecorderScope rs;
    // Starts at 9 so that the 0 below must have been written by the call.
    size_t rows = 9;
    EXPECT_TRUE(rcs_log("NieGesehen", &rows)); // rlog runs and finds nothing
    EXPECT_EQ(rows, 0u);
    // Not a page name: nothing outside the page directory is looked at.
    EXPECT_FALSE(rcs_log("../TestSeite"));
    EXPECT_FALSE(rcs_diff("../TestSeite", "1.1", "1.2"));
    EXPECT_FALSE(rcs_log(nullptr));
    // The scope covers the four calls above, so one check shows that none of them wrote a row.
    EXPECT_TRUE(recorder_ops().empty()) << recorder_text();
    EXPECT_EQ(cap->body(), "");
}

TEST_F(RcsTest, DifferenceLinkEscapesRevisionsAndNeedsAllThree) {
    // A missing or empty page or revision gives the bare word. Otherwise quotes, angle brackets,
    // ampersands and percent signs in the revisions are escaped, in the address and in the title
    // alike.
    struct Case {
        const char *page, *rev1, *rev2, *want;
    } cases[] = {
        {"TestSeite", "1.1", "1.2",
         "<a class=\"gotopage\" href=\"/Diff/TestSeite?rev1=1.1&rev2=1.2\" title=\"1.1 - 1.2\">"
         "diff</a>\n"},
        {"TestSeite", "1\"><b>", "2&%",
         "<a class=\"gotopage\" "
         "href=\"/Diff/TestSeite?rev1=1&quot;&gt;&lt;b&gt;&rev2=2&amp;&#x25;\" "
         "title=\"1&quot;&gt;&lt;b&gt; - 2&amp;&#x25;\">diff</a>\n"},
        {"TestSeite", "", "1.2", "diff\n"},
        {"TestSeite", "1.1", nullptr, "diff\n"},
        {nullptr, "1.1", "1.2", "diff\n"},
    };
    for (const Case &c : cases) {
        // Starts an empty response for each case, so the links do not pile up in the body.
        as("HansMeier");
        rcs_print_diff(c.page, c.rev1, c.rev2);
        EXPECT_EQ(cap->body(), c.want) << (c.rev1 ? c.rev1 : "<null>");
    }
}

TEST_F(RcsTest, ChangedLineShowsOldAndNewPartsWithChangedDivisions) {
    save("TestSeite", "eins\nzwei\ndrei\n", "HansMeier");
    save("TestSeite", "eins\nZWEI\ndrei\n", "HansMeier");
    bool ok = false;
    std::string body = diff_body("1.1", "1.2", &ok);
    EXPECT_TRUE(ok);
    // The first closing tag belongs to the head that hunks() cut open. Unchanged lines appear in
    // both parts and only the differing line has a division of its own. The last two tags close
    // the new part and the whole difference.
    EXPECT_EQ(hunks(body, "1.1", "1.2"), std::string("</div>\n<div class=\"head\">\n") +
                                             "</div>\n" + RULER +
                                             "<div class=\"old\">\neins\n<br>\n"
                                             "<div class=\"changed\">\nzwei\n<br>\n"
                                             "</div>\ndrei\n<br>\n"
                                             "</div>\n" +
                                             RULER +
                                             "<div class=\"new\">\neins\n<br>\n"
                                             "<div class=\"changed\">\nZWEI\n<br>\n"
                                             "</div>\ndrei\n<br>\n"
                                             "</div>\n</div>");
}

TEST_F(RcsTest, AddedOnlyHunkShowsTheNewPartAndClosesEveryDivision) {
    save("TestSeite", "eins\nzwei\n", "HansMeier");
    save("TestSeite", "eins\nzwei\ndrei\n", "HansMeier");
    std::string body = diff_body("1.1", "1.2");
    // Nothing was removed, so there is no old part, and the unchanged lines appear once, in the
    // new part.
    EXPECT_EQ(hunks(body, "1.1", "1.2"), std::string("</div>\n<div class=\"head\">\n") +
                                             "</div>\n" + RULER +
                                             "<div class=\"new\">\neins\n<br>\nzwei\n<br>\n"
                                             "<div class=\"added\">\ndrei\n<br>\n</div>\n"
                                             "</div>\n</div>");
}

TEST_F(RcsTest, MarkedLastLinesAreClosedBeforeTheNextPart) {
    save("TestSeite", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", "HansMeier");
    save("TestSeite", "a\nB\nc\nd\ne\nf\ng\nh\ni\nj\nk\n", "HansMeier");
    std::string body = hunks(diff_body("1.1", "1.2"), "1.1", "1.2");
    // Two hunks; the old part of the second is empty, the changed line of
    // the first closes before the new part and the added line at the end.
    EXPECT_EQ(body, std::string("</div>\n<div class=\"head\">\n") + "</div>\n" + RULER +
                        "<div class=\"old\">\na\n<br>\n"
                        "<div class=\"changed\">\nb\n<br>\n</div>\n"
                        "c\n<br>\nd\n<br>\ne\n<br>\n"
                        "</div>\n" +
                        RULER +
                        "<div class=\"new\">\na\n<br>\n"
                        "<div class=\"changed\">\nB\n<br>\n</div>\n"
                        "c\n<br>\nd\n<br>\ne\n<br>\n"
                        "</div>\n<div class=\"head\">\n"
                        "</div>\n" +
                        RULER +
                        "<div class=\"new\">\nh\n<br>\ni\n<br>\nj\n<br>\n"
                        "<div class=\"added\">\nk\n<br>\n</div>\n"
                        "</div>\n</div>");
    // hunks() took off two opening tags, the one of the whole difference and the one of its head,
    // so two more closing tags remain: 8 against 10.
    EXPECT_EQ(count_of(body, "<div"), count_of(body, "</div>") - 2);
}

TEST_F(RcsTest, DifferenceNeedsTwoRevisionsThePageHas) {
    save("TestSeite", "eins\n", "HansMeier");
    save("TestSeite", "zwei\n", "HansMeier");
    // This page gets three revisions and TestSeite only two, so 1.3 exists in the directory but
    // not for the page asked about.
    save("AndereSeite", "a\n", "HansMeier");
    save("AndereSeite", "b\n", "HansMeier");
    save("AndereSeite", "c\n", "HansMeier");
    std::string marker = dir + "/angriff";
    // Handed to a shell, the first text would create the marker file; the second would name it in
    // an option. Its absence at the end shows that neither reached a program in that way.
    std::string evil1 = "1.1; touch " + marker;
    std::string evil2 = "-o" + marker;
    struct Case {
        const char *rev1, *rev2;
    } cases[] = {{evil1.c_str(), "1.2"}, {"1.1", evil2.c_str()}, {"1.1", "1.3"}, // AndereSeite's
                 {"1.9", "1.2"},         {"1", "1.2"},           {"", "1.2"},    {nullptr, "1.2"}};
    for (const Case &c : cases) {
        // Starts as true, so the false below must come from the call.
        bool ok = true;
        EXPECT_EQ(diff_body(c.rev1, c.rev2, &ok), "") << (c.rev1 ? c.rev1 : "<null>");
        EXPECT_FALSE(ok) << (c.rev1 ? c.rev1 : "<null>") << " " << c.rev2;
    }
    EXPECT_FALSE(exists("angriff"));
}

TEST_F(RcsTest, DifferenceEitherWayKeepsIndentationAndDropsTheNoNewlineNote) {
    // The first text lacks the final newline and the second has it. That makes "vier" a changed
    // line on both sides although it reads the same. Two leading blanks become two fixed spaces
    // and a tab becomes four.
    save("TestSeite", "eins\n  zwei\n\tdrei\nvier", "HansMeier");
    save("TestSeite", "eins\n  ZWEI\n\tdrei\nvier\n", "HansMeier");
    std::string forth = hunks(diff_body("1.1", "1.2"), "1.1", "1.2");
    std::string back = hunks(diff_body("1.2", "1.1"), "1.2", "1.1");
    EXPECT_EQ(forth, std::string("</div>\n<div class=\"head\">\n</div>\n") + RULER +
                         "<div class=\"old\">\neins\n<br>\n"
                         "<div class=\"changed\">\n&nbsp;&nbsp;zwei\n<br>\n</div>\n"
                         "&nbsp;&nbsp;&nbsp;&nbsp;drei\n<br>\n"
                         "<div class=\"changed\">\nvier\n<br>\n</div>\n</div>\n" +
                         RULER +
                         "<div class=\"new\">\neins\n<br>\n"
                         "<div class=\"changed\">\n&nbsp;&nbsp;ZWEI\n<br>\n</div>\n"
                         "&nbsp;&nbsp;&nbsp;&nbsp;drei\n<br>\n"
                         "<div class=\"changed\">\nvier\n<br>\n</div>\n</div>\n</div>");
    // The other way round, old and new change places.
    EXPECT_NE(back.find("<div class=\"old\">\neins\n<br>\n<div class=\"changed\">\n"
                        "&nbsp;&nbsp;ZWEI\n"),
              std::string::npos)
        << back;
    EXPECT_NE(back.find("<div class=\"new\">\neins\n<br>\n<div class=\"changed\">\n"
                        "&nbsp;&nbsp;zwei\n"),
              std::string::npos)
        << back;
    // diff marks a missing final newline with a line of its own, which is no part of the page
    // text.
    EXPECT_EQ(back.find("No newline"), std::string::npos) << back;
    EXPECT_EQ(forth.find("No newline"), std::string::npos);
}

TEST_F(RcsTest, WholeTextDifferenceAndEqualRevisions) {
    std::string text1, text2;
    for (int i = 1; i <= 30; i++) {
        text1 += "Zeile " + std::to_string(i) + "\n";
        text2 += (i == 15 ? "ZEILE 15" : "Zeile " + std::to_string(i)) + "\n";
    }
    save("TestSeite", text1.c_str(), "HansMeier");
    save("TestSeite", text2.c_str(), "HansMeier");
    // The third revision has the text of the first again, for the comparison of equal texts below.
    save("TestSeite", text1.c_str(), "HansMeier");
    std::string some = diff_body("1.1", "1.2");
    EXPECT_EQ(some.find("Zeile 1\n"), std::string::npos) << some;
    EXPECT_NE(some.find("Zeile 12\n"), std::string::npos) << some;
    EXPECT_EQ(some.find("Zeile 11\n"), std::string::npos) << some;
    as("HansMeier");
    EXPECT_TRUE(rcs_diff("TestSeite", "1.1", "1.2", true));
    std::string whole = cap->body();
    for (int i : {1, 11, 30})
        EXPECT_NE(whole.find("\nZeile " + std::to_string(i) + "\n<br>\n"), std::string::npos) << i;
    EXPECT_NE(whole.find("<div class=\"changed\">\nZEILE 15\n"), std::string::npos) << whole;
    // Two revisions of the same text, or one revision twice.
    for (const char *rev2 : {"1.3", "1.1"}) {
        // Equal texts are a success with a message, not a failure, so the result must turn from
        // false to true.
        bool ok = false;
        EXPECT_EQ(diff_body("1.1", rev2, &ok), "<div class=\"diff\">\n<div class=\"head\">\n"
                                               "Die beiden Versionen sind gleich.<br>\n</div>\n"
                                               "</div>");
        EXPECT_TRUE(ok);
    }
}

TEST_F(RcsTest, WithoutTheProgramsNothingIsWritten) {
    save("TestSeite", "eins\n", "HansMeier");
    save("TestSeite", "zwei\n", "HansMeier");
    std::string empty = dir + "/leer";
    // An empty directory as the search path hides the programs after SetUp has already found them,
    // so the functions must cope with failing calls and not rely on the earlier check.
    ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
    std::string saved = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", empty.c_str(), 1);
    as("HansMeier");
    // Kept in variables so that the old path is back before the results are looked at.
    bool log, diff;
    {
        RecorderScope rs;
        log = rcs_log("TestSeite");
        diff = rcs_diff("TestSeite", "1.1", "1.2");
        EXPECT_TRUE(recorder_ops().empty()) << recorder_text();
    }
    setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(log);
    EXPECT_FALSE(diff);
    EXPECT_EQ(cap->body(), "");
}

// Checks text only and needs neither pages nor the RCS programs, so it does not use the fixture.
TEST(RcsRevisionText, OnlyRevisionNumbersPass) {
    // Accepted are numbers in pairs, two or four of them in these cases. Three or five numbers, as
    // in "1.2.1", name a branch and not a revision.
    for (const char *good : {"1.1", "1.4", "1.12", "2.1", "1.2.1.3", "10.200"})
        EXPECT_TRUE(rcs_is_revision(good)) << good;
    // 2 + 61 = 63 characters are still accepted; one more is refused.
    std::string longest = "1." + std::string(61, '1'), too_long = longest + "1";
    EXPECT_TRUE(rcs_is_revision(longest.c_str()));
    for (const char *bad :
         {"", "1", "1.2.1", "1.", ".1", "1..2", "1.2.", "-r1.1", "1.1 ", " 1.1", "1.1;ls", "1,1",
          "a.b", "1.1\n", "1.2.3.4.5", "\xB9.1", "HEAD", "-o/tmp/x", too_long.c_str()})
        EXPECT_FALSE(rcs_is_revision(bad)) << bad;
    EXPECT_FALSE(rcs_is_revision(nullptr));
}

TEST_F(RcsTest, CheckoutGivesEachRevisionsTextExactly) {
    // Texts that are easily altered on the way: leading blanks, bytes outside ASCII, a keyword, a
    // missing final newline and several empty lines at the end.
    const char *texts[] = {"eins\n",
                           "zwei\n  einger\xFC"
                           "ckt\n",
                           "drei $Id$ ohne Zeilenende", "vier\n\n\n", "f\xFCnf\n"};
    const char *users[] = {"HansMeier", "ErnaSchulz", "HansMeier", "GeheimRat", "HansMeier"};
    for (int i = 0; i < 5; i++)
        save("TestSeite", texts[i], users[i]);
    // Has revision 1.1 only, so asking it for 1.2 must fail although TestSeite has that number.
    save("AndereSeite", "anders\n", "HansMeier");
    as("HansMeier");
    std::vector<RcsRevision> revs = rcs_revisions("TestSeite");
    ASSERT_EQ(revs.size(), 5u);
    const std::regex date(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    for (int i = 0; i < 5; i++) {
        // The text saved as number i became revision 1.(i+1). With the newest first, 1.1 is at
        // index 4 and 1.5 at index 0.
        const RcsRevision &r = revs[4 - i]; // newest first
        std::string rev = "1." + std::to_string(i + 1);
        EXPECT_EQ(r.revision, rev);
        // The user is the stored name, also for ErnaSchulz, who has no page, and for the hidden
        // GeheimRat.
        EXPECT_EQ(r.user, users[i]);
        EXPECT_EQ(r.note, "");
        EXPECT_TRUE(std::regex_match(r.date, date)) << r.date;
        EXPECT_EQ(rcs_checkout("TestSeite", rev.c_str()), std::optional<std::string>(texts[i]))
            << rev;
        // The result points into the list passed in, so it may be used only as long as that list
        // lives and is not changed.
        EXPECT_EQ(rcs_find_revision(revs, rev.c_str()), &r);
    }
    // co would hand out 1.5 for 1.9 and 1.1 of another page for this one's.
    for (const char *missing : {"1.6", "1.9", "2.1", "1.2.1.1"}) {
        EXPECT_EQ(rcs_checkout("TestSeite", missing), std::nullopt) << missing;
        EXPECT_EQ(rcs_find_revision(revs, missing), nullptr) << missing;
    }
    EXPECT_EQ(rcs_checkout("AndereSeite", "1.2"), std::nullopt);
    EXPECT_EQ(rcs_checkout("TestSeite", "1.1; ls"), std::nullopt);
    EXPECT_EQ(rcs_checkout("../TestSeite", "1.1"), std::nullopt);
    EXPECT_TRUE(rcs_revisions("NieGesehen").empty());
    EXPECT_TRUE(rcs_revisions("../TestSeite").empty());
    // Reading revisions writes nothing to the response, not even when the revision or the page is
    // refused.
    EXPECT_EQ(cap->body(), "");
}

TEST_F(RcsTest, DirectivesNeedTheirVariablesAndHideOthersHiddenPages) {
    save("TestSeite", "eins\n", "HansMeier");
    as("GeheimRat");
    // Saved directly because save() passes false for the last argument; here it is true, which
    // hides the page from HansMeier.
    ASSERT_TRUE(
        page_edit("VerborgenSeite", "", "x\n", "", "GeheimRat", "", "", "", "", 0, false, true));
    const std::string head = "TableBegin(6)\nTableHeadBegin()\n"
                             "TableCellBegin()\nPuts(Von)\nTableCellEnd()\n"
                             "TableCellBegin()\nPuts(Nach)\nTableCellEnd()\n"
                             "TableCellBegin()\nPuts(Version)\nTableCellEnd()\n"
                             "TableCellBegin()\nPuts(Datum)\nTableCellEnd()\n"
                             "TableCellBegin()\nPuts(Ge\xE4ndert von)\nTableCellEnd()\n"
                             "TableCellBegin()\nPuts(Differenzen)\nTableCellEnd()\n"
                             "TableHeadEnd()\n";
    // A directive that lacks a variable prints its own name in brackets, while a page hidden from
    // the viewer gives no output at all. The revision directive accepts rev2 in place of rev, but
    // rev1 is not enough.
    struct Case {
        void (*directive)();
        const char *page, *rev1, *rev2, *want;
    } cases[] = {
        {do_history, nullptr, nullptr, nullptr, "Puts([PageHistory])\n"},
        {do_history, "VerborgenSeite", nullptr, nullptr, ""},
        {do_diffs, "TestSeite", "1.1", nullptr, "Puts([PageDiffs])\n"},
        {do_diffs, nullptr, "1.1", "1.2", "Puts([PageDiffs])\n"},
        {do_diffs, "VerborgenSeite", "1.1", "1.2", ""},
        {do_revision, "TestSeite", "1.1", "1.2", "Puts(1.2)\n"},
        {do_revision, "TestSeite", "1.1", nullptr, "Puts([PageRevision])\n"},
    };
    for (const Case &c : cases) {
        // Also clears the variables of the case before. Otherwise the case without a page would
        // still find TestSeite.
        as("HansMeier");
        // A null leaves the variable unset, which is different from setting it to an empty text.
        for (auto [name, value] : {std::pair{"page", c.page}, {"rev1", c.rev1}, {"rev2", c.rev2}})
            if (value) var_set(server->variables, name, value);
        RecorderScope rs;
        c.directive();
        EXPECT_EQ(recorder_text(), c.want) << (c.page ? c.page : "<null>");
        EXPECT_EQ(cap->body(), "");
    }
    // One revision: one row, and off the screen no form around it.
    as("HansMeier");
    var_set(server->variables, "page", "TestSeite");
    {
        RecorderScope rs;
        do_history();
        std::string ops = recorder_text();
        EXPECT_EQ(ops.substr(0, head.size()), head);
        EXPECT_NE(ops.find("external_link(/Revision/TestSeite?rev=1.1, 1.1)\n"), std::string::npos);
        // The two closing operations are 14 + 11 = 25 characters long with their newlines, so
        // nothing follows the end of the table.
        EXPECT_EQ(ops.substr(ops.size() - 25), "TableRowEnd()\nTableEnd()\n");
        EXPECT_EQ(cap->body(), "diff\n");
    }
    // The revision view names its own revision.
    as("HansMeier");
    var_set(server->variables, "rev2", "1.2");
    // With both set, rev goes before rev2. The number is printed as given: TestSeite has no 1.3,
    // and no page is named here.
    var_set(server->variables, "rev", "1.3");
    RecorderScope rs;
    do_revision();
    EXPECT_EQ(recorder_text(), "Puts(1.3)\n");
}

} // namespace
