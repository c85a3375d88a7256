// Renaming a page through the real binary and the real RCS programs: the
// files, the history and the attachments move, the links follow in the
// pages the user may change, and a refused rename changes nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace fs = std::filesystem;

namespace {

// The output of rlog for a revision file, or "" when it cannot be run.
std::string rlog(const std::string &file) {
    std::string out;
    run_program({"rlog", file}, &out);
    return out;
}

// Every file below dir with its content, to see that nothing changed.
std::string snapshot(const std::string &dir) {
    std::string out;
    std::vector<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        std::FILE *f = std::fopen(n.c_str(), "rb");
        std::string data;
        char buf[4096];
        size_t k;
        while (f && (k = std::fread(buf, 1, sizeof buf, f)) > 0)
            data.append(buf, k);
        if (f) std::fclose(f);
        out += n + "\n" + data + "\n";
    }
    return out;
}

const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "rest";

class Rename : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        if (program_path("rlog").empty() || program_path("ci").empty())
            GTEST_SKIP() << "RCS programs are not installed (scripts/bootstrap installs them)";
        write_user("HansMeier", "Ich bin Hans.", hash_of("hanspw"));
        write_user("ErnaSchulz", "Ich bin Erna.", hash_of("ernapw"));
    }

    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "hanspw");
        erna = login("ErnaSchulz", "ernapw");
        ASSERT_TRUE(has(hans, "tarnwell-auth=")) << hans;
        ASSERT_TRUE(has(erna, "tarnwell-auth=")) << erna;
    }

    HttpResponse rename(const std::string &page, const std::string &to,
                        const std::string &cookies) {
        return post("/Rename/" + page, form_body({{"newname", to}}), cookies);
    }

    void upload(const std::string &page, const std::string &filename, const std::string &data) {
        HttpResponse r = upload_file(page, filename, data, hans);
        ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
    }

    std::string hans, erna;
};

} // namespace

TEST_F(Rename, FilesHistoryAttachmentsAndLinksMove) {
    begin();
    // Two revisions of the page, an attachment, and pages that link to it:
    // two that Hans may change, one private to Erna.
    ASSERT_EQ(save(hans, {{"page", "AltName"}, {"text", "Erste Fassung."}}).status, 200);
    ASSERT_EQ(
        save(hans, {{"page", "AltName"}, {"text", "Ich bin AltName. [bild.png]"}, {"seqno", "1"}})
            .status,
        200);
    upload("AltName", "bild.png", png);
    ASSERT_EQ(save(hans, {{"page", "LinkEins"},
                          {"text", "Siehe AltName, [AltName] und AltNameX.\n AltName im Satz."}})
                  .status,
              200);
    ASSERT_EQ(
        save(erna, {{"page", "LinkZwei"}, {"text", "Auch AltName."}, {"topic", "AltName"}}).status,
        200);
    ASSERT_EQ(
        save(erna, {{"page", "LinkDrei"}, {"text", "Ernas AltName."}, {"private", "yes"}}).status,
        200);
    write_file(pagedir + "/Gruppe.met", ""); // not a page: no text file
    ASSERT_EQ(save(erna, {{"page", "ImKreis"}, {"text", "Mitglied?"}, {"group", "AltName"}}).status,
              200);

    HttpResponse r = rename("AltName", "NeuName", hans);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(has(r.body, "Die Seite AltName hei\xC3\x9Ft jetzt NeuName.")) << r.body;
    EXPECT_TRUE(has(r.body, "Verweise angepasst in: Link Eins, Link Zwei.")) << r.body;
    EXPECT_TRUE(has(r.body, "Nicht angepasst")) << r.body;
    EXPECT_TRUE(has(r.body, ": Link Drei.")) << r.body;
    EXPECT_TRUE(has(r.body, "<title>Neu Name</title>"));

    // Texts: the page itself, the two pages Hans may change; Erna's stays.
    EXPECT_FALSE(fs::exists(pagedir + "/AltName.wik"));
    EXPECT_FALSE(fs::exists(pagedir + "/AltName.met"));
    EXPECT_EQ(read_file(pagedir + "/NeuName.wik"), "Ich bin NeuName. [bild.png]");
    EXPECT_TRUE(has(read_file(pagedir + "/NeuName.met"), "title: Neu Name\n"));
    EXPECT_EQ(read_file(pagedir + "/LinkEins.wik"),
              "Siehe NeuName, [AltName] und AltNameX.\n NeuName im Satz.");
    EXPECT_EQ(read_file(pagedir + "/LinkZwei.wik"), "Auch NeuName.");
    EXPECT_TRUE(has(read_file(pagedir + "/LinkZwei.met"), "topic: NeuName\n"));
    // The owner stays: the rename changed the links, not whose page it is.
    EXPECT_TRUE(has(read_file(pagedir + "/LinkZwei.met"), "owner: ErnaSchulz\n"));
    EXPECT_EQ(read_file(pagedir + "/LinkDrei.wik"), "Ernas AltName.");
    EXPECT_TRUE(has(read_file(pagedir + "/ImKreis.met"), "group: NeuName\n"));

    // Histories: the old revisions moved with the page, and the rename is a
    // revision of its own; each changed link is one more revision.
    EXPECT_FALSE(fs::exists(pagedir + "/RCS/AltName.wik,v"));
    EXPECT_FALSE(fs::exists(pagedir + "/AltName.wik,v"));
    std::string log = rlog(pagedir + "/NeuName.wik");
    EXPECT_EQ(count_of(log, "\nrevision "), 3u) << log;
    EXPECT_TRUE(has(log, "umbenannt von AltName")) << log;
    EXPECT_TRUE(has(log, "Erste Fassung") || count_of(log, "user: HansMeier") == 3) << log;
    std::string eins = rlog(pagedir + "/LinkEins.wik");
    EXPECT_EQ(count_of(eins, "\nrevision "), 2u) << eins;
    EXPECT_TRUE(has(eins, "umbenannt von AltName"));
    EXPECT_EQ(count_of(rlog(pagedir + "/LinkDrei.wik"), "\nrevision "), 1u);
    EXPECT_TRUE(has(get("/History/NeuName", hans).body, "rev2=1.3"));
    EXPECT_TRUE(has(get("/Diff/NeuName?rev1=1.1&rev2=1.2", hans).body, "Erste Fassung"));

    // Attachments went along and still show on the page.
    EXPECT_FALSE(fs::exists(pagedir + "/attachments/AltName"));
    EXPECT_EQ(read_file(pagedir + "/attachments/NeuName/bild.png"), png);
    HttpResponse view = get("/Wiki/NeuName", hans);
    EXPECT_TRUE(has(view.body, "<img src=\"/Attachment/NeuName?name=bild.png\""));
    EXPECT_EQ(get("/Attachment/NeuName?name=bild.png", hans).body, png);
    EXPECT_EQ(get("/Attachment/AltName?name=bild.png", hans).status, 404);
    // The old name tells where the page went, rather than opening the editor.
    EXPECT_TRUE(has(get("/Wiki/AltName", hans).body, "Diese Seite wurde in "));
    // Links and reverse links now point to the new name.
    EXPECT_TRUE(has(get("/Wiki/LinkEins", hans).body, "href=\"/Wiki/NeuName\""));
    EXPECT_TRUE(has(get("/Reverse/NeuName", hans).body, "Link Eins"));

    // After a restart the page is found under its new name with its group.
    stop();
    begin();
    EXPECT_EQ(get("/Wiki/NeuName", hans).status, 200);
    EXPECT_TRUE(has(read_file(pagedir + "/ImKreis.met"), "group: NeuName\n"));
}

TEST_F(Rename, RefusedRenamesChangeNothing) {
    begin();
    ASSERT_EQ(
        save(hans, {{"page", "HansPrivat"}, {"text", "Nur Hans."}, {"private", "yes"}}).status,
        200);
    ASSERT_EQ(save(hans, {{"page", "OffeneSeite"}, {"text", "Siehe HansPrivat."}}).status, 200);
    ASSERT_EQ(save(erna, {{"page", "ErnasVersteck"}, {"text", "Pst."}, {"hidden", "yes"}}).status,
              200);
    get("/Wiki/StartPage", hans); // the built-in pages exist
    get("/Wiki/ErrorPage", hans);
    const std::string before = snapshot(pagedir);
    struct {
        const char *who;
        const char *page;
        const char *to;
        int status;
        const char *message;
    } cases[] = {
        {"hans", "HansPrivat", "keinwikiwort", 400, "Der neue Name ist kein WikiWort!"},
        {"hans", "HansPrivat", "", 400, "kein WikiWort"},
        {"hans", "HansPrivat", "Neu/Name", 400, "kein WikiWort"},
        {"hans", "HansPrivat", "HansPrivat", 400, "Die Seite hei\xC3\x9Ft schon so!"},
        {"hans", "HansPrivat", "OffeneSeite", 409, "Diesen Namen gibt es schon!"},
        {"hans", "HansPrivat", "IndexPage", 409, "Diesen Namen gibt es schon!"},
        {"hans", "HansPrivat", "WikiAdmin", 409, "Diesen Namen gibt es schon!"},
        {"hans", "GibtEsNicht", "NeuName", 404, "Diese Seite gibt es nicht!"},
        {"erna", "HansPrivat", "NeuName", 403, "nicht umbenennen"},
        {"hans", "ErnasVersteck", "NeuName", 403, "nicht umbenennen"},
        {"hans", "StartPage", "NeuName", 403, "Eingebaute Seiten"},
        {"hans", "HansMeier", "NeuName", 403, "Homepage"},
        {"hans", "ErnaSchulz", "NeuName", 403, "Homepage"},
    };
    for (const auto &c : cases) {
        HttpResponse r = rename(c.page, c.to, std::string(c.who) == "hans" ? hans : erna);
        EXPECT_EQ(r.status, c.status) << c.page << " -> " << c.to;
        EXPECT_TRUE(has(r.body, c.message)) << c.page << " -> " << c.to << ": " << r.body;
    }
    EXPECT_EQ(get("/Rename/HansPrivat", hans).status, 405);
    // Files of a deleted page's name count as taken too.
    write_file(pagedir + "/VerwaisteSeite.met", "title: Verwaiste Seite\n");
    EXPECT_EQ(rename("HansPrivat", "VerwaisteSeite", hans).status, 409);
    fs::remove(pagedir + "/VerwaisteSeite.met");
    EXPECT_EQ(snapshot(pagedir), before);
}

// A step that fails in the middle (here a linking page whose text file
// cannot be replaced) takes back every step before it.
TEST_F(Rename, AFailureInTheMiddleIsTakenBack) {
    begin();
    ASSERT_EQ(save(hans, {{"page", "AltName"}, {"text", "Ich bin AltName."}}).status, 200);
    upload("AltName", "bild.png", png);
    ASSERT_EQ(save(hans, {{"page", "LinkEins"}, {"text", "Siehe AltName."}}).status, 200);
    ASSERT_EQ(save(hans, {{"page", "LinkZwei"}, {"text", "Auch AltName."}}).status, 200);
    const std::string zwei = pagedir + "/LinkZwei.wik";
    // An immutable file cannot be replaced, not even by root.
    if (system(("chattr +i '" + zwei + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    struct Mutable {
        std::string path;
        ~Mutable() { (void)!system(("chattr -i '" + path + "'").c_str()); }
    } restore{zwei};
    get("/Wiki/ErrorPage", hans); // made now, not by the refusal
    const std::string before = snapshot(pagedir);
    HttpResponse r = rename("AltName", "NeuName", hans);
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(has(r.body, "Die Seite konnte nicht umbenannt werden!")) << r.body;
    EXPECT_EQ(snapshot(pagedir), before);
    // The wiki still knows the page by its old name, with its attachment.
    EXPECT_TRUE(has(get("/Wiki/AltName", hans).body, "<title>Alt Name</title>"));
    EXPECT_EQ(get("/Attachment/AltName?name=bild.png", hans).body, png);
    EXPECT_TRUE(has(get("/Wiki/NeuName", hans).body, "action=\"/Save/"));
    EXPECT_TRUE(has(get("/Reverse/AltName", hans).body, "Link Eins"));
}
