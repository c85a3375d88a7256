// Faults of a crash, a full page directory and hostile requests, through the
// real binary: what a killed check-in leaves, error pages that cannot be
// created, control bytes in the error log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/wiki_fixture.h"

namespace fs = std::filesystem;

namespace {

bool has(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

bool have_rcs() {
    return std::system("ci -V >/dev/null 2>&1 && rlog -V >/dev/null 2>&1") == 0;
}

// rlog's revision count of a page, -1 when rlog fails.
int revisions(const std::string &pagedir, const std::string &page) {
    std::string cmd = "rlog " + pagedir + "/" + page + ".wik 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int rc = pclose(p);
    if (rc != 0) return -1;
    int count = 0;
    for (size_t at = 0; (at = out.find("\nrevision ", at)) != std::string::npos; at++)
        count++;
    return count;
}

class Hardening : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        write_page("HansMeier", "Ich bin Hans.",
                   "title: Hans Meier\npagetype: homepage\nowner: HansMeier\npassword: " +
                       hash_of("geheim") + "\n");
        write_page("SomePage", "Alter Text.", "title: Some Page\nowner: HansMeier\n");
    }
    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "geheim");
        ASSERT_FALSE(hans.empty());
    }
    HttpResponse save(const std::string &page, const std::string &text, int seqno = 0) {
        return post("/Save/Result",
                    form_body({{"page", page}, {"text", text}, {"seqno", std::to_string(seqno)}}),
                    hans);
    }
    // Where ci keeps the RCS files: the RCS subdirectory when there is one.
    std::string rcsdir() const {
        return fs::is_directory(pagedir + "/RCS") ? pagedir + "/RCS" : pagedir;
    }
    std::string hans;
};

// A check-in killed half-way leaves its lock (and the new RCS file it was
// writing) behind, and every later check-in of that page failed for good.
TEST_F(Hardening, LeftoversOfAKilledCheckInAreRemovedAtStartUp) {
    if (!have_rcs()) GTEST_SKIP() << "RCS programs are not installed";
    fs::create_directory(pagedir + "/RCS");
    ASSERT_TRUE(start()) << stderr_text();
    hans = login("HansMeier", "geheim");
    ASSERT_EQ(save("SomePage", "Erste Fassung.").status, 200);
    stop();
    ASSERT_EQ(revisions(pagedir, "SomePage"), 1);
    // What a killed ci and a killed save leave.
    write_file(pagedir + "/RCS/,SomePage.wik,", "halb");
    write_file(pagedir + "/,SomePage.wik,", "halb");
    write_file(pagedir + "/SomePage.wikAb3dE9", "Arbeitskopie");
    write_file(pagedir + "/.tw-tmp-Qx81zZ", "halb");
    write_file(pagedir + "/.tarnwell-secret.k2LmN0", "halb");
    // Files of other names stay.
    write_file(pagedir + "/RCS/,Notiz", "bleibt");
    write_file(pagedir + "/SomePage.wik.bak", "bleibt");
    write_file(pagedir + "/.tw-tmp-kurz", "bleibt");
    begin();
    for (const char *gone : {"RCS/,SomePage.wik,", ",SomePage.wik,", "SomePage.wikAb3dE9",
                             ".tw-tmp-Qx81zZ", ".tarnwell-secret.k2LmN0"})
        EXPECT_FALSE(fs::exists(pagedir + "/" + gone)) << gone;
    for (const char *kept : {"RCS/,Notiz", "SomePage.wik.bak", ".tw-tmp-kurz"})
        EXPECT_TRUE(fs::exists(pagedir + "/" + kept)) << kept;
    EXPECT_FALSE(fs::exists(pagedir + "/SomePage.wik.met"));
    ASSERT_EQ(save("SomePage", "Zweite Fassung.", 1).status, 200);
    EXPECT_EQ(revisions(pagedir, "SomePage"), 2);
}

// A check-in that fails while the wiki runs: the text stays saved, the
// answer says its revision was not recorded, the error log says why.
TEST_F(Hardening, FailedCheckInIsReportedAndTheTextStaysSaved) {
    if (!have_rcs()) GTEST_SKIP() << "RCS programs are not installed";
    begin();
    ASSERT_EQ(save("SomePage", "Erste Fassung.").status, 200);
    // Another ci holding the lock.
    write_file(rcsdir() + "/,SomePage.wik,", "");
    HttpResponse r = save("SomePage", "Zweite Fassung.", 1);
    EXPECT_EQ(r.status, 500) << r.raw;
    EXPECT_TRUE(has(r.body, "Die Seite wurde gespeichert, ihre Version aber nicht aufgezeichnet!"))
        << r.body;
    EXPECT_EQ(read_file(pagedir + "/SomePage.wik"), "Zweite Fassung.");
    EXPECT_TRUE(has(get("/Wiki/SomePage", hans).body, "Zweite Fassung."));
    EXPECT_TRUE(has(error_log(), "Check-in of page SomePage failed, its revision is not recorded"))
        << error_log();
    EXPECT_TRUE(has(access_log(), "POST \"/Save/Result\" 500 "));
}

// An error page that cannot be created (a full or read-only directory; here
// a directory in its file's place) is sent from its template in memory, and
// a success status never stands for a failure.
TEST_F(Hardening, ErrorPageThatCannotBeCreatedIsSentFromMemory) {
    begin();
    fs::create_directory(pagedir + "/ErrorPage.wik");
    fs::create_directory(pagedir + "/IndexPage.wik");
    // A refused deletion and a refused save.
    HttpResponse del = post("/Save/Result", form_body({{"page", "GibtsNicht"}}), hans);
    EXPECT_EQ(del.status, 500) << del.raw;
    EXPECT_TRUE(has(del.body, "<b>Could not delete the page!</b>")) << del.body;
    HttpResponse bad = post("/Save/Result", form_body({{"text", "x"}}), hans);
    EXPECT_EQ(bad.status, 406) << bad.raw;
    EXPECT_TRUE(has(bad.body, "There is no page name in the POST data!")) << bad.body;
    // A built-in view that cannot be created.
    HttpResponse index = get("/Wiki/IndexPage", hans);
    EXPECT_EQ(index.status, 500) << index.raw;
    EXPECT_TRUE(has(index.body, "Die Seite konnte nicht angelegt werden!")) << index.body;
    EXPECT_FALSE(has(access_log(), " 204 "));
    EXPECT_TRUE(has(error_log(), "Could not create the built-in page IndexPage"));
    stop();
    EXPECT_TRUE(fs::is_directory(pagedir + "/ErrorPage.wik"));
}

// Control bytes of a request reach the error log as \xhh: raw ESC, BEL and
// BS would be escape sequences for the terminal of whoever reads the log.
TEST_F(Hardening, ErrorLogEscapesControlBytes) {
    ASSERT_TRUE(start()) << stderr_text();
    HttpResponse r = request("GET /Files/\x1b[2J\x07\x08x\x7f%0A.css HTTP/1.0\r\n\r\n");
    EXPECT_EQ(r.status, 404);
    std::string log = error_log();
    EXPECT_TRUE(has(log, "File does not exist: ")) << log;
    EXPECT_TRUE(has(log, "/Files/\\x1b[2J\\x07\\x08x\\x7f%0A.css\n")) << log;
    for (char c : {'\x1b', '\x07', '\x08', '\x7f'})
        EXPECT_EQ(log.find(c), std::string::npos) << static_cast<int>(c);
}

} // namespace
