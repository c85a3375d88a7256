// The history and difference views of the real binary, over pages saved
// through the save form and checked in by the real RCS programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <crypt.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/wiki_fixture.h"

namespace fs = std::filesystem;

namespace {

// Closes the block before it in the expected difference markup: it comes once before the old text
// and once before the new. A hunk that only adds lines has no old block, so it holds a single
// ruler.
const std::string RULER = "<hr noshade size=\"1\" color=\"#8CACBB\">\n";

// Seeds three users and lets each test start the daemon itself through begin(), so that
// environment variables and extra pages can be set first. The helpers then save revisions through
// the form and cut the part to be compared out of the answers.
class History : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        // GTEST_SKIP returns from SetUp and keeps the test body from running. The check looks at
        // the programs the test process can find, so even the test that runs the daemon without
        // RCS is skipped where they are not installed.
        if (program_path("ci").empty() || program_path("rlog").empty() ||
            program_path("rcsdiff").empty())
            GTEST_SKIP() << "RCS programs are not installed (scripts/bootstrap installs them)";
        // crypt hands back a pointer into storage that a later call may overwrite, so the hash is
        // copied into a string. The three users share it, which is why begin() logs each of them
        // in with the same password.
        std::string hash = crypt("geheim", "ab");
        write_user("HansMeier", "Hans", hash);
        write_user("ErnaSchulz", "Erna", hash);
        // This user is written as a plain page because the home page needs "hidden: yes" in its
        // metadata, beside the password line that makes the login work. The log test relies on the
        // home page being hidden from the others.
        write_page("GeheimRat", "Rat",
                   "title: Geheim Rat\npagetype: homepage\nowner: GeheimRat\nhidden: yes\n"
                   "password: " +
                       hash + "\n");
    }
    // Call this after the last change to env. A failed ASSERT here ends begin() itself, not the
    // test that called it, so the first failure reported is the one to read.
    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "geheim");
        erna = login("ErnaSchulz", "geheim");
        rat = login("GeheimRat", "geheim");
        ASSERT_FALSE(hans.empty());
        ASSERT_FALSE(erna.empty());
        ASSERT_FALSE(rat.empty());
    }
    // Posts one save and so makes one revision. seqno is the count of earlier saves of the page: 0
    // creates it as 1.1, 1 gives 1.2. The text is encoded but the page name is not, so names must
    // need no encoding; extra has to begin with "&". This overload hides the fixture's own save.
    void save(const std::string &cookies, const std::string &page, const std::string &text,
              int seqno, const std::string &extra = "") {
        HttpResponse r = post("/Save/" + page,
                              "page=" + page + "&text=" + url_encode(text) +
                                  "&seqno=" + std::to_string(seqno) + extra,
                              cookies);
        ASSERT_EQ(r.status, 200) << r.raw;
    }
    // The difference division up to the "</div>" that closes it.
    static std::string diff_division(const std::string &body) {
        // Counts nesting instead of searching for the first closing tag, since the division holds
        // others. With one inner head division the depth runs 1, 2, 1, 0, and the cut is made at
        // 0, including the six characters of "</div>". A page without a difference gives an empty
        // string.
        size_t at = body.find("<div class=\"diff\">");
        if (at == std::string::npos) return "";
        int depth = 0;
        for (size_t p = at; p < body.size(); p++) {
            if (body.compare(p, 4, "<div") == 0) depth++;
            if (body.compare(p, 6, "</div>") == 0 && --depth == 0)
                return body.substr(at, p + 6 - at);
        }
        // Returning the rest keeps the broken markup visible in the failure message of the
        // comparison that follows.
        return body.substr(at); // never closed
    }
    // Checks the two head lines (page, revision, date, author; no server
    // path) and returns what follows them.
    static std::string hunks(const std::string &division, const std::string &page, const char *rev1,
                             const char *rev2) {
        // Builds the pattern for one head line. The dot of the revision is escaped, so 1.1 becomes
        // 1\.1 and cannot match 1x1; the page name goes in as it is and must hold no regex
        // characters. The date is matched by its form and the author by any link.
        auto line = [&](const char *side, std::string rev) {
            rev = std::regex_replace(rev, std::regex("\\."), "\\.");
            return std::string(side) + ": <a href=\"/Revision/" + page + "\\?rev=" + rev +
                   "\" title=\"[^\"]*\" class=\"gotopage\">" + page + ", Version " + rev +
                   "</a>, \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d, <a [^\n]*</a><br>\n";
        };
        std::regex head("<div class=\"diff\">\n<div class=\"head\">\n" + line("Von", rev1) +
                        line("Nach", rev2));
        std::smatch m;
        // match_continuous ties the match to the start of the division. The cut below depends on
        // it: the length of the match equals the offset of the remaining text only when the match
        // begins at 0.
        EXPECT_TRUE(std::regex_search(division, m, head, std::regex_constants::match_continuous))
            << division;
        // After a mismatch the whole division is returned, so the caller's comparison fails as
        // well and shows the full text.
        return m.empty() ? division : division.substr(m.length(0));
    }
    // The text of a source view's read-only text area, unescaped.
    static std::string source_of(const std::string &body) {
        // The search string is ten characters long with its newline, hence the 10 in the cut
        // below. If it is missing, the second search starts at npos and finds nothing either, so
        // both results can be tested together afterwards.
        size_t at = body.find("readonly>\n");
        size_t end = body.find("</textarea>", at);
        if (at == std::string::npos || end == std::string::npos) return "<no source>";
        std::string text = body.substr(at + 10, end - at - 10);
        // "&amp;" has to come last. Text saved as "&lt;" is served as "&amp;lt;"; decoding the
        // ampersand first would make it "&lt;" and then "<", which was never saved.
        for (auto [from, to] : {std::pair<const char *, const char *>{"&lt;", "<"},
                                {"&gt;", ">"},
                                {"&quot;", "\""},
                                {"&#x25;", "%"},
                                {"&amp;", "&"}})
            text = std::regex_replace(text, std::regex(from), to);
        return text;
    }
    // The sequence number the restore form of a revision view carries.
    std::string restore_seqno(const std::string &cookies, const std::string &page,
                              const std::string &rev) {
        // The number is the page's state at the time of this view, so a save made afterwards
        // outdates it. A view without a restore form, such as that of the newest revision, gives
        // an empty string, which callers check before they post.
        HttpResponse r = get("/Revision/" + page + "?rev=" + rev, cookies);
        std::smatch m;
        if (!std::regex_search(r.body, m, std::regex("name=\"seqno\" value=\"([0-9]+)\"")))
            return "";
        return m[1];
    }
    // The login cookies of the three users, filled by begin(). After a restart a test logs in
    // again the user it goes on with.
    std::string hans, erna, rat;
};

TEST_F(History, ThreeSavesByTwoUsersGiveThreeRowsNewestFirst) {
    begin();
    // The two clock readings enclose the three check-ins; the dates shown in the table must fall
    // between them.
    time_t before = time(nullptr);
    save(hans, "ProjektSeite", "eins\n", 0);
    save(erna, "ProjektSeite", "zwei\n", 1);
    save(hans, "ProjektSeite", "drei\n", 2);
    time_t after = time(nullptr);

    HttpResponse r = get("/History/ProjektSeite", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    std::smatch m;
    // One row per revision with its two choices; the form compares the
    // newest change to begin with.
    auto row = [](const char *rev, const char *from, const char *to, const char *user,
                  const char *diff) {
        // The revision is escaped once and used in the radio buttons, the link and its label. user
        // completes an open href attribute, so it carries the page name, the closing quote and the
        // display name, as in HansMeier">Hans Meier. Each row has one capture group, its date,
        // which makes the dates groups 1 to 3.
        std::string v = std::regex_replace(rev, std::regex("\\."), "\\.");
        return "<tr>\n<td><input type=\"radio\" name=\"rev1\" value=\"" + v +
               "\" aria-label=\"Von Version " + v + "\"" + from +
               "></td>\n<td><input type=\"radio\" name=\"rev2\" value=\"" + v +
               "\" aria-label=\"Nach Version " + v + "\"" + to +
               "></td>\n<td class=\"number\"><a href=\"/Revision/ProjektSeite\\?rev=" + v +
               "\" title=\"/Revision/ProjektSeite\\?rev=" + v + "\" class=\"gotopage\">" + v +
               "</a></td>\n<td>([0-9: -]+)</td>\n<td><a class=\"gotopage\" title=\"Homepage\" "
               "href=\"/Wiki/" +
               user + "</a></td>\n<td>" + diff + "\n</td>\n</tr>\n";
    };
    // Rows stand newest first. 1.2 is preselected in the first column and 1.3 in the second, so
    // submitting the form untouched compares 1.2 with 1.3. The oldest row has no predecessor, and
    // its "diff" is plain text without a link.
    const std::regex table(
        "<form method=\"get\" class=\"history\" action=\"/Diff/ProjektSeite\">\n"
        "<table><tbody>\n<tr>\n<th>Von</th>\n<th>Nach</th>\n<th>Version</th>\n<th>Datum</th>\n"
        "<th>Ge\xc3\xa4ndert von</th>\n<th>Differenzen</th>\n</tr>\n" +
        row("1.3", "", " checked", "HansMeier\">Hans Meier",
            "<a class=\"gotopage\" href=\"/Diff/ProjektSeite\\?rev1=1\\.2&rev2=1\\.3\" "
            "title=\"1\\.2 - 1\\.3\">diff</a>") +
        row("1.2", " checked", "", "ErnaSchulz\">Erna Schulz",
            "<a class=\"gotopage\" href=\"/Diff/ProjektSeite\\?rev1=1\\.1&rev2=1\\.2\" "
            "title=\"1\\.1 - 1\\.2\">diff</a>") +
        row("1.1", "", "", "HansMeier\">Hans Meier", "diff") +
        "</tbody></table>\n<input class=\"content\" type=\"submit\" value=\"Gew\xc3\xa4hlte "
        "Versionen "
        "vergleichen\">\n"
        "</form>\n");
    ASSERT_TRUE(std::regex_search(r.body, m, table)) << r.body;
    // Local dates of the newer revision of each row, within the saves.
    for (int i : {1, 2, 3}) {
        // strptime sets just the fields it reads, so the structure starts zeroed. Setting tm_isdst
        // to -1 lets mktime work out whether summer time applies; with the 0 left in place, a
        // summer date would come out an hour off. One second of slack is allowed on either side.
        struct tm tm {};
        ASSERT_NE(strptime(m[i].str().c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr) << m[i];
        tm.tm_isdst = -1;
        time_t t = mktime(&tm);
        EXPECT_GE(t, before - 1) << m[i];
        EXPECT_LE(t, after + 1) << m[i];
    }
    // The menu bar of the page leads to this view.
    HttpResponse v = get("/Wiki/ProjektSeite", hans);
    EXPECT_NE(
        v.body.find("<a href=\"/History/ProjektSeite\" title=\"Page-History\" accesskey=\"h\">"
                    "<img src=\"/Files/version.png\" alt=\"History\"></a>\n"),
        std::string::npos)
        << v.body;
}

TEST_F(History, DateWestOfUtcCarriesNoZoneOffset) {
    env["TZ"] = "EST5"; // five hours west, no summer time: rlog writes "-05"
    begin();
    time_t before = time(nullptr);
    save(hans, "ProjektSeite", "eins\n", 0);
    save(erna, "ProjektSeite", "zwei\n", 1);
    time_t after = time(nullptr);
    HttpResponse r = get("/History/ProjektSeite", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    std::smatch m;
    // The group takes anything up to the next tag, so a zone suffix such as "-05" would be
    // captured with the date and then match none of the allowed strings.
    ASSERT_TRUE(std::regex_search(r.body, m, std::regex(">1\\.2</a></td>\n<td>([^<]*)</td>")))
        << r.body;
    // Lists each second of the window as the daemon should print it. The five hours are subtracted
    // first and gmtime_r formats the result, so the test's own time zone plays no part: 12:00:00
    // UTC becomes 07:00:00.
    std::vector<std::string> allowed;
    for (time_t t = before - 1; t <= after + 1; t++) {
        time_t local = t - 5 * 3600;
        struct tm tm {};
        gmtime_r(&local, &tm);
        char text[32];
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
        allowed.push_back(text);
    }
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), m[1].str()), allowed.end()) << m[1];
}

TEST_F(History, LogUsersWithoutOrHiddenHomePage) {
    begin();
    save(hans, "ProjektSeite", "eins\n", 0);
    save(erna, "ProjektSeite", "zwei\n", 1);
    save(rat, "ProjektSeite", "drei\n", 2);
    // Erna's home page goes away; her revision stays in the history.
    stop();
    // The files are removed while the daemon is stopped, and the new process starts without this
    // home page. Revision 1.2 still names her in the log.
    fs::remove(pagedir + "/ErnaSchulz.wik");
    fs::remove(pagedir + "/ErnaSchulz.met");
    ASSERT_TRUE(start()) << stderr_text();
    hans = login("HansMeier", "geheim");

    HttpResponse r = get("/History/ProjektSeite", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    // For a reader who may not see the home page, the author of 1.3 stands in the cell as plain
    // text without a link.
    EXPECT_NE(r.body.find("<td>Geheim Rat</td>\n<td><a class=\"gotopage\" "
                          "href=\"/Diff/ProjektSeite?rev1=1.2&rev2=1.3\""),
              std::string::npos)
        << r.body;
    // The author of 1.2 has no page any more, so the cell offers to create one and shows the user
    // name ErnaSchulz instead of the display name Erna Schulz.
    EXPECT_NE(r.body.find("<td><a class=\"createpage\" title=\"Erzeuge neue Seite...\" "
                          "href=\"/Wiki/ErnaSchulz\">ErnaSchulz</a></td>\n"
                          "<td><a class=\"gotopage\" "
                          "href=\"/Diff/ProjektSeite?rev1=1.1&rev2=1.2\""),
              std::string::npos)
        << r.body;
}

TEST_F(History, DifferenceOfAChangedLineAndOfAnAddedOnlyHunk) {
    begin();
    save(hans, "ProjektSeite", "eins\nzwei\ndrei\n", 0);
    save(hans, "ProjektSeite", "eins\nZWEI\ndrei\n", 1);
    save(hans, "ProjektSeite", "eins\nZWEI\ndrei\nvier\n", 2);

    HttpResponse r = get("/Diff/ProjektSeite?rev1=1.1&rev2=1.2", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_NE(r.body.find("These are the changes to revision 1.2 for page "), std::string::npos)
        << r.body;
    // A replaced line appears in both blocks, each time inside a "changed" division, with the
    // unchanged lines around it. The head lines are matched and removed by hunks(), so this exact
    // comparison does not depend on dates.
    EXPECT_EQ(hunks(diff_division(r.body), "ProjektSeite", "1.1", "1.2"),
              "</div>\n<div class=\"head\">\n</div>\n" + RULER +
                  "<div class=\"old\">\neins\n<br>\n<div class=\"changed\">\nzwei\n<br>\n"
                  "</div>\ndrei\n<br>\n</div>\n" +
                  RULER +
                  "<div class=\"new\">\neins\n<br>\n<div class=\"changed\">\nZWEI\n<br>\n"
                  "</div>\ndrei\n<br>\n</div>\n</div>");

    r = get("/Diff/ProjektSeite?rev1=1.2&rev2=1.3", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    // Nothing was removed between 1.2 and 1.3, so there is just the new block, with the fourth
    // line marked as added.
    EXPECT_EQ(hunks(diff_division(r.body), "ProjektSeite", "1.2", "1.3"),
              "</div>\n<div class=\"head\">\n</div>\n" + RULER +
                  "<div class=\"new\">\neins\n<br>\nZWEI\n<br>\ndrei\n<br>\n"
                  "<div class=\"added\">\nvier\n<br>\n</div>\n</div>\n</div>");

    // Without the revisions the view shows its placeholders.
    r = get("/Diff/ProjektSeite", hans);
    // Leaving out both numbers is answered with 200 and literal placeholders, unlike a number that
    // is present but malformed, which gives 400.
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_NE(r.body.find("[PageDiffs]"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("[PageRevision]"), std::string::npos);
    EXPECT_EQ(r.body.find("<div class=\"diff\">"), std::string::npos);
}

TEST_F(History, RevisionTextsReachTheProgramsOnlyAsCheckedNumbers) {
    // Stand-ins on the daemon's path record each call's arguments and hand
    // over to the real programs.
    std::string bin = root + "/bin";
    fs::create_directories(bin);
    std::string calls = root + "/calls";
    fs::create_directories(calls);
    for (const char *prog : {"rcsdiff", "rlog", "co"}) {
        // mktemp gives each call a file of its own, so repeated calls do not overwrite one
        // another. The arguments are written with a NUL after each, and exec passes them on
        // unchanged. The real program is named by the path found in the test process; its bare
        // name would lead back to this script.
        write_file(bin + "/" + prog, "#!/bin/sh\nf=$(mktemp " + calls + "/" + prog +
                                         ".XXXXXX)\nprintf '%s\\0' \"$@\" > \"$f\"\nexec " +
                                         program_path(prog) + " \"$@\"\n");
        fs::permissions(bin + "/" + prog, fs::perms::owner_all);
    }
    env["PATH"] = bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    begin();
    save(hans, "ProjektSeite", "eins\n", 0);
    save(hans, "ProjektSeite", "zwei\n", 1);
    // Returns the calls made since the last time and deletes their files. A recorded rcsdiff call
    // with -q and -c reads "rc: -q -c ", where the trailing space is the NUL after the last
    // argument. Directory order is unspecified, so the list is sorted.
    auto take_calls = [&] {
        std::vector<std::string> seen;
        for (const auto &e : fs::directory_iterator(calls)) {
            std::string args = read_file(e.path().string());
            std::replace(args.begin(), args.end(), '\0', ' ');
            seen.push_back(e.path().filename().string().substr(0, 2) + ": " + args);
            fs::remove(e.path());
        }
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    // Without this the first query would be charged with calls made during start-up and the two
    // saves.
    take_calls(); // the start-up probe and the check-ins

    // A file with this name, or with 2, 3 or 4 added, would appear if a shell ran part of the
    // revision text. The first text mixes a semicolon, quotes and backticks; the second starts
    // with a dash like an option and holds a command substitution.
    std::string marker = root + "/angriff";
    std::string evil1 = "1.1; touch " + marker + " 'x\" `touch " + marker + "2`";
    std::string evil2 = "-o" + marker + "3 $(touch " + marker + "4)";
    std::string page = pagedir + "/ProjektSeite.wik";
    for (const std::string &query : std::vector<std::string>{
             "/Diff/ProjektSeite?rev1=" + url_encode(evil1) + "&rev2=1.2",
             "/Diff/ProjektSeite?rev1=1.1&rev2=" + url_encode(evil2),
             "/Diff/ProjektSeite?rev1=" + url_encode(evil1), "/Diff/ProjektSeite?rev1=1&rev2=1.2",
             "/Revision/ProjektSeite?rev=" + url_encode(evil2), "/Revision/ProjektSeite?rev=1.2.1",
             "/Revision/ProjektSeite",
             "/Revision/ProjektSeite?rev=" + url_encode(evil1) + "&mode=txt",
             "/Revision/ProjektSeite?rev=HEAD&mode=rtf"}) {
        HttpResponse r = get(query, hans);
        EXPECT_EQ(r.status, 400) << query << "\n" << r.raw;
        EXPECT_NE(r.body.find("Das ist keine Versionsnummer!"), std::string::npos) << query;
        EXPECT_NE(r.body.find("<div class=\"bar\">"), std::string::npos) << query; // page frame
        // An empty list shows that the refusal comes before a program is started, not from an
        // error the program returned.
        EXPECT_EQ(take_calls(), std::vector<std::string>()) << query;
    }
    HttpResponse r =
        post("/RestoreRevision/ProjektSeite", "rev=" + url_encode(evil1) + "&seqno=9", hans);
    // The restore answers 400 like the views, again without a recorded call, and the page file
    // below keeps its second text.
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(take_calls(), std::vector<std::string>());
    for (const char *suffix : {"", "2", "3", "4"})
        EXPECT_FALSE(fs::exists(marker + suffix)) << suffix;
    EXPECT_EQ(read_file(page), "zwei\n");

    // Good numbers travel glued to their -r, after rlog has listed them.
    r = get("/Diff/ProjektSeite?rev1=1.2&rev2=1.1", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    // The order of the query is kept, newer revision first, and the path is an argument of its
    // own. The comparison is exact, so adding or dropping one rlog call in the daemon fails here
    // too.
    EXPECT_EQ(take_calls(),
              (std::vector<std::string>{"rc: -q -c -zLT -r1.2 -r1.1 " + page + " ",
                                        "rl: -zLT " + page + " ", "rl: -zLT " + page + " "}));
    r = get("/Revision/ProjektSeite?rev=1.1", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(take_calls(),
              (std::vector<std::string>{"co: -q -ko -p -r1.1 " + page + " ",
                                        "rl: -zLT " + page + " ", "rl: -zLT " + page + " "}));
}

TEST_F(History, FiveRevisionsReadBackAsSavedInEveryView) {
    begin();
    // texts[i] becomes revision 1.(i+1). The texts cover markup and HTML characters, leading
    // spaces, a placeholder and several lines. The second literal is split after \xBC because a
    // hex escape takes as many hex digits as follow, and the "c" of "ckt" is one.
    const std::string texts[] = {"Erste Fassung mit '''fett''' & <spitz> 100%\n",
                                 "Zweite Fassung\n  einger\xC3\xBC"
                                 "ckt\n",
                                 "Dritte ist [PageRevision]\n", "Vierte\nmit zwei Zeilen\n",
                                 "F\xC3\xBCnfte und letzte\n"};
    for (int i = 0; i < 5; i++)
        save(i % 2 ? erna : hans, "ProjektSeite", texts[i], i);
    for (int i = 0; i < 5; i++) {
        std::string rev = "1." + std::to_string(i + 1);
        HttpResponse src = get("/Revision/ProjektSeite?rev=" + rev + "&mode=txt", hans);
        ASSERT_EQ(src.status, 200) << src.raw;
        // The source must equal what was saved byte for byte, so markup and placeholders stay
        // unexpanded in this view.
        EXPECT_EQ(source_of(src.body), texts[i]) << rev;
        EXPECT_NE(src.body.find("<b>Version " + rev + "</b> vom "), std::string::npos) << rev;
    }

    HttpResponse r = get("/Revision/ProjektSeite?rev=1.1", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_NE(r.body.find("Erste Fassung mit <b>fett</b> &amp; &lt;spitz&gt; 100&#x25;"),
              std::string::npos)
        << r.body;
    EXPECT_EQ(r.body.find("letzte"), std::string::npos);
    EXPECT_TRUE(std::regex_search(
        r.body, std::regex("<div class=\"notice revision\">\n<b>Version 1\\.1</b> vom "
                           "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d, gespeichert von <a "
                           "class=\"gotopage\" title=\"Homepage\" href=\"/Wiki/HansMeier\">Hans "
                           "Meier</a>\\. Die aktuelle Version ist 1\\.5\\.<br>\n")))
        << r.body;
    // These links write the ampersand as "&amp;", while those in the history table have a bare
    // "&". The tests compare literally, so changing either form means changing its expectations.
    for (const char *link :
         {"href=\"/Wiki/ProjektSeite\"", "href=\"/Diff/ProjektSeite?rev1=1.1&amp;rev2=1.5\"",
          "href=\"/History/ProjektSeite\"", "href=\"/Revision/ProjektSeite?rev=1.1&amp;mode=txt\"",
          "href=\"/Revision/ProjektSeite?rev=1.1&amp;mode=print\"",
          "href=\"/Revision/ProjektSeite.rtf?rev=1.1&amp;mode=rtf\"",
          "<form method=\"post\" class=\"restore\" action=\"/RestoreRevision/ProjektSeite\">"})
        EXPECT_NE(r.body.find(link), std::string::npos) << link;
    // The heading and menu bar are those of the page itself.
    EXPECT_NE(r.body.find("<a href=\"/Edit/ProjektSeite\""), std::string::npos);

    r = get("/Revision/ProjektSeite?rev=1.3", hans);
    // The placeholder takes the number of the revision being viewed, 1.3, although the newest is
    // 1.5 by now.
    EXPECT_NE(r.body.find("Dritte ist 1.3\n"), std::string::npos) << r.body;
    r = get("/Revision/ProjektSeite?rev=1.5", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    // The newest revision has nothing to be restored or compared with, so its view drops both the
    // form and the link to the difference.
    EXPECT_NE(r.body.find("Das ist die aktuelle Version."), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("/RestoreRevision/"), std::string::npos);
    EXPECT_EQ(r.body.find("Unterschied zur aktuellen Version"), std::string::npos);

    HttpResponse p = get("/Revision/ProjektSeite?rev=1.1&mode=print", hans);
    ASSERT_EQ(p.status, 200) << p.raw;
    EXPECT_NE(p.body.find("Erste Fassung mit <b>fett</b>"), std::string::npos) << p.body;
    EXPECT_NE(p.body.find("<b>Version 1.1</b> vom "), std::string::npos) << p.body;
    EXPECT_EQ(p.body.find("<form"), std::string::npos) << p.body;
    HttpResponse rtf = get("/Revision/ProjektSeite.rtf?rev=1.2&mode=rtf", hans);
    ASSERT_EQ(rtf.status, 200) << rtf.raw;
    EXPECT_NE(rtf.header("Content-Type").find("text/rtf"), std::string::npos) << rtf.head;
    // Five characters are compared: the brace, the backslash and "rtf". The check for "<" further
    // down can stand for leaked HTML because the text of 1.2 has no such character itself.
    EXPECT_EQ(rtf.body.substr(0, 5), "{\\rtf");
    EXPECT_NE(rtf.body.find("Zweite Fassung"), std::string::npos) << rtf.body;
    EXPECT_NE(rtf.body.find("Version 1.2"), std::string::npos) << rtf.body;
    EXPECT_EQ(rtf.body.find("<"), std::string::npos) << rtf.body;

    // Reading old revisions left the page as it is.
    EXPECT_EQ(read_file(pagedir + "/ProjektSeite.wik"), "F\xFCnfte und letzte\n");
    HttpResponse v = get("/Wiki/ProjektSeite", hans);
    EXPECT_NE(v.body.find("F\xC3\xBCnfte und letzte"), std::string::npos) << v.body;
    EXPECT_EQ(v.body.find("notice revision"), std::string::npos);
}

TEST_F(History, AnyTwoRevisionsCompareEitherWayAndWhole) {
    begin();
    // Each text differs from the one before by a single step: b changes, e is added, c changes.
    // Comparing 1.1 with 1.4 must therefore span several revisions, and the fourth save comes from
    // another user so that the author shown can be told apart.
    const char *texts[] = {"a\nb\nc\nd\n", "a\nB\nc\nd\n", "a\nB\nc\nd\ne\n", "a\nB\nC\nd\ne\n"};
    for (int i = 0; i < 4; i++)
        save(i == 3 ? erna : hans, "ProjektSeite", texts[i], i);
    HttpResponse r = get("/Diff/ProjektSeite?rev1=1.1&rev2=1.4", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    std::string forth = diff_division(r.body);
    EXPECT_NE(forth.find("Nach: <a href=\"/Revision/ProjektSeite?rev=1.4\""), std::string::npos);
    EXPECT_NE(forth.find(">Erna Schulz</a><br>\n</div>"), std::string::npos) << forth;
    EXPECT_EQ(forth.find(pagedir), std::string::npos) << forth; // no server path
    // The neighbouring lines b and c were changed in different revisions but form one "changed"
    // block. The added e stands in the new block alone.
    EXPECT_EQ(hunks(forth, "ProjektSeite", "1.1", "1.4"),
              "</div>\n<div class=\"head\">\n</div>\n" + RULER +
                  "<div class=\"old\">\na\n<br>\n<div class=\"changed\">\nb\n<br>\nc\n<br>\n"
                  "</div>\nd\n<br>\n</div>\n" +
                  RULER +
                  "<div class=\"new\">\na\n<br>\n<div class=\"changed\">\nB\n<br>\nC\n<br>\n"
                  "</div>\nd\n<br>\n<div class=\"added\">\ne\n<br>\n</div>\n</div>\n</div>");
    r = get("/Diff/ProjektSeite?rev1=1.4&rev2=1.1", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_NE(r.body.find("These are the changes to revision 1.1 for page "), std::string::npos);
    // Backwards, the old block holds the newer text, and e turns from an added line into a deleted
    // one.
    EXPECT_EQ(hunks(diff_division(r.body), "ProjektSeite", "1.4", "1.1"),
              "</div>\n<div class=\"head\">\n</div>\n" + RULER +
                  "<div class=\"old\">\na\n<br>\n<div class=\"changed\">\nB\n<br>\nC\n<br>\n"
                  "</div>\nd\n<br>\n<div class=\"deleted\">\ne\n<br>\n</div>\n</div>\n" +
                  RULER +
                  "<div class=\"new\">\na\n<br>\n<div class=\"changed\">\nb\n<br>\nc\n<br>\n"
                  "</div>\nd\n<br>\n</div>\n</div>");

    // A long page shows a few lines around its change, and the whole text
    // one link away.
    std::string longer;
    for (int i = 1; i <= 40; i++)
        longer += "Zeile " + std::to_string(i) + (i == 20 ? " neu" : "") + "\n";
    save(hans, "ProjektSeite", std::regex_replace(longer, std::regex(" neu"), ""), 4);
    save(hans, "ProjektSeite", longer, 5);
    r = get("/Diff/ProjektSeite?rev1=1.5&rev2=1.6", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    std::string some = diff_division(r.body);
    EXPECT_NE(some.find("\nZeile 17\n"), std::string::npos) << some;
    EXPECT_EQ(some.find("\nZeile 16\n"), std::string::npos) << some;
    EXPECT_NE(r.body.find("href=\"/Diff/ProjektSeite?rev1=1.5&amp;rev2=1.6&amp;full=yes\""),
              std::string::npos)
        << r.body;
    r = get("/Diff/ProjektSeite?rev1=1.5&rev2=1.6&full=yes", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    std::string whole = diff_division(r.body);
    for (const char *line : {"\nZeile 1\n", "\nZeile 16\n", "\nZeile 40\n"})
        EXPECT_NE(whole.find(line), std::string::npos) << line;
    EXPECT_NE(whole.find("<div class=\"changed\">\nZeile 20 neu\n"), std::string::npos) << whole;
    EXPECT_NE(r.body.find("Nur die \xC3\x84nderungen zeigen"), std::string::npos);
}

TEST_F(History, RestoreChecksTheOldTextInAsANewRevision) {
    begin();
    const std::string texts[] = {"eins\n", "zwei\n", "drei\n", "vier\n", "f\xC3\xBCnf\n"};
    // The title is sent with each save, so that its survival can be checked after a restore, whose
    // request carries just rev and seqno.
    for (int i = 0; i < 5; i++)
        save(hans, "ProjektSeite", texts[i], i, "&title=Mein+Projekt");
    // Restoring changes the page, so a plain GET is refused with 405 and the form has to be
    // posted.
    ASSERT_EQ(get("/RestoreRevision/ProjektSeite?rev=1.2", erna).status, 405);

    std::string seqno = restore_seqno(erna, "ProjektSeite", "1.2");
    ASSERT_FALSE(seqno.empty());
    HttpResponse r = post("/RestoreRevision/ProjektSeite", "rev=1.2&seqno=" + seqno, erna);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_NE(r.body.find("Version 1.2 wurde wiederhergestellt"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("zwei"), std::string::npos);
    // The restored text is written to the page file itself, not merely recorded as a revision.
    EXPECT_EQ(read_file(pagedir + "/ProjektSeite.wik"), "zwei\n");
    // The new revision, its author and its log message; the title stays.
    HttpResponse h = get("/History/ProjektSeite", hans);
    EXPECT_TRUE(std::regex_search(
        h.body, std::regex(">1\\.6</a></td>\n<td>[^<]*</td>\n<td><a class=\"gotopage\" "
                           "title=\"Homepage\" href=\"/Wiki/ErnaSchulz\">Erna Schulz</a> "
                           "\\(wiederhergestellt aus 1\\.2\\)</td>")))
        << h.body;
    EXPECT_EQ(source_of(get("/Revision/ProjektSeite?rev=1.6&mode=txt", hans).body), "zwei\n");
    // 1.5 keeps its text: a restore adds 1.6 on top and removes nothing from the history.
    EXPECT_EQ(source_of(get("/Revision/ProjektSeite?rev=1.5&mode=txt", hans).body), texts[4]);
    EXPECT_NE(get("/Wiki/ProjektSeite", hans).body.find("<title>Mein Projekt"), std::string::npos);

    // A restore from a view that a later save overtook changes nothing.
    r = post("/RestoreRevision/ProjektSeite", "rev=1.3&seqno=" + seqno, hans);
    EXPECT_EQ(r.status, 409) << r.raw;
    EXPECT_NE(r.body.find("Die Seite wurde inzwischen ge\xC3\xA4ndert!"), std::string::npos)
        << r.body;
    EXPECT_EQ(read_file(pagedir + "/ProjektSeite.wik"), "zwei\n");
    EXPECT_EQ(get("/Revision/ProjektSeite?rev=1.7", hans).status, 404);

    // The restore itself is undone the same way.
    seqno = restore_seqno(hans, "ProjektSeite", "1.5");
    r = post("/RestoreRevision/ProjektSeite", "rev=1.5&seqno=" + seqno, hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(read_file(pagedir + "/ProjektSeite.wik"), "f\xFCnf\n");
    h = get("/History/ProjektSeite", hans);
    EXPECT_NE(h.body.find("Hans Meier</a> (wiederhergestellt aus 1.5)"), std::string::npos)
        << h.body;
}

TEST_F(History, RevisionsThatAreNotThereAre404InThePageFrame) {
    write_page("AltSeite", "alt\n", "title: Alt Seite\nowner: HansMeier\n"); // never checked in
    begin();
    // This gives revisions 1.1 to 1.5, so 1.6 is the first number past the end. The other page
    // stops at 1.2, which makes 1.4 valid for one page and absent from the other.
    for (int i = 0; i < 5; i++)
        save(hans, "ProjektSeite", "Text " + std::to_string(i) + "\n", i);
    save(hans, "AndereSeite", "eins\n", 0);
    save(hans, "AndereSeite", "zwei\n", 1);
    // detail is a fragment that tells similar answers apart: a number the page lacks, a page with
    // no recorded revisions, and a page that does not exist, which gets a different message.
    struct Case {
        const char *view, *message, *detail;
    } cases[] = {
        {"/Revision/ProjektSeite?rev=1.9", "Diese Version gibt es nicht!",
         "Die Seite ProjektSeite hat keine Version 1.9;"},
        {"/Revision/ProjektSeite?rev=1.2.1.1", "Diese Version gibt es nicht!", "1.2.1.1"},
        {"/Diff/ProjektSeite?rev1=1.1&rev2=1.6", "Diese Version gibt es nicht!", "1.6"},
        // 1.4 is a revision of ProjektSeite, not of this page.
        {"/Diff/AndereSeite?rev1=1.1&rev2=1.4", "Diese Version gibt es nicht!",
         "Die Seite AndereSeite hat keine Version 1.4;"},
        {"/Revision/AndereSeite?rev=1.4", "Diese Version gibt es nicht!", "1.4"},
        {"/Revision/AltSeite?rev=1.1", "Diese Version gibt es nicht!",
         "Von der Seite AltSeite sind keine Versionen aufgezeichnet."},
        {"/Revision/GibtEsNicht?rev=1.1", "Diese Seite gibt es nicht!", "keine Versionen"},
        {"/Diff/GibtEsNicht?rev1=1.1&rev2=1.2", "Diese Seite gibt es nicht!", "keine Versionen"},
    };
    for (const Case &c : cases) {
        HttpResponse r = get(c.view, hans);
        EXPECT_EQ(r.status, 404) << c.view << "\n" << r.raw;
        EXPECT_NE(r.body.find(c.message), std::string::npos) << c.view << "\n" << r.body;
        EXPECT_NE(r.body.find(c.detail), std::string::npos) << c.view;
        EXPECT_NE(r.body.find("<div class=\"bar\">"), std::string::npos) << c.view;
    }
    // The missing revision is reported with 404 even though the sequence number sent is not taken
    // from a view, and the page keeps its text.
    HttpResponse r = post("/RestoreRevision/AndereSeite", "rev=1.4&seqno=99", hans);
    EXPECT_EQ(r.status, 404) << r.raw;
    EXPECT_EQ(read_file(pagedir + "/AndereSeite.wik"), "zwei\n");
    // No page name: the start page with 404, as the other views answer.
    r = get("/Revision/foo?rev=1.1", hans);
    EXPECT_EQ(r.status, 404) << r.raw;
}

TEST_F(History, HiddenAndPrivatePagesKeepTheirRulesForEveryRevisionView) {
    begin();
    // The hidden and private flags are sent again with the second save, so both revisions are
    // stored under the same rule.
    save(rat, "GeheimSeite", "geheim eins\n", 0, "&hidden=yes");
    save(rat, "GeheimSeite", "geheim zwei\n", 1, "&hidden=yes");
    save(rat, "PrivatSeite", "privat eins\n", 0, "&private=yes");
    save(rat, "PrivatSeite", "privat zwei\n", 1, "&private=yes");

    HttpResponse own = get("/History/GeheimSeite", rat);
    ASSERT_EQ(own.status, 200) << own.raw;
    EXPECT_NE(own.body.find("href=\"/Diff/GeheimSeite?rev1=1.1&rev2=1.2\""), std::string::npos)
        << own.body;
    // The history lists nothing for another user; every other view is
    // refused as the page itself is.
    HttpResponse h = get("/History/GeheimSeite", hans);
    // The history answers 200 with its introduction but no table, so the status alone would not
    // show that the rows were withheld.
    ASSERT_EQ(h.status, 200) << h.raw;
    EXPECT_NE(h.body.find("This is the history of "), std::string::npos) << h.body;
    EXPECT_EQ(h.body.find("<table"), std::string::npos) << h.body;
    EXPECT_EQ(h.body.find("/Diff/GeheimSeite"), std::string::npos);
    const char *views[] = {
        "/Diff/GeheimSeite?rev1=1.1&rev2=1.2",        "/Revision/GeheimSeite?rev=1.1",
        "/Revision/GeheimSeite?rev=1.1&mode=txt",     "/Revision/GeheimSeite?rev=1.1&mode=print",
        "/Revision/GeheimSeite.rtf?rev=1.1&mode=rtf", "/Revision/GeheimSeite?rev=1.9"};
    // The last view asks for a revision that does not exist. Another user gets 403 for it as for
    // the rest, so the answer does not tell which numbers exist; the owner gets the 404.
    for (const char *view : views) {
        HttpResponse r = get(view, hans);
        EXPECT_EQ(r.status, 403) << view << "\n" << r.raw;
        EXPECT_NE(r.body.find("You are not allowed to view this page!"), std::string::npos) << view;
        // The trailing space matters: the search is for the start of the saved text, "geheim
        // eins".
        EXPECT_EQ(r.body.find("geheim "), std::string::npos) << view;
        HttpResponse mine = get(view, rat);
        EXPECT_EQ(mine.status, std::string(view).find("1.9") == std::string::npos ? 200 : 404)
            << view << "\n"
            << mine.raw;
    }
    HttpResponse r = post("/RestoreRevision/GeheimSeite", "rev=1.1&seqno=99", hans);
    EXPECT_EQ(r.status, 403) << r.raw;
    EXPECT_EQ(read_file(pagedir + "/GeheimSeite.wik"), "geheim zwei\n");

    // A private page's revisions are for everyone to read, its restore only
    // for whoever may change it.
    r = get("/Revision/PrivatSeite?rev=1.1", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_NE(r.body.find("privat eins"), std::string::npos) << r.body;
    // The form is left out for a reader who may not change the page. The post below sends the
    // request without it and must be refused all the same, since hiding the form does not protect
    // the page.
    EXPECT_EQ(r.body.find("/RestoreRevision/"), std::string::npos) << r.body;
    r = post("/RestoreRevision/PrivatSeite", "rev=1.1&seqno=99", hans);
    EXPECT_EQ(r.status, 403) << r.raw;
    EXPECT_NE(r.body.find("Sie d\xC3\xBCrfen diese Seite nicht \xC3\xA4ndern!"), std::string::npos)
        << r.body;
    EXPECT_EQ(read_file(pagedir + "/PrivatSeite.wik"), "privat zwei\n");
    r = get("/Revision/PrivatSeite?rev=1.1", rat);
    EXPECT_NE(r.body.find("action=\"/RestoreRevision/PrivatSeite\""), std::string::npos) << r.body;
}

TEST_F(History, WithoutRcsPagesAreSavedAndNoHistoryIsOffered) {
    // An empty directory as the whole search path keeps the daemon from finding the RCS programs,
    // while the test process keeps its own path. It must be set before begin() because the daemon
    // reports the missing programs in its start-up output.
    std::string empty = root + "/leer";
    fs::create_directories(empty);
    env["PATH"] = empty;
    begin();
    EXPECT_NE(stderr_text().find("Info:  RCS not found, no version management.\n"),
              std::string::npos)
        << stderr_text();
    save(hans, "ProjektSeite", "eins\n", 0);
    save(hans, "ProjektSeite", "zwei\n", 1);
    EXPECT_EQ(read_file(pagedir + "/ProjektSeite.wik"), "zwei\n");
    // RCS keeps its archive either beside the file or in a subdirectory called RCS, so both places
    // are checked.
    EXPECT_FALSE(fs::exists(pagedir + "/ProjektSeite.wik,v"));
    EXPECT_FALSE(fs::exists(pagedir + "/RCS"));

    HttpResponse v = get("/Wiki/ProjektSeite", hans);
    ASSERT_EQ(v.status, 200) << v.raw;
    EXPECT_EQ(v.body.find("/History/"), std::string::npos);

    // The history is a table of the header row only; the revisions it
    // cannot have are not found.
    HttpResponse h = get("/History/ProjektSeite", hans);
    ASSERT_EQ(h.status, 200) << h.raw;
    // The header row is followed at once by the end of the table, which proves that no revision
    // row stands between them. The button for comparing is gone as well.
    EXPECT_NE(h.body.find("<th>Differenzen</th>\n</tr>\n</tbody></table>\n"), std::string::npos)
        << h.body;
    EXPECT_EQ(h.body.find("Versionen vergleichen"), std::string::npos) << h.body;
    for (const char *view :
         {"/Diff/ProjektSeite?rev1=1.1&rev2=1.2", "/Revision/ProjektSeite?rev=1.1"}) {
        HttpResponse d = get(view, hans);
        EXPECT_EQ(d.status, 404) << d.raw;
        EXPECT_NE(d.body.find("Von der Seite ProjektSeite sind keine Versionen aufgezeichnet."),
                  std::string::npos)
            << d.body;
        EXPECT_EQ(d.body.find("<div class=\"diff\">"), std::string::npos) << d.body;
    }
    // Without recorded revisions the restore is refused like the views, and the text of the last
    // save remains.
    HttpResponse r = post("/RestoreRevision/ProjektSeite", "rev=1.1&seqno=9", hans);
    EXPECT_EQ(r.status, 404) << r.raw;
    EXPECT_EQ(read_file(pagedir + "/ProjektSeite.wik"), "zwei\n");
}

} // namespace
