// The full backup through the real binary: only for administrators, every
// file a restore needs and not the login secret; unpacked into an empty page
// directory it gives the whole wiki back. And the attachments in the
// per-user archive and in the feed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"
#include "unit/real_reader.h"

namespace fs = std::filesystem;

namespace {

// The explicit length 16 is needed because the literal holds NUL bytes: built from the bare
// pointer, the string would end after the 8 signature bytes. With the tail it is 22 bytes long,
// and tests append to it to make a second version.
const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "backup";
// A name that makes attachment paths longer than a tar header's 100 bytes.
const std::string LONG = "Lange" + std::string(60, 'x') + "Seite1";

// Holds the cookies of an ordinary user and of an administrator, so a test can send the same
// request as either. Settings in config are changed before begin(), which starts the server and
// logs both in; after stop() it can be called again for another page directory.
class Backup : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        // The skip returns from SetUp at once, and the test body does not run.
        if (program_path("rlog").empty() || program_path("tar").empty())
            GTEST_SKIP() << "RCS or tar is not installed (scripts/bootstrap installs them)";
        write_user("HansMeier", "Ich bin Hans.", hash_of("hanspw"));
    }

    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "hanspw");
        admin = login("WikiAdmin", "geheim");
        // A failed login would otherwise show up only later, as refused requests that look like
        // faults of the backup.
        ASSERT_TRUE(has(hans, "tarnwell-auth=")) << hans;
        ASSERT_TRUE(has(admin, "tarnwell-auth=")) << admin;
    }

    // Uploads as hans, so begin() must have run. A second upload under the same name keeps the
    // earlier bytes as a numbered old version.
    void upload(const std::string &page, const std::string &filename, const std::string &data) {
        HttpResponse r = upload_file(page, filename, data, hans);
        ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
    }

    std::string hans, admin;
};

} // namespace

TEST_F(Backup, FullBackupRestoresIntoAnEmptyWiki) {
    begin();
    ASSERT_EQ(save(hans, {{"page", "ReiseBericht"}, {"text", "Erste Fassung."}}).status, 200);
    // The second save makes revision 1.2, so the archive has a history to carry and the diff from
    // 1.1 to 1.2 has two sides.
    ASSERT_EQ(
        save(hans, {{"page", "ReiseBericht"}, {"text", "Zweite Fassung."}, {"seqno", "1"}}).status,
        200);
    ASSERT_EQ(
        save(hans, {{"page", "HansGeheim"}, {"text", "Versteckt."}, {"hidden", "yes"}}).status,
        200);
    ASSERT_EQ(save(hans, {{"page", LONG}, {"text", "Lang."}}).status, 200);
    upload("ReiseBericht", "karte.png", png);
    upload("ReiseBericht", "karte.png", png + "neu"); // one older version
    // The member path is 12 + 71 + 1 + 27 = 111 bytes, past the 100 of the plain header field.
    upload(LONG, "anhang-mit-langem-namen.txt", "lang");

    // Administrators only: it holds every password hash.
    EXPECT_EQ(get("/FullBackup/x.tar", hans).status, 403);
    // Without a login only the body is checked: "ustar" is the magic in a tar header, so its
    // absence means no archive came along.
    EXPECT_FALSE(has(get("/FullBackup/x.tar").body, "ustar"));
    HttpResponse r = get("/FullBackup/x.tar", admin);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "application/x-tar");
    EXPECT_TRUE(has(r.header("Content-Disposition"), "attachment; filename=\"testwiki-full-"))
        << r.header("Content-Disposition");
    // The administrator's page offers the link.
    write_page("WikiAdmin", "[FullBackup]");
    EXPECT_TRUE(has(get("/Wiki/WikiAdmin", admin).body, "href=\"/FullBackup/testwiki-full-"));
    EXPECT_FALSE(has(get("/Wiki/ReiseBericht", hans).body, "/FullBackup/"));

    const std::string archive = root + "/full.tar";
    write_file(archive, r.body);
    std::string members = shell_output("tar -tf '" + archive + "'");
    // The newline after each name ties the match to the end of a listed line: "ReiseBericht.wik"
    // is not satisfied by "ReiseBericht.wik,v". HansGeheim is expected although it is hidden,
    // since a restore needs it too.
    for (const std::string &m : std::vector<std::string>{
             "ReiseBericht.wik", "ReiseBericht.met", "HansMeier.met", "HansGeheim.wik",
             "attachments/ReiseBericht/karte.png", "attachments/ReiseBericht/.meta/karte.png",
             "attachments/ReiseBericht/.old/karte.png/1",
             "attachments/" + LONG + "/anhang-mit-langem-namen.txt"})
        EXPECT_TRUE(has(members, m + "\n")) << m << " in\n" << members;
    EXPECT_TRUE(has(members, "ReiseBericht.wik,v\n")) << members;
    EXPECT_FALSE(has(members, "tarnwell-secret")) << members;
    EXPECT_FALSE(has(members, ".tw-tmp-")) << members;
    // A second reader takes the long names (pax headers) the same way.
    ReaderResult bsd = run_reader({"/usr/bin/bsdtar", "-tf", archive});
    EXPECT_EQ(bsd.status, 0) << bsd.err;
    EXPECT_EQ(bsd.out, members);

    // Restored into an empty page directory, as docs/backup.md says.
    stop();
    const std::string restored = root + "/restored";
    fs::create_directories(restored);
    // Error output and exit status are read together, so the exact "0\n" also rules out a warning
    // from tar.
    ASSERT_EQ(shell_output("tar -xf '" + archive + "' -C '" + restored + "' 2>&1; echo $?"), "0\n");
    config["Files"]["pagedir"] = restored;
    begin(); // the passwords work: both logins succeed
    // Every page of the archive is served as itself (not as the editor of a
    // missing page).
    int pages = 0;
    for (const auto &e : fs::directory_iterator(restored)) {
        std::string file = e.path().filename().string();
        // The length check comes first because substr throws when size() - 4 wraps around on a
        // shorter name. RCS files ending in ".wik,v" are passed over.
        if (file.size() < 5 || file.substr(file.size() - 4) != ".wik") continue;
        std::string name = file.substr(0, file.size() - 4);
        HttpResponse v = get("/Wiki/" + name, hans);
        EXPECT_EQ(v.status, 200) << name;
        EXPECT_TRUE(has(v.body, "href=\"/Reverse/" + name + "\"")) << name;
        pages++;
    }
    // Keeps the loop from passing on an empty directory: the three saved pages and the home pages
    // of HansMeier and WikiAdmin make five.
    EXPECT_GE(pages, 5);
    EXPECT_TRUE(has(get("/Wiki/ReiseBericht", hans).body, "Zweite Fassung."));
    EXPECT_TRUE(has(get("/Wiki/HansGeheim", hans).body, "Versteckt."));
    EXPECT_TRUE(has(get("/Wiki/" + LONG, hans).body, "Lang."));
    EXPECT_TRUE(has(get("/History/ReiseBericht", hans).body, "rev2=1.2"));
    EXPECT_TRUE(has(get("/Diff/ReiseBericht?rev1=1.1&rev2=1.2", hans).body, "Erste Fassung"));
    // The current bytes and version 1 must differ, which shows that .old was restored beside the
    // newest file.
    EXPECT_EQ(get("/Attachment/ReiseBericht?name=karte.png", hans).body, png + "neu");
    EXPECT_EQ(get("/Attachment/ReiseBericht?name=karte.png&version=1", hans).body, png);
    EXPECT_EQ(get("/Attachment/" + LONG + "?name=anhang-mit-langem-namen.txt", hans).body, "lang");
    EXPECT_TRUE(has(get("/Wiki/ReiseBericht", hans).body, "Hans Meier</a>"));
    // Saving goes on in the restored history.
    ASSERT_EQ(save(hans, {{"page", "ReiseBericht"}, {"text", "Dritte Fassung."}}).status, 200);
    // Number 1.3 shows that the save continued the unpacked RCS file; a lost history would have
    // begun again at 1.1.
    EXPECT_TRUE(has(shell_output("rlog '" + restored + "/ReiseBericht.wik' 2>&1"), "revision 1.3"));
}

// Hans owns both pages and the administrator fetches the archive, so the hidden page tests that
// the per-user archive follows the reader's rights, unlike the full backup.
TEST_F(Backup, AttachmentsAreInTheUserArchiveAndTheFeed) {
    // Lets the feed be fetched below without cookies.
    config["General"]["publicfeed"] = "yes";
    begin();
    ASSERT_EQ(save(hans, {{"page", "ReiseBericht"}, {"text", "Mit Karte."}}).status, 200);
    ASSERT_EQ(
        save(hans, {{"page", "HansGeheim"}, {"text", "Versteckt."}, {"hidden", "yes"}}).status,
        200);
    upload("ReiseBericht", "karte.png", png);
    upload("HansGeheim", "geheim.txt", "geheim");

    const std::string archive = root + "/user.tar";
    write_file(archive, get("/Backup/pages-1.tar", admin).body);
    std::string members = shell_output("tar -tf '" + archive + "'");
    // Both names in one string also check the order: an attachment comes directly after its page.
    EXPECT_TRUE(has(members, "ReiseBericht.wik\nattachments/ReiseBericht/karte.png\n")) << members;
    EXPECT_FALSE(has(members, "HansGeheim")) << members; // not the admin's to see
    EXPECT_FALSE(has(members, ".met")) << members;
    // With -O tar writes the member to standard output, so its bytes are compared without
    // unpacking.
    EXPECT_EQ(shell_output("tar -xOf '" + archive + "' attachments/ReiseBericht/karte.png"), png);

    std::string feed = get("/Files/changes.rss").body;
    // The length must be the attachment's size in bytes, here 22.
    EXPECT_TRUE(has(feed, "/Attachment/ReiseBericht?name=karte.png\" length=\"" +
                              std::to_string(png.size()) + "\" type=\"image/png\"/>"))
        << feed;
    EXPECT_FALSE(has(feed, "geheim.txt"));
    const std::string feedfile = root + "/feed.xml";
    write_file(feedfile, feed);
    // With --noout xmllint prints no document and its status tells whether the feed is well-formed
    // XML.
    ReaderResult lint = run_reader({XMLLINT, "--noout", feedfile});
    EXPECT_EQ(lint.status, 0) << lint.err;
}
