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
#include <vector>

#include "support/wiki_fixture.h"

namespace fs = std::filesystem;

namespace {

// The program of that name on the test's own search path, or "".
std::string find_program(const std::string &name) {
    const char *path = getenv("PATH");
    std::string p = path ? path : "";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string cand = p.substr(start, end - start) + "/" + name;
        if (access(cand.c_str(), X_OK) == 0) return cand;
        start = end + 1;
    }
    return "";
}

const std::string RULER = "<hr noshade size=\"1\" color=\"#8CACBB\">\n";

class History : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        if (find_program("ci").empty() || find_program("rlog").empty() ||
            find_program("rcsdiff").empty())
            GTEST_SKIP() << "RCS programs are not installed (scripts/bootstrap installs them)";
        std::string hash = crypt("geheim", "ab");
        write_page("HansMeier", "Hans",
                   "title: Hans Meier\npagetype: homepage\nowner: HansMeier\npassword: " + hash +
                       "\n");
        write_page("ErnaSchulz", "Erna",
                   "title: Erna Schulz\npagetype: homepage\nowner: ErnaSchulz\npassword: " + hash +
                       "\n");
        write_page("GeheimRat", "Rat",
                   "title: Geheim Rat\npagetype: homepage\nowner: GeheimRat\nhidden: yes\n"
                   "password: " +
                       hash + "\n");
    }
    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "geheim");
        erna = login("ErnaSchulz", "geheim");
        rat = login("GeheimRat", "geheim");
        ASSERT_FALSE(hans.empty());
        ASSERT_FALSE(erna.empty());
        ASSERT_FALSE(rat.empty());
    }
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
        size_t at = body.find("<div class=\"diff\">");
        if (at == std::string::npos) return "";
        int depth = 0;
        for (size_t p = at; p < body.size(); p++) {
            if (body.compare(p, 4, "<div") == 0) depth++;
            if (body.compare(p, 6, "</div>") == 0 && --depth == 0)
                return body.substr(at, p + 6 - at);
        }
        return body.substr(at); // never closed
    }
    // Checks the two file header lines of the head block and returns what
    // follows them.
    static std::string hunks(const std::string &division, const std::string &page, const char *rev1,
                             const char *rev2) {
        std::regex head("<div class=\"diff\">\n<div class=\"head\">\n[^\n]*/" + page +
                        "\\.wik\t[^\n]*\t" + rev1 + "\n<br>\n[^\n]*/" + page + "\\.wik\t[^\n]*\t" +
                        rev2 + "\n<br>\n");
        std::smatch m;
        EXPECT_TRUE(std::regex_search(division, m, head, std::regex_constants::match_continuous))
            << division;
        return m.empty() ? division : division.substr(m.length(0));
    }
    std::string hans, erna, rat;
};

TEST_F(History, ThreeSavesByTwoUsersGiveTwoRowsNewestFirst) {
    begin();
    time_t before = time(nullptr);
    save(hans, "ProjektSeite", "eins\n", 0);
    save(erna, "ProjektSeite", "zwei\n", 1);
    save(hans, "ProjektSeite", "drei\n", 2);
    time_t after = time(nullptr);

    HttpResponse r = get("/History/ProjektSeite", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    std::smatch m;
    const std::regex table(
        "<table><tbody>\n<tr>\n<th>Von</th>\n<th>Nach</th>\n<th>Datum</th>\n"
        "<th>Ge\xc3\xa4ndert von</th>\n<th>Differenzen</th>\n</tr>\n"
        "<tr>\n<td class=\"number\">1\\.2</td>\n<td class=\"number\">1\\.3</td>\n"
        "<td>([0-9: -]+)</td>\n"
        "<td><a class=\"gotopage\" title=\"Homepage\" href=\"/Wiki/HansMeier\">Hans Meier</a>"
        "</td>\n"
        "<td><a class=\"gotopage\" href=\"/Diff/ProjektSeite\\?rev1=1\\.2&rev2=1\\.3\" "
        "title=\"1\\.2 - 1\\.3\">diff</a>\n</td>\n</tr>\n"
        "<tr>\n<td class=\"number\">1\\.1</td>\n<td class=\"number\">1\\.2</td>\n"
        "<td>([0-9: -]+)</td>\n"
        "<td><a class=\"gotopage\" title=\"Homepage\" href=\"/Wiki/ErnaSchulz\">Erna Schulz</a>"
        "</td>\n"
        "<td><a class=\"gotopage\" href=\"/Diff/ProjektSeite\\?rev1=1\\.1&rev2=1\\.2\" "
        "title=\"1\\.1 - 1\\.2\">diff</a>\n</td>\n</tr>\n"
        "</tbody></table>\n");
    ASSERT_TRUE(std::regex_search(r.body, m, table)) << r.body;
    // Local dates of the newer revision of each row, within the saves.
    for (int i : {1, 2}) {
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
    ASSERT_TRUE(std::regex_search(r.body, m,
                                  std::regex("<td class=\"number\">1\\.2</td>\n<td>([^<]*)</td>")))
        << r.body;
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
    fs::remove(pagedir + "/ErnaSchulz.wik");
    fs::remove(pagedir + "/ErnaSchulz.met");
    ASSERT_TRUE(start()) << stderr_text();
    hans = login("HansMeier", "geheim");

    HttpResponse r = get("/History/ProjektSeite", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_NE(r.body.find("<td>Geheim Rat</td>\n<td><a class=\"gotopage\" "
                          "href=\"/Diff/ProjektSeite?rev1=1.2&rev2=1.3\""),
              std::string::npos)
        << r.body;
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
    EXPECT_EQ(hunks(diff_division(r.body), "ProjektSeite", "1.1", "1.2"),
              "</div>\n<div class=\"head\">\n</div>\n" + RULER +
                  "<div class=\"old\">\neins\n<br>\n<div class=\"changed\">\nzwei\n<br>\n"
                  "</div>\ndrei\n<br>\n</div>\n" +
                  RULER +
                  "<div class=\"new\">\neins\n<br>\n<div class=\"changed\">\nZWEI\n<br>\n"
                  "</div>\ndrei\n<br>\n</div>\n</div>");

    r = get("/Diff/ProjektSeite?rev1=1.2&rev2=1.3", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(hunks(diff_division(r.body), "ProjektSeite", "1.2", "1.3"),
              "</div>\n<div class=\"head\">\n</div>\n" + RULER +
                  "<div class=\"new\">\neins\n<br>\nZWEI\n<br>\ndrei\n<br>\n"
                  "<div class=\"added\">\nvier\n<br>\n</div>\n</div>\n</div>");

    // Without the revisions the view shows its placeholders.
    r = get("/Diff/ProjektSeite", hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_NE(r.body.find("[PageDiffs]"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("[PageRevision]"), std::string::npos);
    EXPECT_EQ(r.body.find("<div class=\"diff\">"), std::string::npos);
}

TEST_F(History, HostileRevisionsStayInsideTheirRevisionArguments) {
    std::string real = find_program("rcsdiff");
    // A stand-in on the daemon's path records each call's arguments and
    // hands over to the real program.
    std::string bin = root + "/bin";
    fs::create_directories(bin);
    std::string calls = root + "/calls";
    fs::create_directories(calls);
    write_file(bin + "/rcsdiff", "#!/bin/sh\nf=$(mktemp " + calls +
                                     "/call.XXXXXX)\nprintf '%s\\0' \"$@\" > \"$f\"\nexec " + real +
                                     " \"$@\"\n");
    fs::permissions(bin + "/rcsdiff", fs::perms::owner_all);
    env["PATH"] = bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    begin();
    save(hans, "ProjektSeite", "eins\n", 0);
    save(hans, "ProjektSeite", "zwei\n", 1);
    for (const auto &e : fs::directory_iterator(calls))
        fs::remove(e.path()); // the start-up probe

    std::string marker = root + "/angriff";
    std::string rev1 = "1.1; touch " + marker + " 'x\" `touch " + marker + "2`";
    std::string rev2 = "-o" + marker + "3 $(touch " + marker + "4)";
    HttpResponse r =
        get("/Diff/ProjektSeite?rev1=" + url_encode(rev1) + "&rev2=" + url_encode(rev2), hans);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_NE(r.body.find("<div class=\"diff\">\n<div class=\"head\">\n</div>\n</div>"),
              std::string::npos)
        << r.body;
    for (const char *suffix : {"", "2", "3", "4"})
        EXPECT_FALSE(fs::exists(marker + suffix)) << suffix;

    std::vector<std::string> seen;
    for (const auto &e : fs::directory_iterator(calls))
        seen.push_back(read_file(e.path().string()));
    ASSERT_EQ(seen.size(), 1u);
    std::string want;
    for (const std::string &a : {std::string("-q"), std::string("-c"), std::string("-zLT"),
                                 "-r" + rev1, "-r" + rev2, pagedir + "/ProjektSeite.wik"})
        want += a + '\0';
    EXPECT_EQ(seen[0], want);
}

TEST_F(History, HiddenPageOfAnotherUserShowsNoHistory) {
    begin();
    save(rat, "GeheimSeite", "eins\n", 0, "&hidden=yes");
    save(rat, "GeheimSeite", "zwei\n", 1, "&hidden=yes");

    HttpResponse own = get("/History/GeheimSeite", rat);
    ASSERT_EQ(own.status, 200) << own.raw;
    EXPECT_NE(own.body.find("href=\"/Diff/GeheimSeite?rev1=1.1&rev2=1.2\""), std::string::npos)
        << own.body;

    HttpResponse h = get("/History/GeheimSeite", hans);
    ASSERT_EQ(h.status, 200) << h.raw;
    EXPECT_NE(h.body.find("This is the history of "), std::string::npos) << h.body;
    EXPECT_EQ(h.body.find("<table"), std::string::npos) << h.body;
    EXPECT_EQ(h.body.find("/Diff/GeheimSeite"), std::string::npos);

    HttpResponse d = get("/Diff/GeheimSeite?rev1=1.1&rev2=1.2", hans);
    ASSERT_EQ(d.status, 200) << d.raw;
    EXPECT_NE(d.body.find("These are the changes to revision 1.2 for page "), std::string::npos)
        << d.body;
    EXPECT_EQ(d.body.find("<div class=\"diff\">"), std::string::npos) << d.body;
    EXPECT_EQ(d.body.find("eins"), std::string::npos);
}

TEST_F(History, WithoutRcsPagesAreSavedAndNoHistoryIsOffered) {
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
    EXPECT_FALSE(fs::exists(pagedir + "/ProjektSeite.wik,v"));
    EXPECT_FALSE(fs::exists(pagedir + "/RCS"));

    HttpResponse v = get("/Wiki/ProjektSeite", hans);
    ASSERT_EQ(v.status, 200) << v.raw;
    EXPECT_EQ(v.body.find("/History/"), std::string::npos);

    // The views still answer: a table of the header row only, an empty diff.
    HttpResponse h = get("/History/ProjektSeite", hans);
    ASSERT_EQ(h.status, 200) << h.raw;
    EXPECT_NE(h.body.find("<th>Differenzen</th>\n</tr>\n</tbody></table>\n"), std::string::npos)
        << h.body;
    HttpResponse d = get("/Diff/ProjektSeite?rev1=1.1&rev2=1.2", hans);
    ASSERT_EQ(d.status, 200) << d.raw;
    EXPECT_EQ(d.body.find("<div class=\"diff\">"), std::string::npos) << d.body;
}

} // namespace
