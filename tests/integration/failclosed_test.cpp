// Permissions fail closed and no save is won by sending it again, through
// the real binary: a page whose properties file cannot be read (or is torn)
// is only the administrators', and its file is never written over; a form
// without a token refused once stays refused; a revision file checked in by
// hand without a lock does not fail the next save.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace fs = std::filesystem;

namespace {

bool have_rcs() {
    return !program_path("ci").empty() && !program_path("rlog").empty();
}

class FailClosed : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        write_user("HansMeier", "Ich bin Hans.", hash_of("geheim"));
        write_user("ErnaSchulz", "Ich bin Erna.", hash_of("geheim"));
        write_page("SomePage", "Alter Text.", "title: Some Page\nowner: HansMeier\n");
    }
    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "geheim");
        erna = login("ErnaSchulz", "geheim");
        admin = login("WikiAdmin", "geheim");
        ASSERT_FALSE(hans.empty());
        ASSERT_FALSE(erna.empty());
        ASSERT_FALSE(admin.empty());
    }
    HttpResponse save_as(const std::string &cookies, const std::string &page,
                         const std::string &text, const std::string &seqno = "0") {
        return save(cookies, {{"page", page}, {"text", text}, {"seqno", seqno}});
    }
    std::string hans, erna, admin;
};

// How a page's properties file is broken, and how the test sees that it
// was left alone.
enum class Broken { NO_PERMISSION, DIRECTORY, EMPTY, ZERO_BYTES };

struct BrokenPage {
    const char *name;
    const char *meta; // what it held, Erna's hidden or private page
    Broken how;
};

const std::string ZERO_META("title: Null\0\0\0\0\0\0\0\0", 19);

const BrokenPage BROKEN[] = {
    {"VersteckPlan", "title: Versteck\nowner: ErnaSchulz\nprivate: no\nhidden: yes\n",
     Broken::NO_PERMISSION},
    {"PrivatPlan", "title: Privat\nowner: ErnaSchulz\nprivate: yes\nhidden: no\n",
     Broken::DIRECTORY},
    {"LeerPlan", "", Broken::EMPTY},
    {"NullPlan", "", Broken::ZERO_BYTES},
};

// The properties file of a page that could not be read: an unreadable file
// (the binary is held to file modes also as root), a directory in its
// place, an empty file and one of zero bytes, as a write cut short leaves
// them. None of them is shown to a user but an administrator, in any view
// or list, none is saved over or reset to defaults by anyone, and each
// gets one line in the error log.
TEST_F(FailClosed, UnreadablePropertiesAreTheAdministratorsOnly) {
    held_to_file_modes = true;
    for (const BrokenPage &b : BROKEN) {
        std::string met = pagedir + "/" + b.name + ".met";
        write_page(b.name, std::string("Geheim: Zauberwort von ") + b.name + ".\n");
        switch (b.how) {
        case Broken::NO_PERMISSION:
            write_file(met, b.meta);
            ASSERT_EQ(chmod(met.c_str(), 0), 0);
            break;
        case Broken::DIRECTORY:
            fs::create_directory(met);
            break;
        case Broken::EMPTY:
            write_file(met, "");
            break;
        case Broken::ZERO_BYTES:
            write_file(met, ZERO_META);
            break;
        }
    }
    fs::create_directories(pagedir + "/attachments/VersteckPlan");
    write_file(pagedir + "/attachments/VersteckPlan/anhang.txt", "Anhang Zauberwort");
    begin();
    // The feed and the backup of a user who is no administrator.
    std::string feed = get(feed_address("HansMeier", hans)).body;
    const std::string archive = root + "/hans.tar";
    write_file(archive, get("/Backup/pages.tar", hans).body);
    std::string members = shell_output("tar -tf '" + archive + "'");
    ASSERT_TRUE(has(members, "SomePage.wik")) << members;
    HttpResponse found =
        post("/Search/Result", form_body({{"tarnwell-search", "Zauberwort"}, {"fullsearch", "x"}}),
             hans);
    HttpResponse titles = post(
        "/Search/Result", form_body({{"tarnwell-search", "Plan"}, {"titlesearch", "x"}}), hans);
    std::string index = get("/Wiki/IndexPage", hans).body;
    std::string changes = get("/Wiki/ChangesPage", hans).body;

    for (const BrokenPage &b : BROKEN) {
        SCOPED_TRACE(b.name);
        const std::string name = b.name, link = "/Wiki/" + name + "\"";
        for (const char *view :
             {"/Wiki/", "/Print/", "/Text/", "/Richtext/", "/Edit/", "/History/", "/Reverse/"}) {
            HttpResponse r = get(std::string(view) + name, hans);
            EXPECT_FALSE(has(r.body, "Zauberwort")) << view << r.raw;
            EXPECT_FALSE(has(r.body, "name=\"text\"")) << view;
        }
        EXPECT_EQ(get("/Wiki/" + name, hans).status, 403);
        EXPECT_FALSE(has(index, link)) << index;
        EXPECT_FALSE(has(changes, link)) << changes;
        EXPECT_FALSE(has(found.body, link)) << found.body;
        EXPECT_FALSE(has(titles.body, link)) << titles.body;
        EXPECT_FALSE(has(feed, name)) << feed;
        EXPECT_FALSE(has(members, name)) << members;

        // Saved over by neither a user nor an administrator, nor deleted.
        HttpResponse by_hans = save_as(hans, name, "Von Hans.", "99");
        EXPECT_NE(by_hans.status, 200);
        EXPECT_FALSE(has(by_hans.body, "Zauberwort"));
        HttpResponse by_admin = save_as(admin, name, "Vom Administrator.", "99");
        EXPECT_EQ(by_admin.status, 500);
        EXPECT_TRUE(has(by_admin.body, "Die Eigenschaften dieser Seite lassen sich nicht lesen"))
            << by_admin.body;
        EXPECT_NE(save(admin, {{"page", name}}).status, 200); // the deletion
        EXPECT_EQ(post("/Rename/" + name, form_body({{"newname", "NeuerPlan"}}), admin).status,
                  500);
        EXPECT_EQ(read_file(pagedir + "/" + name + ".wik"),
                  "Geheim: Zauberwort von " + name + ".\n");

        // Shown to an administrator, the editor refused with a reason.
        HttpResponse shown = get("/Wiki/" + name, admin);
        EXPECT_EQ(shown.status, 200);
        EXPECT_TRUE(has(shown.body, "Geheim: Zauberwort von ")) << shown.body;
        HttpResponse editor = get("/Edit/" + name, admin);
        EXPECT_FALSE(has(editor.body, "name=\"text\"")) << editor.body;
        EXPECT_TRUE(has(editor.body, "Die Eigenschaften dieser Seite k")) << editor.body;
    }
    EXPECT_FALSE(has(get("/Attachment/VersteckPlan?name=anhang.txt", hans).body, "Zauberwort"));
    EXPECT_EQ(get("/Attachment/VersteckPlan?name=anhang.txt", admin).body, "Anhang Zauberwort");
    HttpResponse admin_found =
        post("/Search/Result", form_body({{"tarnwell-search", "Zauberwort"}, {"fullsearch", "x"}}),
             admin);
    EXPECT_TRUE(has(admin_found.body, "/Wiki/PrivatPlan\"")) << admin_found.body;

    // Every file as it was; one log line each for all those views.
    std::string log = error_log();
    for (const BrokenPage &b : BROKEN) {
        SCOPED_TRACE(b.name);
        std::string met = pagedir + "/" + b.name + ".met";
        EXPECT_EQ(count_of(log, std::string("Properties file of page ") + b.name + " "), 1u) << log;
        struct stat st {};
        ASSERT_EQ(lstat(met.c_str(), &st), 0);
        switch (b.how) {
        case Broken::NO_PERMISSION:
            EXPECT_EQ(st.st_mode & 07777, 0u);
            chmod(met.c_str(), 0644);
            EXPECT_EQ(read_file(met), b.meta);
            break;
        case Broken::DIRECTORY:
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            break;
        case Broken::EMPTY:
            EXPECT_EQ(st.st_size, 0);
            break;
        case Broken::ZERO_BYTES:
            EXPECT_EQ(read_file(met), ZERO_META);
            break;
        }
    }
    EXPECT_TRUE(has(log, "Properties file of page VersteckPlan cannot be read (Permission denied)"))
        << log;
    EXPECT_TRUE(has(log, "Properties file of page PrivatPlan cannot be read (Is a directory)"))
        << log;

    // Once repaired, the next start reads them as always.
    stop();
    fs::remove(pagedir + "/PrivatPlan.met");
    write_file(pagedir + "/PrivatPlan.met", BROKEN[1].meta);
    ASSERT_TRUE(start()) << stderr_text();
    EXPECT_EQ(get("/Wiki/PrivatPlan", hans).status, 200);
    EXPECT_NE(save_as(hans, "PrivatPlan", "Von Hans.", "99").status, 200);
    EXPECT_EQ(save_as(erna, "PrivatPlan", "Von Erna.", "99").status, 200);
    EXPECT_TRUE(has(read_file(pagedir + "/PrivatPlan.met"), "title: Privat\nowner: ErnaSchulz\n"));
}

// A rename updates the pages that link to the renamed one; one whose
// properties cannot be read keeps its text and its file.
TEST_F(FailClosed, RenameLeavesALinkingPageWithUnreadablePropertiesAlone) {
    write_page("VerweisPlan", "Siehe SomePage.\n");
    fs::create_directory(pagedir + "/VerweisPlan.met");
    begin();
    HttpResponse r = post("/Rename/SomePage", form_body({{"newname", "AndereSeite"}}), admin);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(fs::exists(pagedir + "/AndereSeite.wik"));
    EXPECT_EQ(read_file(pagedir + "/VerweisPlan.wik"), "Siehe SomePage.\n");
    EXPECT_TRUE(fs::is_directory(pagedir + "/VerweisPlan.met"));
}

// The administrator's own page among them: the wiki still starts, gives it
// no initial password over the unread one, and its other users go on.
TEST_F(FailClosed, UnreadableAdministratorPageLeavesTheWikiRunning) {
    write_page("WikiAdmin", "Verwaltung.");
    fs::create_directory(pagedir + "/WikiAdmin.met");
    ASSERT_TRUE(start()) << stderr_text();
    EXPECT_TRUE(has(stderr_text(), "The properties of WikiAdmin cannot be read")) << stderr_text();
    EXPECT_TRUE(login("WikiAdmin", "geheim").empty());
    hans = login("HansMeier", "geheim");
    ASSERT_FALSE(hans.empty());
    EXPECT_EQ(get("/Wiki/SomePage", hans).status, 200);
    EXPECT_EQ(get("/Wiki/WikiAdmin", hans).status, 403);
    EXPECT_TRUE(fs::is_directory(pagedir + "/WikiAdmin.met"));
}

// A form without a token that was refused (which hands its sender the edit
// lock and the editor) is refused again when sent again: it is held to the
// saves it saw, not to who holds the lock.
TEST_F(FailClosed, ResentRefusedFormIsRefusedAgain) {
    begin();
    ASSERT_EQ(save_as(erna, "SomePage", "Ernas Text.").status, 200);
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        HttpResponse r = save_as(hans, "SomePage", "Hans sieht nur den alten Text.");
        EXPECT_EQ(r.status, 409);
        EXPECT_EQ(read_file(pagedir + "/SomePage.wik"), "Ernas Text.");
    }
    // The lock is Hans's now: Erna's own stale form is refused all the same,
    // one of the current state goes through.
    EXPECT_EQ(save_as(erna, "SomePage", "Erna, alt.").status, 409);
    EXPECT_EQ(save_as(hans, "SomePage", "Hans, aktuell.", "1").status, 200);
    EXPECT_EQ(read_file(pagedir + "/SomePage.wik"), "Hans, aktuell.");
}

// rlog's revision count of a page, -1 when rlog fails.
int revisions(const std::string &pagedir, const std::string &page) {
    std::string out;
    if (run_program({"rlog", pagedir + "/" + page + ".wik"}, &out) != 0) return -1;
    return static_cast<int>(count_of(out, "\nrevision "));
}

// A check-in by hand without -l leaves the revision file without a lock,
// and ci -l then refuses: the save takes the lock and records its revision,
// before start-up and while the wiki runs alike.
TEST_F(FailClosed, RevisionFileCheckedInByHandWithoutALockIsTakenOver) {
    if (!have_rcs()) GTEST_SKIP() << "RCS programs are not installed";
    fs::create_directory(pagedir + "/RCS");
    const std::string wik = pagedir + "/SomePage.wik";
    auto by_hand = [&](const char *note) {
        ASSERT_EQ(run_program({"ci", "-q", "-u", "-t-SomePage", std::string("-m") + note, wik}), 0);
    };
    by_hand("von Hand");
    ASSERT_EQ(revisions(pagedir, "SomePage"), 1);
    begin();
    HttpResponse r = save_as(hans, "SomePage", "Erste Fassung.");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(revisions(pagedir, "SomePage"), 2);

    chmod(wik.c_str(), 0644);
    write_file(wik, "Zwischendurch von Hand.");
    by_hand("noch einmal von Hand");
    ASSERT_EQ(revisions(pagedir, "SomePage"), 3);
    r = save_as(hans, "SomePage", "Zweite Fassung.", "1");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(revisions(pagedir, "SomePage"), 4);
    EXPECT_EQ(read_file(wik), "Zweite Fassung.");
    std::string out;
    ASSERT_EQ(run_program({"co", "-q", "-p", wik}, &out), 0);
    EXPECT_EQ(out, "Zweite Fassung.");
    EXPECT_EQ(count_of(error_log(), "Revision file of page SomePage had no lock"), 2u)
        << error_log();
}

} // namespace
