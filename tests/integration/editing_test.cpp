// Several users on one page through the real binary: nobody is refused the
// editor, the others are named with since and until when, only a form in
// use or the editor's script counts as editing (never a client following
// links), and a text still holding a merge's markers needs a confirmation.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace {

class Editing : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        env["TZ"] = "UTC"; // the times the notice shows, as the test reads the clock
        std::string pw = hash_of("geheim");
        write_user("HansMeier", "Ich bin Hans.", pw);
        write_user("ErnaSchulz", "Ich bin Erna.", pw);
        write_page("PlanSeite", "== Anfang\nZeile eins\nZeile zwei\nZeile drei\n",
                   "title: Plan Seite\nowner: ErnaSchulz\n");
        write_page("GeheimSeite", "Nur Hans.",
                   "title: Geheim\nowner: HansMeier\nprivate: yes\nhidden: yes\n");
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "geheim");
        erna = login("ErnaSchulz", "geheim");
        ASSERT_FALSE(hans.empty());
        ASSERT_FALSE(erna.empty());
    }

    struct Form {
        std::string token, baserev;
    };
    // The editor as a browser opens it: the page, then its script's report.
    Form open_editor(const std::string &cookies) {
        HttpResponse r = get("/Edit/PlanSeite", cookies);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(post("/Editing/PlanSeite", "", cookies).status, 200);
        return {field_of(r.body, "token"), field_of(r.body, "baserev")};
    }
    HttpResponse save_text(const std::string &cookies, const std::string &text, const Form &f,
                           const std::vector<std::pair<std::string, std::string>> &more = {}) {
        std::vector<std::pair<std::string, std::string>> fields = {
            {"page", "PlanSeite"}, {"text", text}, {"token", f.token}};
        if (!f.baserev.empty()) fields.push_back({"baserev", f.baserev});
        fields.insert(fields.end(), more.begin(), more.end());
        return save(cookies, fields);
    }
    std::string plan() const { return read_file(pagedir + "/PlanSeite.wik"); }
    static std::string clock(time_t t) {
        struct tm tm {};
        gmtime_r(&t, &tm);
        char buf[8];
        strftime(buf, sizeof buf, "%H:%M", &tm);
        return buf;
    }
    // "seit HH:MM, bis HH:MM" for an opening between from and to (a minute
    // may turn in between): whichever of the two the answer holds.
    static bool names_times(const std::string &body, const std::string &who, time_t from, time_t to,
                            bool until) {
        for (time_t t : {from, to}) {
            std::string s = who + " seit " + clock(t);
            if (until) s += ", bis " + clock(t + 600);
            if (has(body, s)) return true;
        }
        return false;
    }
    std::string hans, erna;
};

TEST_F(Editing, TwoUsersOpenOnePageBothAreNamedAndBothSave) {
    time_t t0 = time(nullptr);
    Form f_hans = open_editor(hans);
    time_t t1 = time(nullptr);
    HttpResponse seen = get("/Edit/PlanSeite", erna);
    // Erna gets the form, and the notice who else has it open since when.
    EXPECT_FALSE(field_of(seen.body, "token").empty()) << seen.body;
    EXPECT_TRUE(names_times(seen.body, "Hans Meier bearbeitet diese Seite", t0, t1, false))
        << seen.body;
    // The editor's footer says until when.
    EXPECT_TRUE(names_times(seen.body,
                            "ebenfalls ge\xC3\xB6"
                            "ffnet von Hans Meier",
                            t0, t1, true))
        << seen.body;
    Form f_erna = open_editor(erna);
    time_t t2 = time(nullptr);

    // The page's footer names both, each with the end of the notice.
    HttpResponse view = get("/Wiki/PlanSeite", hans);
    EXPECT_TRUE(has(view.body, "<b>wird gerade editiert von Hans Meier seit ")) << view.body;
    EXPECT_TRUE(names_times(view.body, "Hans Meier", t0, t1, true)) << view.body;
    EXPECT_TRUE(names_times(view.body, "; Erna Schulz", t1, t2, true)) << view.body;
    // Each is told of the other only.
    HttpResponse again = get("/Edit/PlanSeite", hans);
    EXPECT_TRUE(has(again.body, "Erna Schulz bearbeitet diese Seite seit")) << again.body;
    EXPECT_FALSE(has(again.body, "Hans Meier bearbeitet")) << again.body;

    // Both save: the second is merged, then goes through.
    ASSERT_EQ(save_text(hans, "== Anfang\nZeile EINS\nZeile zwei\nZeile drei\n", f_hans).status,
              200);
    HttpResponse merged =
        save_text(erna, "== Anfang\nZeile eins\nZeile zwei\nZeile DREI\n", f_erna);
    ASSERT_EQ(merged.status, 409) << merged.body;
    EXPECT_EQ(textarea_of(merged.body), "== Anfang\nZeile EINS\nZeile zwei\nZeile DREI\n");
    Form next{field_of(merged.body, "token"), field_of(merged.body, "baserev")};
    ASSERT_EQ(save_text(erna, textarea_of(merged.body), next).status, 200);
    EXPECT_EQ(plan(), "== Anfang\nZeile EINS\nZeile zwei\nZeile DREI\n");

    // Each save ended its own user's notice.
    EXPECT_FALSE(has(get("/Wiki/PlanSeite", hans).body, "wird gerade editiert"));
}

TEST_F(Editing, AClientFollowingEveryLinkIsNeverCountedAsEditing) {
    HttpResponse page = get("/Wiki/PlanSeite", hans);
    // Edit links ask robots not to follow them.
    EXPECT_TRUE(has(page.body, "<a href=\"/Edit/PlanSeite\" rel=\"nofollow\" title=\"Edit\""))
        << page.body;
    EXPECT_TRUE(has(page.body, "class=\"editsection\" rel=\"nofollow\" href=\"/Edit/PlanSeite?"))
        << page.body;
    // Every address the page names, fetched as wget --mirror would, with
    // the login and without a browser's headers.
    std::set<std::string> targets;
    for (const char *attr : {"href=\"", "data-edit=\""}) {
        for (size_t at = page.body.find(attr); at != std::string::npos;
             at = page.body.find(attr, at + 1)) {
            size_t from = at + std::string(attr).size(), to = page.body.find('"', from);
            std::string url = html_text(page.body.substr(from, to - from));
            if (!url.empty() && url[0] == '/') targets.insert(url);
        }
    }
    ASSERT_TRUE(targets.count("/Edit/PlanSeite")) << page.body;
    for (const std::string &url : targets)
        get(url, hans);
    EXPECT_FALSE(has(get("/Edit/PlanSeite", erna).body, "bearbeitet diese Seite")) << "crawled";
    EXPECT_FALSE(has(get("/Wiki/PlanSeite", erna).body, "wird gerade editiert"));
}

TEST_F(Editing, ANoticeCanOnlyBeGivenForOneselfWhereOneMayEdit) {
    struct Case {
        std::string path, body;
        int status;
    } cases[] = {
        {"/Editing/GeheimSeite", "", 403},          // Erna may not change it
        {"/Editing/keinWort", "", 404},             // no page name
        {"/Editing/NeueSeite", "", 200},            // a new page: nothing to note it in
        {"/Editing/PlanSeite", "formtoken=x", 403}, // not from the wiki's page
    };
    for (const Case &c : cases)
        EXPECT_EQ(post(c.path, c.body, erna).status, c.status) << c.path;
    EXPECT_EQ(get("/Editing/PlanSeite", erna).status, 405);
    EXPECT_FALSE(has(get("/Edit/GeheimSeite", hans).body, "bearbeitet diese Seite"));
    EXPECT_FALSE(has(get("/Edit/PlanSeite", hans).body, "bearbeitet diese Seite"));
    EXPECT_FALSE(has(get("/Wiki/NeueSeite", hans).body, "wird gerade editiert"));
}

// A rename would move the page from under the other's open editor; a
// crawler's visit does not hold it up.
TEST_F(Editing, ARenameWaitsOnlyForSomeoneReallyEditing) {
    get("/Edit/PlanSeite", erna);
    EXPECT_NE(post("/Rename/PlanSeite", "newname=PlanNeu", hans).status, 409);
    ASSERT_TRUE(std::filesystem::exists(pagedir + "/PlanNeu.wik"));
    get("/Edit/PlanNeu", erna);
    ASSERT_EQ(post("/Editing/PlanNeu", "", erna).status, 200);
    HttpResponse r = post("/Rename/PlanNeu", "newname=PlanAlt", hans);
    EXPECT_EQ(r.status, 409);
    EXPECT_TRUE(has(r.body, "ErnaSchulz bearbeitet sie gerade")) << r.body;
    post("/Save/Result", form_body({{"page", "PlanNeu"}, {"cancel", " Abbrechen "}}), erna);
    EXPECT_NE(post("/Rename/PlanNeu", "newname=PlanAlt", hans).status, 409);
    EXPECT_TRUE(std::filesystem::exists(pagedir + "/PlanAlt.wik"));
}

TEST_F(Editing, ConflictMarkersComeBackUntilSavedOnPurpose) {
    const std::string marked = "== Anfang\nZeile eins\n<<<<<<< Gespeicherte Fassung\nVon Hans\n"
                               "=======\nVon Erna\n>>>>>>> Ihre Fassung\nZeile drei\n";
    struct Case {
        std::string text;
        bool refused;
    } cases[] = {
        {marked, true},
        {"A\r\n<<<<<<< Gespeicherte Fassung\r\nB\r\n=======\r\nC\r\n>>>>>>> Ihre Fassung\r\n",
         true},
        // Not as the merge writes them: text like any other.
        {"Ein Pfeil <<<<<<< Gespeicherte Fassung\n=======\n>>>>>>> Ihre Fassung\n", false},
        {"Trenner\n=======\nund mehr\n", false},
        {">>>>>>> Ihre Fassung\n=======\n<<<<<<< Gespeicherte Fassung\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The wiki keeps line feeds only, as a browser's text area sends them.
        std::string lf;
        for (char ch : c.text)
            if (ch != '\r') lf += ch;
        std::string before = plan();
        Form f = open_editor(erna);
        HttpResponse r = save_text(erna, c.text, f);
        if (!c.refused) {
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(plan(), lf);
            continue;
        }
        EXPECT_EQ(r.status, 409);
        EXPECT_EQ(plan(), before);
        EXPECT_TRUE(has(r.body, "Der Text enth\xC3\xA4lt noch Konfliktmarkierungen")) << r.body;
        EXPECT_TRUE(has(r.body, "name=\"withmarkers\" value=\" Trotzdem speichern \""));
        // What was typed is all there, for the next try.
        std::string kept = textarea_of(r.body);
        EXPECT_EQ(kept, lf);
        Form next{field_of(r.body, "token"), field_of(r.body, "baserev")};
        // Sent again as it is, it comes back again; with the choice, it is saved.
        EXPECT_EQ(save_text(erna, kept, next).status, 409);
        ASSERT_EQ(save_text(erna, kept, next, {{"withmarkers", " Trotzdem speichern "}}).status,
                  200);
        EXPECT_EQ(plan(), lf);
    }
}

} // namespace
