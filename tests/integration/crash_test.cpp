// Crashes in the middle of operations that change several files: the wiki
// and its RCS programs (its whole process group) are killed at random
// moments of renames, attachment replaces, saves, deletions and restores.
// After each restart every page is whole under one name, with its history
// and attachments, its text and properties come from one save, a page that
// is deleted and restored is either whole or wholly deleted, and nothing
// temporary is left. TARNWELL_CRASH_ROUNDS raises the rounds for a longer run.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace fs = std::filesystem;

namespace {

// The two names the wandering page takes in turn, and their titles.
const std::string names[2] = {"WanderSeite", "WanderZiel"};
const std::string titles[2] = {"Wander Seite", "Wander Ziel"};
const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "bild";
// The page deleted and restored in turn, and its text.
const std::string gone = "LoeschSeite";
const std::string gone_text = "Ich werde geloescht.";

// rlog's revision count of an RCS file, -1 when rlog fails.
int revisions(const std::string &rcsfile) {
    std::string out;
    if (run_program({"rlog", rcsfile}, &out) != 0) return -1;
    return static_cast<int>(count_of(out, "\nrevision "));
}

// Every file and folder below dir whose name begins with a temporary's.
std::vector<std::string> temporaries(const std::string &dir) {
    std::vector<std::string> found;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().rfind(".tw-tmp-", 0) == 0)
            found.push_back(e.path().string());
    return found;
}

int crash_rounds() {
    const char *env = getenv("TARNWELL_CRASH_ROUNDS");
    int n = env ? atoi(env) : 0;
    return n > 0 ? n : 40;
}

class Crash : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        if (program_path("rlog").empty() || program_path("ci").empty())
            GTEST_SKIP() << "RCS programs are not installed (scripts/bootstrap installs them)";
        own_process_group = true;
        write_user("HansMeier", "Ich bin Hans.", hash_of("hanspw"));
        write_user("ErnaSchulz", "Ich bin Erna. Siehe WanderSeite.", hash_of("ernapw"));
    }

    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "hanspw");
        ASSERT_TRUE(has(hans, "tarnwell-auth=")) << hans;
    }

    // A save as a browser sends it: the edit form's hidden fields with the
    // new title and text.
    HttpResponse save_page(const std::string &page, const std::string &title,
                           const std::string &text) {
        HttpResponse form = get("/Edit/" + page, hans);
        if (form.status != 200) return form;
        return save(hans, {{"page", page},
                           {"title", title},
                           {"text", text},
                           {"seqno", field_of(form.body, "seqno")},
                           {"token", field_of(form.body, "token")}});
    }

    HttpResponse rename(const std::string &page, const std::string &to) {
        return post("/Rename/" + page, form_body({{"newname", to}}), hans);
    }

    // A save without a text, as the edit form sends a deletion.
    HttpResponse delete_page(const std::string &page) {
        HttpResponse form = get("/Edit/" + page, hans);
        if (form.status != 200) return form;
        return save(hans, {{"page", page},
                           {"seqno", field_of(form.body, "seqno")},
                           {"token", field_of(form.body, "token")}});
    }

    HttpResponse restore(const std::string &page) {
        return post("/Restore/" + page, form_body({}), hans);
    }

    // The suffixes of every kept file of the deleted page (its text,
    // properties, history and attachments) -> how many there are of each.
    std::map<std::string, int> kept_suffixes() const {
        std::map<std::string, int> found;
        auto scan = [&](const std::string &dir, const std::string &prefix) {
            if (!fs::is_directory(dir)) return;
            for (const auto &e : fs::directory_iterator(dir)) {
                std::string n = e.path().filename().string();
                if (n.rfind(prefix + ".deleted-", 0) == 0) found[n.substr(prefix.size())]++;
            }
        };
        for (const char *ending : {".wik", ".met", ".wik,v"})
            scan(pagedir, gone + ending);
        scan(pagedir + "/RCS", gone + ".wik,v");
        scan(pagedir + "/attachments", gone);
        return found;
    }

    // Whether the deleted-and-restored page is there (1) or deleted (0),
    // after checking that it is whole either way: the page with its text,
    // properties, history and attachment under its name and nothing kept,
    // or every one of them kept under one suffix, listed for a restore and
    // nothing under its name; -1 (with a failure) when neither.
    int deletion_whole(int &history) {
        bool whole = true;
        auto expect = [&](bool holds, const std::string &what) {
            EXPECT_TRUE(holds) << what;
            whole = whole && holds;
        };
        std::map<std::string, int> kept = kept_suffixes();
        const std::vector<std::string> live = {gone + ".wik", gone + ".met", rcs_file(gone),
                                               "attachments/" + gone + "/bild.png"};
        const bool there = fs::exists(pagedir + "/" + gone + ".wik");
        std::string rcs, sfx, text, meta, picture;
        if (there) {
            for (const std::string &f : live)
                expect(fs::exists(pagedir + "/" + f), "missing: " + f);
            expect(kept.empty(),
                   "kept beside the page: " + (kept.empty() ? "" : kept.begin()->first));
            rcs = pagedir + "/" + rcs_file(gone);
        } else {
            for (const std::string &f : live)
                expect(!fs::exists(pagedir + "/" + f), "left under its name: " + f);
            expect(!fs::exists(pagedir + "/attachments/" + gone), "attachments under its name");
            expect(kept.size() == 1, "kept under more than one suffix, or none");
            if (kept.size() != 1) return -1;
            sfx = kept.begin()->first;
            // text, properties, history, folder
            expect(kept.begin()->second == 4, "not all kept under " + sfx);
            std::string list = get("/Wiki/DeletedPages", hans).body;
            expect(has(list, "action=\"/Restore/" + gone + "\">") &&
                       has(list, "name=\"deleted\" value=\"" + sfx + "\""),
                   "not listed for a restore: " + list);
            // rlog knows an RCS file by its ending: a copy under the page's name.
            rcs = root + "/" + gone + ".wik,v";
            std::error_code none;
            fs::copy_file(pagedir + "/" + rcs_file(gone) + sfx, rcs,
                          fs::copy_options::overwrite_existing, none);
        }
        text = read_file(pagedir + "/" + gone + ".wik" + sfx);
        meta = read_file(pagedir + "/" + gone + ".met" + sfx);
        picture = read_file(pagedir + "/attachments/" + gone + sfx + "/bild.png");
        expect(text == gone_text, "text: " + text);
        expect(has(meta, "owner: HansMeier\n"), "properties: " + meta);
        expect(picture == png, "attachment: " + picture);
        int revs = revisions(rcs);
        expect(revs >= history, rcs + ": " + std::to_string(revs) + " revisions, " +
                                    std::to_string(history) + " before");
        history = std::max(history, revs);
        return whole ? there : -1;
    }

    // The index (0 or 1) of the name the wandering page has on disk, after
    // checking that all its files are under that name, and none under the
    // other; -1 (with a failure) when they are not.
    int whole_pages(int &history) {
        bool first = fs::exists(pagedir + "/" + names[0] + ".wik");
        bool second = fs::exists(pagedir + "/" + names[1] + ".wik");
        EXPECT_NE(first, second) << "text files under both names or none";
        if (first == second) return -1;
        int at = first ? 0 : 1;
        const std::string &cur = names[at], &other = names[1 - at];
        for (const std::string &f :
             {cur + ".wik", cur + ".met", rcs_file(cur), "attachments/" + cur + "/bild.png"})
            EXPECT_TRUE(fs::exists(pagedir + "/" + f)) << f;
        for (const std::string &f : {other + ".wik", other + ".met", "RCS/" + other + ".wik,v",
                                     other + ".wik,v", "attachments/" + other})
            EXPECT_FALSE(fs::exists(pagedir + "/" + f)) << f;
        EXPECT_EQ(read_file(pagedir + "/" + cur + ".wik"), "Ich wandere.");
        EXPECT_TRUE(has(read_file(pagedir + "/" + cur + ".met"), "title: " + titles[at] + "\n"))
            << read_file(pagedir + "/" + cur + ".met");
        EXPECT_EQ(read_file(pagedir + "/attachments/" + cur + "/bild.png"), png);
        // The history: all of it, under the page's name.
        int revs = revisions(pagedir + "/" + rcs_file(cur));
        EXPECT_GE(revs, history) << cur;
        history = std::max(history, revs);

        // The linking home page follows the name and stays its user's.
        std::string erna = read_file(pagedir + "/ErnaSchulz.wik");
        EXPECT_TRUE(has(erna, "Siehe " + cur + ".")) << erna;
        EXPECT_TRUE(has(read_file(pagedir + "/ErnaSchulz.met"), "owner: ErnaSchulz\n"));

        // Text and properties of one save.
        std::string text = read_file(pagedir + "/SpeicherSeite.wik");
        std::string stand = text.substr(0, text.find(" von "));
        EXPECT_TRUE(stand.rfind("Stand ", 0) == 0 && has(text, " von SpeicherSeite")) << text;
        EXPECT_TRUE(has(read_file(pagedir + "/SpeicherSeite.met"), "title: " + stand + "\n"))
            << text << "\n"
            << read_file(pagedir + "/SpeicherSeite.met");

        // The attachment has its current file, with its meta, and every
        // version kept is whole.
        const std::string files = pagedir + "/attachments/AnhangSeite/";
        EXPECT_EQ(read_file(files + "datei.txt").rfind("Fassung ", 0), 0u)
            << read_file(files + "datei.txt");
        EXPECT_TRUE(has(read_file(files + ".meta/datei.txt"), "user: HansMeier\n"));
        if (fs::exists(files + ".old/datei.txt")) {
            for (const auto &e : fs::directory_iterator(files + ".old/datei.txt")) {
                std::string kept = e.path().string();
                const char *begins = has(kept, ".meta") ? "user: HansMeier\n" : "Fassung ";
                EXPECT_EQ(read_file(kept).rfind(begins, 0), 0u) << kept;
            }
        }

        EXPECT_EQ(temporaries(pagedir), std::vector<std::string>());
        if (fs::exists(pagedir + "/.tw-journal")) {
            EXPECT_TRUE(fs::is_empty(pagedir + "/.tw-journal"));
        }
        return at;
    }

    // Where ci keeps a page's revisions: in RCS/ when there is one.
    std::string rcs_file(const std::string &page) const {
        return (fs::is_directory(pagedir + "/RCS") ? "RCS/" : "") + page + ".wik,v";
    }

    std::string hans;
};

TEST_F(Crash, KilledDuringRenamesReplacesSavesDeletionsAndRestoresEveryPageStaysWhole) {
    begin();
    ASSERT_EQ(save_page(names[0], "", "Ich wandere.").status, 200);
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(rename(names[i % 2], names[1 - i % 2]).status, 200);
    ASSERT_EQ(upload_file(names[1], "bild.png", png, hans).status, 200);
    ASSERT_EQ(save_page("SpeicherSeite", "Stand 0", "Stand 0 von SpeicherSeite").status, 200);
    ASSERT_EQ(save_page("AnhangSeite", "", "Mit Anhang.").status, 200);
    ASSERT_EQ(upload_file("AnhangSeite", "datei.txt", "Fassung 0", hans).status, 200);
    ASSERT_EQ(save_page(gone, "", "Entwurf").status, 200);
    ASSERT_EQ(save_page(gone, "", gone_text).status, 200);
    ASSERT_EQ(upload_file(gone, "bild.png", png, hans).status, 200);

    const int rounds = crash_rounds();
    std::mt19937 random(20270102);
    int history = 0, renames = 0, replaces = 0, saves = 0, cut = 0;
    int gone_history = 0, deletions = 0, restores = 0;
    for (int round = 1; round <= rounds; round++) {
        // Back up: whole, and renaming works again.
        int at = whole_pages(history);
        ASSERT_GE(at, 0) << "round " << round << "\n" << stderr_text();
        HttpResponse view = get("/Wiki/" + names[at], hans);
        EXPECT_EQ(view.status, 200);
        EXPECT_TRUE(has(view.body, "<title>" + titles[at] + "</title>")) << view.body;
        ASSERT_EQ(rename(names[at], names[1 - at]).status, 200) << "round " << round;
        renames++;
        at = 1 - at;
        // Whole either way, and the other way works again.
        int there = deletion_whole(gone_history);
        ASSERT_GE(there, 0) << "round " << round << "\n" << stderr_text();
        HttpResponse toggled = there ? delete_page(gone) : restore(gone);
        ASSERT_EQ(toggled.status, 200) << "round " << round << "\n" << toggled.body;
        (there ? deletions : restores)++;
        there = !there;
        if (HasFailure()) break;

        std::atomic<bool> halt{false};
        unsigned seed = random();
        std::thread driver([&, at, there, seed]() mutable {
            std::mt19937 pick(seed);
            for (int n = 0; !halt; n++) {
                std::string count = std::to_string(round) + "." + std::to_string(n);
                int status = 0;
                switch (pick() % 4) {
                case 3:
                    status = (there ? delete_page(gone) : restore(gone)).status;
                    if (status == 200) (there ? deletions : restores)++;
                    // Any answer tells: a refused deletion finds the page
                    // deleted, a refused restore finds it there.
                    if (status != 0) there = !there;
                    break;
                case 0:
                    status = rename(names[at], names[1 - at]).status;
                    if (status == 200) at = 1 - at;
                    renames += status == 200;
                    break;
                case 1:
                    status =
                        upload_file("AnhangSeite", "datei.txt", "Fassung " + count, hans).status;
                    replaces += status == 200;
                    break;
                default:
                    status = save_page("SpeicherSeite", "Stand " + count,
                                       "Stand " + count + " von SpeicherSeite")
                                 .status;
                    saves += status == 200;
                }
                if (status == 0) cut++;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 300));
        int pid = server_pid();
        ASSERT_GT(pid, 0);
        kill(-pid, SIGKILL); // the wiki and the RCS programs it runs
        halt = true;
        driver.join();
        stop();
        ASSERT_TRUE(start()) << stderr_text();
    }
    int at = whole_pages(history);
    ASSERT_GE(at, 0);
    EXPECT_EQ(rename(names[at], names[1 - at]).status, 200);
    int there = deletion_whole(gone_history);
    ASSERT_GE(there, 0);
    EXPECT_EQ((there ? delete_page(gone) : restore(gone)).status, 200);
    RecordProperty("rounds", rounds);
    RecordProperty("renames", renames);
    RecordProperty("replaces", replaces);
    RecordProperty("saves", saves);
    RecordProperty("history", history);
    RecordProperty("deletions", deletions);
    RecordProperty("restores", restores);
    printf("%d rounds: %d renames, %d replaces, %d saves, %d deletions, %d restores done, %d "
           "requests cut, %d and %d revisions\n",
           rounds, renames, replaces, saves, deletions, restores, cut, history, gone_history);
}

// The pages whose links a rename updates keep their owners: another user's
// home page and a page of hers.
TEST_F(Crash, RenameKeepsTheOwnersOfLinkingPages) {
    begin();
    ASSERT_EQ(save_page(names[0], "", "Ich wandere.").status, 200);
    std::string erna = login("ErnaSchulz", "ernapw");
    HttpResponse form = get("/Edit/ErnasSeite", erna);
    ASSERT_EQ(save(erna, {{"page", "ErnasSeite"},
                          {"text", "Auch WanderSeite."},
                          {"seqno", field_of(form.body, "seqno")},
                          {"token", field_of(form.body, "token")}})
                  .status,
              200);
    ASSERT_TRUE(has(read_file(pagedir + "/ErnasSeite.met"), "owner: ErnaSchulz\n"));
    HttpResponse r = rename(names[0], names[1]);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r.body, "Verweise angepasst in: ")) << r.body;
    for (const std::string page : {"ErnaSchulz", "ErnasSeite"}) {
        EXPECT_TRUE(has(read_file(pagedir + "/" + page + ".wik"), names[1])) << page;
        EXPECT_TRUE(has(read_file(pagedir + "/" + page + ".met"), "owner: ErnaSchulz\n")) << page;
    }
}

// A deletion or a restore whose last step fails (the attachments' folder
// may not be written) takes back the steps before it: the page, or the
// deleted page, stays whole, and the wiki's list of pages with it.
TEST_F(Crash, FailedDeletionOrRestoreChangesNothing) {
    held_to_file_modes = true; // root too
    begin();
    ASSERT_EQ(save_page(gone, "", "Entwurf").status, 200);
    ASSERT_EQ(save_page(gone, "", gone_text).status, 200);
    ASSERT_EQ(upload_file(gone, "bild.png", png, hans).status, 200);
    const std::string folders = pagedir + "/attachments";
    int history = 0;
    auto held = [&](auto operation) {
        fs::permissions(folders, fs::perms::owner_write, fs::perm_options::remove);
        HttpResponse r = operation();
        fs::permissions(folders, fs::perms::owner_write, fs::perm_options::add);
        return r;
    };

    EXPECT_EQ(held([&] { return delete_page(gone); }).status, 500);
    EXPECT_EQ(deletion_whole(history), 1);
    EXPECT_EQ(get("/Wiki/" + gone, hans).status, 200);
    EXPECT_EQ(temporaries(pagedir), std::vector<std::string>());
    ASSERT_EQ(delete_page(gone).status, 200);
    ASSERT_EQ(deletion_whole(history), 0);

    HttpResponse refused = held([&] { return restore(gone); });
    EXPECT_EQ(refused.status, 500);
    EXPECT_TRUE(has(refused.body, "en sich nicht schreiben")) << refused.body;
    EXPECT_EQ(deletion_whole(history), 0);
    EXPECT_EQ(get("/Edit/" + gone, hans).body.find(gone_text), std::string::npos);
    EXPECT_EQ(temporaries(pagedir), std::vector<std::string>());
    ASSERT_EQ(restore(gone).status, 200);
    EXPECT_EQ(deletion_whole(history), 1);
    EXPECT_EQ(get("/Wiki/" + gone, hans).status, 200);
}

// A page whose text is empty keeps no copy of it when deleted, as ever, and
// its file goes with the rest; a page that never had a properties file
// gets its record's, so its deletion is listed and its text restorable.
TEST_F(Crash, DeletionOfAnEmptyTextOrOfAPageWithoutProperties) {
    write_page("LeereSeite", "", "owner: HansMeier\n");
    write_page("NackteSeite", "Nur Text.");
    fs::remove(pagedir + "/NackteSeite.met");
    begin();
    std::string admin = login("WikiAdmin", "geheim");
    for (const std::string page : {"LeereSeite", "NackteSeite"})
        ASSERT_EQ(delete_page(page).status, 200) << page;
    std::vector<std::string> kept;
    for (const auto &e : fs::directory_iterator(pagedir)) {
        std::string n = e.path().filename().string();
        if (n.rfind("LeereSeite.", 0) == 0 || n.rfind("NackteSeite.", 0) == 0)
            kept.push_back(n.substr(0, n.find(".deleted-")));
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept,
              (std::vector<std::string>{"LeereSeite.met", "NackteSeite.met", "NackteSeite.wik"}));
    EXPECT_EQ(temporaries(pagedir), std::vector<std::string>());
    EXPECT_TRUE(has(get("/Wiki/DeletedPages", admin).body, "action=\"/Restore/NackteSeite\">"));
    ASSERT_EQ(post("/Restore/NackteSeite", form_body({}), admin).status, 200);
    EXPECT_EQ(read_file(pagedir + "/NackteSeite.wik"), "Nur Text.");
}

// What a crash leaves that no finished operation needs: temporaries in the
// attachment folders, and a record cut short while it was written (none
// of its steps is taken).
TEST_F(Crash, StartUpRemovesTemporariesAndTornRecords) {
    begin();
    ASSERT_EQ(save_page(names[0], "", "Ich wandere.").status, 200);
    ASSERT_EQ(upload_file(names[0], "bild.png", png, hans).status, 200);
    stop();
    const std::string files = pagedir + "/attachments/" + names[0];
    write_file(files + "/.tw-tmp-a1B2c3", "halb");
    write_file(files + "/.meta/.tw-tmp-Z9y8X7", "user: ");
    write_file(pagedir + "/.tw-journal/op-00000000000000000001",
               "move " + names[0] + ".wik " + names[1] + ".wik\nmove " + names[0] + ".met " +
                   names[1] + ".me");
    ASSERT_TRUE(start()) << stderr_text();
    EXPECT_EQ(temporaries(pagedir), std::vector<std::string>());
    EXPECT_TRUE(fs::is_empty(pagedir + "/.tw-journal"));
    EXPECT_TRUE(fs::exists(pagedir + "/" + names[0] + ".wik"));
    EXPECT_FALSE(fs::exists(pagedir + "/" + names[1] + ".wik"));
    EXPECT_EQ(get("/Attachment/" + names[0] + "?name=bild.png", hans).body, png);
    EXPECT_EQ(rename(names[0], names[1]).status, 200);
}

} // namespace
