// Every kind of page the wiki sends, fetched from the real binary and read
// by Debian's tidy: none may have an error (warnings are printed, not
// counted against it).
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support/wiki_fixture.h"
#include "unit/markup_sample.h"

namespace {

bool has(const std::string &s, const std::string &part) {
    return s.find(part) != std::string::npos;
}

// SetUp seeds the store, starts the wiki and logs in two users. The test then adds revisions,
// attachments and an invitation by request, fetches a table of pages and hands each body to
// tidy(). The cookies in admin and hans decide as whom a page is fetched.
class ValidPages : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine without
        // the program reports a skip, not a failure.
        if (program_path("tidy").empty())
            GTEST_SKIP() << "tidy is not installed (scripts/bootstrap installs it)";
        if (program_path("rlog").empty() || program_path("ci").empty())
            GTEST_SKIP() << "RCS programs are not installed (scripts/bootstrap installs them)";
        // The hash must belong to the password that login() sends for this user further down.
        write_user("HansMeier", "Ich bin Hans.\n\n * eins\n * * eins.eins\n * zwei\n",
                   hash_of("geheim"));
        write_page("AlleFormen",
                   std::string(ALL_CONSTRUCTS) + "\n[TableOfContents]\n\n * Verzeichnis\n"
                                                 " * * [PageIndex]\n * Bild [logo] hier.\n",
                   "title: Alle Formen\nowner: HansMeier\n");
        // Just the eight-byte PNG signature, with no image data after it. None of these bytes is
        // zero, so the literal becomes a std::string without being cut short.
        write_file(imagedir + "/logo.png", "\x89PNG\r\n\x1a\n");
        // The pages are written before the server runs, and both logins need it running. A failed
        // ASSERT ends SetUp, and gtest then leaves out the test body, so it does not run without
        // its two sessions.
        ASSERT_TRUE(start()) << stderr_text();
        admin = login("WikiAdmin", "geheim");
        hans = login("HansMeier", "geheim");
        ASSERT_FALSE(admin.empty());
        ASSERT_FALSE(hans.empty());
    }

    // tidy's errors and warnings for one answer, and its exit status.
    int tidy(const std::string &html, std::string *report) {
        // With -e tidy writes no corrected page, only its messages, and those go to stderr: report
        // takes that stream and out is dropped. Each call overwrites page.html.
        std::string path = root + "/page.html";
        write_file(path, html);
        std::string out;
        return run_program({"tidy", "-q", "-e", "--gnu-emacs", "no", path}, &out, report);
    }

    std::string admin, hans;
};

TEST_F(ValidPages, TidyFindsNoErrorOnAnyPageKind) {
    // A history with two revisions, a difference between them and an
    // attachment for the list under the page.
    for (int seqno : {0, 1}) {
        // The two texts differ only in their last line, "Fassung 0" and "Fassung 1", which gives
        // the difference view a change to show.
        std::string text =
            std::string(ALL_CONSTRUCTS) + "\nFassung " + std::to_string(seqno) + "\n";
        HttpResponse r = post(
            "/Save/AlleFormen",
            form_body({{"page", "AlleFormen"}, {"text", text}, {"seqno", std::to_string(seqno)}}),
            hans);
        ASSERT_EQ(r.status, 200) << r.raw;
    }
    ASSERT_EQ(upload_file("AlleFormen", "notiz.txt", "Hallo", hans).status, 200);
    ASSERT_EQ(upload_file("AlleFormen", "bild.png", "\x89PNG\r\n\x1a\n", hans).status, 200);

    // The user name is sent as two lower-case words, and the link in the answer must carry them
    // joined as one WikiWord. The code is taken from this answer, so the invitation's path is not
    // known before the test runs.
    HttpResponse made = post(
        "/Admin/Users",
        form_body({{"action", "create"}, {"user", "erna schulz"}, {"fullname", "Erna Schulz"}}),
        admin);
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(made.body, m, std::regex("/Invitation/ErnaSchulz\\?code=[0-9a-f]+")))
        << made.body;
    // m holds iterators into made.body, and the copy makes the path independent of it. m[0] is the
    // whole match, path and code together.
    std::string invitation = m[0];

    // One row is one request. Empty cookies mean a visitor without a session, and status is the
    // exact answer expected, so refusals (403, 404) have their HTML checked like the other pages.
    struct Kind {
        const char *what;
        std::string path;
        std::string cookies;
        std::string post_body; // empty: a GET
        int status;
    };
    const std::vector<Kind> kinds = {
        {"login page", "/Wiki/StartPage", "", "", 200},
        {"page view", "/Wiki/AlleFormen", hans, "", 200},
        {"print view", "/Print/AlleFormen", hans, "", 200},
        {"source view", "/Text/AlleFormen", hans, "", 200},
        {"reverse links", "/Reverse/StartPage", hans, "", 200},
        {"history", "/History/AlleFormen", hans, "", 200},
        {"difference", "/Diff/AlleFormen", hans, "", 200},
        {"revision", "/Revision/AlleFormen?rev=1.1", hans, "", 200},
        {"editor", "/Edit/AlleFormen", hans, "", 200},
        {"new page's editor", "/Edit/NeueSeite", hans, "", 200},
        {"search results", "/Search/Result", hans,
         form_body({{"tarnwell-search", "Formen"}, {"fullsearch", "Volltext"}}), 200},
        {"title search", "/Search/Result", hans, form_body({{"tarnwell-search", "Alle"}}), 200},
        {"IndexPage", "/Wiki/IndexPage", hans, "", 200},
        {"ChangesPage", "/Wiki/ChangesPage", hans, "", 200},
        {"InfoPage", "/Wiki/InfoPage", hans, "", 200},
        {"DeletedPages", "/Wiki/DeletedPages", admin, "", 200},
        {"CategoryPage", "/Wiki/CategoryPage", hans, "", 200},
        {"HelpPage", "/Wiki/HelpPage", hans, "", 200},
        {"own home page with settings", "/Wiki/HansMeier", hans, "", 200},
        {"error page", "/Settings/WikiAdmin", hans, form_body({{"x", "y"}}), 403},
        {"not found", "/Edit/foo", hans, "", 404},
        {"admin page", "/Admin/Users", admin, "", 200},
        {"invitation", invitation, "", "", 200},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.what);
        HttpResponse r =
            k.post_body.empty() ? get(k.path, k.cookies) : post(k.path, k.post_body, k.cookies);
        // With a wrong status tidy could be reading another page than the one named, so the test
        // stops here instead of going on to the markup.
        ASSERT_EQ(r.status, k.status) << r.raw.substr(0, 2000);
        ASSERT_TRUE(has(r.header("Content-Type"), "text/html")) << r.head;
        std::string report;
        int rc = tidy(r.body, &report);
        if (!report.empty()) std::printf("tidy on the %s:\n%s", k.what, report.c_str());
        // tidy exits with 0 for no findings, 1 for warnings and 2 for errors, so a page with
        // warnings alone passes.
        EXPECT_LT(rc, 2) << k.path << "\n" << report << r.body;
        EXPECT_FALSE(has(report, "Error:")) << report;
        // One body per page, as a parser that does not repair them sees it.
        size_t first = r.body.find("<body");
        EXPECT_NE(first, std::string::npos);
        // The search matches only the start of the tag, so attributes do not matter. If there was
        // no body at all, first + 1 wraps round to 0 and again finds nothing: only the check above
        // fails.
        EXPECT_EQ(r.body.find("<body", first + 1), std::string::npos) << r.body;
        // A nested list sits inside an item, never straight in a list.
        EXPECT_FALSE(std::regex_search(r.body, std::regex("<(ul|ol)[^>]*>\\s*<(ul|ol)[ >]")))
            << r.body;
        // A closing li followed by an opening ul or ol fails, while one followed by the next li or
        // the end of the list passes.
        EXPECT_FALSE(std::regex_search(r.body, std::regex("</li>\\s*<(ul|ol)[ >]"))) << r.body;
    }
}

} // namespace
