// No save overwrites what its sender has not seen, and a refused save keeps
// the sender's text: the edit form's token, the editor again with the merge
// by RCS's merge, the first check-in of an old text, and giving the edit
// lock back. Through the real binary and the real RCS programs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"
#include "unit/real_reader.h"

namespace fs = std::filesystem;

namespace {

class Saving : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        std::string pw = hash_of("geheim");
        for (const char *u : {"HansMeier", "ErnaSchulz"})
            write_user(u, "Ich.", pw, u);
        // From before the history: no revision file.
        write_page("PlanSeite", "Zeile eins\nZeile zwei\nZeile drei\n",
                   "title: Plan Seite\nowner: ErnaSchulz\n");
    }
    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "geheim");
        erna = login("ErnaSchulz", "geheim");
        ASSERT_FALSE(hans.empty());
        ASSERT_FALSE(erna.empty());
    }
    // The editor's form fields: token and base revision.
    struct Form {
        std::string token, baserev;
    };
    Form open_editor(const std::string &cookies, const std::string &page) {
        HttpResponse r = get("/Edit/" + page, cookies);
        EXPECT_EQ(r.status, 200);
        Form f{field_of(r.body, "token"), field_of(r.body, "baserev")};
        EXPECT_FALSE(f.token.empty()) << r.body;
        return f;
    }
    HttpResponse save(const std::string &cookies, const std::string &page, const std::string &text,
                      const Form &f) {
        std::vector<std::pair<std::string, std::string>> fields = {
            {"page", page}, {"text", text}, {"token", f.token}};
        if (!f.baserev.empty()) fields.push_back({"baserev", f.baserev});
        return WikiFixture::save(cookies, fields);
    }
    std::string plan() const { return read_file(pagedir + "/PlanSeite.wik"); }
    std::string hans, erna;
};

TEST_F(Saving, FirstSaveChecksTheOldTextInFirst) {
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, (pagedir + "/PlanSeite.wik").c_str(), old, 0);
    begin();
    ASSERT_EQ(save(hans, "PlanSeite", "Neu\n", open_editor(hans, "PlanSeite")).status, 200);
    HttpResponse h = get("/History/PlanSeite", hans);
    EXPECT_TRUE(has(h.body, "rev1=1.1&rev2=1.2")) << h.body;
    HttpResponse d = get("/Diff/PlanSeite?rev1=1.1&rev2=1.2", hans);
    EXPECT_TRUE(has(d.body, "Zeile zwei")) << d.body;
    EXPECT_TRUE(has(d.body, "Neu")) << d.body;
    // The old text is the older revision, under its own author.
    ReaderResult log = run_reader({"/usr/bin/rlog", "-r1.1", pagedir + "/PlanSeite.wik"});
    EXPECT_TRUE(has(log.out, "user: ErnaSchulz\nvor der Versionsgeschichte gespeichert"))
        << log.out;
    // Dated by the file, not by the save.
    EXPECT_TRUE(has(log.out, "date: 2001/09/09")) << log.out;
    // A page created here has nothing older to check in.
    ASSERT_EQ(save(hans, "FrischeSeite", "eins\n", open_editor(hans, "FrischeSeite")).status, 200);
    EXPECT_FALSE(has(get("/History/FrischeSeite", hans).body, "rev1=")) << "one revision only";
}

TEST_F(Saving, TwoTabsOfOneUserMergeCleanly) {
    begin();
    Form tab1 = open_editor(hans, "PlanSeite"), tab2 = open_editor(hans, "PlanSeite");
    ASSERT_EQ(tab1.token, tab2.token);
    ASSERT_EQ(save(hans, "PlanSeite", "Zeile EINS\nZeile zwei\nZeile drei\n", tab1).status, 200);

    // The recorded editor's second tab is not applied either.
    HttpResponse r = save(hans, "PlanSeite", "Zeile eins\nZeile zwei\nZeile DREI\n", tab2);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(plan(), "Zeile EINS\nZeile zwei\nZeile drei\n");
    EXPECT_TRUE(has(r.body, "Beide \xC3\x84nderungen sind unten zusammengef\xC3\xBChrt")) << r.body;
    EXPECT_EQ(textarea_of(r.body), "Zeile EINS\nZeile zwei\nZeile DREI\n");
    // The difference to the saved text is shown above the editor.
    EXPECT_TRUE(has(r.body, "<div class=\"added\">\n+Zeile DREI<br>")) << r.body;

    // Saved from the form of the answer, the merge goes through.
    Form again{field_of(r.body, "token"), field_of(r.body, "baserev")};
    ASSERT_EQ(save(hans, "PlanSeite", textarea_of(r.body), again).status, 200);
    EXPECT_EQ(plan(), "Zeile EINS\nZeile zwei\nZeile DREI\n");
}

TEST_F(Saving, OverlappingChangesAreMarkedAndNotSaved) {
    begin();
    Form f_hans = open_editor(hans, "PlanSeite");
    ASSERT_EQ(
        save(hans, "PlanSeite", "Zeile eins\nZeile ZWEI von Hans\nZeile drei\n", f_hans).status,
        200);
    HttpResponse r = save(erna, "PlanSeite", "Zeile eins\nZeile 2 von Erna\nZeile drei\n",
                          Form{f_hans.token, f_hans.baserev});
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(plan(), "Zeile eins\nZeile ZWEI von Hans\nZeile drei\n");
    EXPECT_TRUE(has(r.body, "HansMeier hat die Seite inzwischen ge\xC3\xA4ndert")) << r.body;
    EXPECT_EQ(textarea_of(r.body), "Zeile eins\n<<<<<<< Gespeicherte Fassung\nZeile ZWEI von "
                                   "Hans\n=======\nZeile 2 von Erna\n>>>>>>> Ihre Fassung\n"
                                   "Zeile drei\n");
    // Whoever gets the text back gets the lock: the footer says so.
    EXPECT_TRUE(has(r.body, "Sie bearbeiten die Wiki-Seite 'PlanSeite'")) << r.body;
}

TEST_F(Saving, FormFromBeforeARestartCannotOverwriteANewerText) {
    begin();
    Form old = open_editor(hans, "PlanSeite");
    Form kept = open_editor(hans, "PlanSeite");
    stop();
    ASSERT_TRUE(start()) << stderr_text();
    hans = login("HansMeier", "geheim");
    erna = login("ErnaSchulz", "geheim");
    // A form from before the restart still saves while nothing changed ...
    ASSERT_EQ(save(erna, "PlanSeite", "Erna nach dem Neustart\n", kept).status, 200);
    // ... and is refused once something did, though all counters began anew.
    HttpResponse r = save(hans, "PlanSeite", "Hans von vorher\n", old);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(plan(), "Erna nach dem Neustart\n");
    EXPECT_TRUE(has(textarea_of(r.body), "Hans von vorher")) << r.body;
}

TEST_F(Saving, TwoUsersCreatingOnePage) {
    begin();
    Form f_hans = open_editor(hans, "NeuePlanung"), f_erna = open_editor(erna, "NeuePlanung");
    ASSERT_EQ(save(hans, "NeuePlanung", "Hans legt an\n", f_hans).status, 200);
    HttpResponse r = save(erna, "NeuePlanung", "Erna legt an\n", f_erna);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(read_file(pagedir + "/NeuePlanung.wik"), "Hans legt an\n");
    EXPECT_TRUE(has(r.body, "HansMeier hat die Seite inzwischen angelegt")) << r.body;
    // Merged from no text: both texts, marked.
    std::string t = textarea_of(r.body);
    EXPECT_TRUE(has(t, "Hans legt an")) << t;
    EXPECT_TRUE(has(t, "Erna legt an")) << t;
    EXPECT_TRUE(has(t, "<<<<<<< Gespeicherte Fassung")) << t;
}

TEST_F(Saving, BadInputKeepsTheTextAndChangesNothing) {
    // A merge program that fails, in front of the real ones.
    std::string fake = root + "/fakebin";
    fs::create_directories(fake);
    write_file("fakebin/merge", "#!/bin/sh\nexit 2\n");
    chmod((fake + "/merge").c_str(), 0755);
    const char *path = getenv("PATH");
    env["PATH"] = fake + ":" + (path ? path : "/usr/bin:/bin");
    begin();
    Form f = open_editor(hans, "PlanSeite");
    // The lock is advisory: a current token saves whoever holds it.
    ASSERT_EQ(save(erna, "PlanSeite", "Erna zuerst\n", f).status, 200);
    struct Case {
        const char *what;
        Form form;
        const char *says;
    } cases[] = {
        {"token that does not parse", {"kaputt", ""}, "Das Formular war unvollst\xC3\xA4ndig"},
        {"token with markup", {"<b>x</b>", ""}, "Das Formular war unvollst\xC3\xA4ndig"},
        {"stale, base revision missing", {f.token, "9.9"}, "Ihr Text steht unten im Editor"},
        {"stale, base revision hostile", {f.token, "1.1 -x"}, "Ihr Text steht unten im Editor"},
        {"stale, merge fails",
         {f.token, f.baserev},
         "lie\xC3\x9F"
         "en sich nicht zusammenf"},
    };
    std::string before = plan();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HttpResponse r = save(hans, "PlanSeite", "Hans <b>schreibt</b>\n", c.form);
        EXPECT_EQ(r.status, 409);
        EXPECT_TRUE(has(r.body, c.says)) << r.body;
        EXPECT_EQ(textarea_of(r.body), "Hans <b>schreibt</b>\n");
        EXPECT_FALSE(has(r.body, "<b>x</b>"));
        EXPECT_EQ(plan(), before);
    }
}

TEST_F(Saving, WithoutRcsTheTextComesBackWithoutMerge) {
    std::string empty = root + "/leer";
    fs::create_directories(empty);
    env["PATH"] = empty; // no RCS, no diff
    begin();
    Form f = open_editor(hans, "PlanSeite");
    EXPECT_TRUE(f.baserev.empty());
    ASSERT_EQ(save(erna, "PlanSeite", "Erna\n", f).status, 200);
    HttpResponse r = save(hans, "PlanSeite", "Hans\n", f);
    EXPECT_EQ(r.status, 409);
    EXPECT_TRUE(has(r.body, "Ihr Text steht unten im Editor")) << r.body;
    EXPECT_EQ(textarea_of(r.body), "Hans\n");
    EXPECT_EQ(plan(), "Erna\n");
}

TEST_F(Saving, CancelEndsTheNoticeAndFooterAgreesWithIt) {
    begin();
    open_editor(hans, "PlanSeite");
    ASSERT_EQ(post("/Editing/PlanSeite", "", hans).status, 200); // the editor's script
    HttpResponse other = get("/Edit/PlanSeite", erna);
    EXPECT_TRUE(has(other.body, "HansMeier bearbeitet diese Seite seit")) << other.body;
    EXPECT_TRUE(has(other.body, "Sie bearbeiten die Wiki-Seite 'PlanSeite'</b>, <b>ebenfalls "
                                "ge\xC3\xB6"
                                "ffnet von HansMeier seit"))
        << other.body;
    EXPECT_TRUE(has(other.body, "name=\"token\"")) << other.body;

    // Another user's "Abbrechen" does not end Hans's notice.
    post("/Save/Result", form_body({{"page", "PlanSeite"}, {"cancel", " Abbrechen "}}), erna);
    EXPECT_TRUE(has(get("/Edit/PlanSeite", erna).body, "HansMeier bearbeitet diese Seite"));

    HttpResponse c = post(
        "/Save/Result",
        form_body({{"page", "PlanSeite"}, {"text", "Verworfen"}, {"cancel", " Abbrechen "}}), hans);
    EXPECT_EQ(c.status, 200);
    EXPECT_TRUE(has(c.body, "Zeile zwei")) << c.body; // back on the page
    EXPECT_EQ(plan(), "Zeile eins\nZeile zwei\nZeile drei\n");
    HttpResponse now = get("/Edit/PlanSeite", erna);
    EXPECT_TRUE(has(now.body, "name=\"token\"")) << now.body;
    EXPECT_TRUE(has(now.body, "Sie bearbeiten die Wiki-Seite 'PlanSeite'"));
    EXPECT_FALSE(has(now.body, "bearbeitet diese Seite")) << now.body;
    // The form asks before an empty text deletes the page: the wiki's script does.
    EXPECT_TRUE(has(now.body, "<script src=\"/Files/tarnwell.js?v=")) << now.body;
    EXPECT_TRUE(has(get("/Files/tarnwell.js").body,
                    "confirm('Der Text ist leer. Soll die Seite gel\\u00f6scht werden?')"));
}

} // namespace

namespace {

class Restoring : public Saving {};

// The hidden field of the restore button for a page in the list, or "".
std::string restore_suffix(const std::string &body, const std::string &page) {
    size_t at = body.find("action=\"/Restore/" + page + "\">");
    if (at == std::string::npos) return "";
    return field_of(body.substr(at), "deleted");
}

TEST_F(Restoring, DeletedPageComesBackWithItsHistoryForItsOwnerOrAnAdministrator) {
    begin();
    std::string admin = login("WikiAdmin", "geheim");
    ASSERT_EQ(save(erna, "ErnasPlan", "Erster Plan\n", open_editor(erna, "ErnasPlan")).status, 200);
    ASSERT_EQ(post("/Save/Result",
                   form_body({{"page", "ErnasPlan"},
                              {"title", "Ernas gro\xC3\x9F"
                                        "er Plan"},
                              {"text", "Zweiter Plan\n"},
                              {"hidden", "yes"},
                              {"token", open_editor(erna, "ErnasPlan").token}}),
                   erna)
                  .status,
              200);
    HttpResponse del = save(erna, "ErnasPlan", "", open_editor(erna, "ErnasPlan"));
    ASSERT_EQ(del.status, 200) << del.raw;
    EXPECT_TRUE(has(del.body, "unter DeletedPages wiederherstellen")) << del.body;
    ASSERT_FALSE(fs::exists(pagedir + "/ErnasPlan.wik"));

    // Listed for its owner and the administrators, not for others.
    std::string list = get("/Wiki/DeletedPages", erna).body;
    std::string suffix = restore_suffix(list, "ErnasPlan");
    ASSERT_FALSE(suffix.empty()) << list;
    EXPECT_TRUE(has(list, "zuletzt von ErnaSchulz")) << list;
    EXPECT_FALSE(restore_suffix(get("/Wiki/DeletedPages", admin).body, "ErnasPlan").empty());
    EXPECT_TRUE(restore_suffix(get("/Wiki/DeletedPages", hans).body, "ErnasPlan").empty());

    HttpResponse refused = post("/Restore/ErnasPlan", form_body({{"deleted", suffix}}), hans);
    EXPECT_EQ(refused.status, 403);
    EXPECT_FALSE(fs::exists(pagedir + "/ErnasPlan.wik"));
    EXPECT_EQ(post("/Restore/ErnasPlan", form_body({{"deleted", ".deleted-1"}}), erna).status, 404);

    // The administrator restores it: text, title, hidden flag and owner as
    // they were, the history continued by one revision.
    HttpResponse back = post("/Restore/ErnasPlan", form_body({{"deleted", suffix}}), admin);
    EXPECT_EQ(back.status, 200) << back.raw;
    EXPECT_TRUE(has(back.body, "Die Seite ErnasPlan wurde wiederhergestellt.")) << back.body;
    EXPECT_EQ(read_file(pagedir + "/ErnasPlan.wik"), "Zweiter Plan\n");
    std::string meta = read_file(pagedir + "/ErnasPlan.met");
    EXPECT_TRUE(has(meta, "title: Ernas gro\xDF"
                          "er Plan\n"))
        << meta;
    EXPECT_TRUE(has(meta, "owner: ErnaSchulz\n")) << meta;
    EXPECT_TRUE(has(meta, "hidden: yes\n")) << meta;
    EXPECT_EQ(get("/Wiki/ErnasPlan", hans).status, 403);
    HttpResponse h = get("/History/ErnasPlan", erna);
    EXPECT_TRUE(has(h.body, "rev1=1.2&rev2=1.3")) << h.body;
    ReaderResult log = run_reader({"/usr/bin/rlog", "-r1.3", pagedir + "/ErnasPlan.wik"});
    EXPECT_TRUE(has(log.out, "wiederhergestellt")) << log.out;

    // Gone from the list; a second restore finds nothing.
    EXPECT_TRUE(restore_suffix(get("/Wiki/DeletedPages", admin).body, "ErnasPlan").empty());
    EXPECT_EQ(post("/Restore/ErnasPlan", form_body({{"deleted", suffix}}), admin).status, 404);
}

TEST_F(Restoring, NoRestoreOverANewPageOfThatName) {
    begin();
    ASSERT_EQ(save(erna, "ErnasPlan", "Alt\n", open_editor(erna, "ErnasPlan")).status, 200);
    ASSERT_EQ(save(erna, "ErnasPlan", "", open_editor(erna, "ErnasPlan")).status, 200);
    std::string suffix = restore_suffix(get("/Wiki/DeletedPages", erna).body, "ErnasPlan");
    ASSERT_FALSE(suffix.empty());
    ASSERT_EQ(save(hans, "ErnasPlan", "Neu von Hans\n", open_editor(hans, "ErnasPlan")).status,
              200);
    HttpResponse r = post("/Restore/ErnasPlan", form_body({{"deleted", suffix}}), erna);
    EXPECT_EQ(r.status, 409);
    EXPECT_TRUE(has(r.body, "Es gibt wieder eine Seite ErnasPlan.")) << r.body;
    EXPECT_EQ(read_file(pagedir + "/ErnasPlan.wik"), "Neu von Hans\n");
}

} // namespace
