// Faults of a crash, a full page directory and hostile requests, through the
// real binary: what a killed check-in leaves, error pages that cannot be
// created, control bytes in the error log.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <crypt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace fs = std::filesystem;

namespace {

bool have_rcs() {
    return !program_path("ci").empty() && !program_path("rlog").empty();
}

// rlog's revision count of a page, -1 when rlog fails.
int revisions(const std::string &pagedir, const std::string &page) {
    std::string out;
    if (run_program({"rlog", pagedir + "/" + page + ".wik"}, &out) != 0) return -1;
    return static_cast<int>(count_of(out, "\nrevision "));
}

class Hardening : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        write_user("HansMeier", "Ich bin Hans.", hash_of("geheim"));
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
    int before = revisions(pagedir, "SomePage");
    ASSERT_GE(before, 1);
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
    EXPECT_EQ(revisions(pagedir, "SomePage"), before + 1);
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

bool is_login_page(const HttpResponse &r) {
    return has(r.body, "name=\"login\"");
}

// User name and password count only in a POST body, the token only in its
// cookie: a link of another site cannot log its visitor in (or out as
// someone else), and no password lands in a log or a browser's history.
TEST_F(Hardening, LoginOnlyByPostBodyAndTokenOnlyFromItsCookie) {
    begin();
    const std::string fields = "username=HansMeier&password=geheim";
    // The cookies as form fields: "a=b; c=d" as "a=b&c=d".
    std::string token = hans;
    for (size_t at; (at = token.find("; ")) != std::string::npos;)
        token.replace(at, 2, "&");
    struct Case {
        const char *what;
        std::string raw;
    } cases[] = {
        {"GET with query", "GET /Wiki/HansMeier?" + fields + " HTTP/1.0\r\n\r\n"},
        {"POST with query",
         "POST /Wiki/HansMeier?" + fields + " HTTP/1.0\r\nContent-Length: 0\r\n\r\n"},
        {"GET with body", "GET /Wiki/HansMeier HTTP/1.0\r\nContent-Length: " +
                              std::to_string(fields.size()) + "\r\n\r\n" + fields},
        {"token in the query", "GET /Wiki/HansMeier?" + token + " HTTP/1.0\r\n\r\n"},
        {"token in the body", "POST /Wiki/HansMeier HTTP/1.0\r\nContent-Length: " +
                                  std::to_string(token.size()) + "\r\n\r\n" + token},
    };
    for (const Case &c : cases) {
        HttpResponse r = request(c.raw);
        EXPECT_TRUE(is_login_page(r)) << c.what << "\n" << r.raw;
        EXPECT_TRUE(r.cookies().empty()) << c.what;
    }
    // A field of the query cannot change who the cookie says is logged in.
    HttpResponse r = get("/Wiki/HansMeier?tarnwell-user=WikiAdmin", hans);
    EXPECT_FALSE(is_login_page(r));
    EXPECT_TRUE(has(r.body, "Ich bin Hans.")) << r.body;
    // The form itself (a POST body) still logs in.
    HttpResponse form = post("/Wiki/HansMeier", fields);
    EXPECT_FALSE(is_login_page(form));
    EXPECT_EQ(form.cookies().size(), 2u);
}

// The token covers the user's login generation, kept in the home page's
// meta file: a logoff or a password change ends every login of the user,
// on every browser and across a restart.
TEST_F(Hardening, LogoffAndPasswordChangeEndEveryLogin) {
    begin();
    std::string second = login("HansMeier", "geheim");
    ASSERT_FALSE(is_login_page(get("/Wiki/HansMeier", second)));
    HttpResponse off = logoff(hans);
    EXPECT_TRUE(is_login_page(off));
    EXPECT_TRUE(is_login_page(get("/Wiki/HansMeier", second)));
    EXPECT_TRUE(is_login_page(get("/Wiki/HansMeier", hans)));
    EXPECT_TRUE(has(read_file(pagedir + "/HansMeier.met"), "\ngeneration: 1\n"));
    stop();
    begin(); // logs in afresh
    EXPECT_TRUE(is_login_page(get("/Wiki/HansMeier", second)));
    ASSERT_FALSE(is_login_page(get("/Wiki/HansMeier", hans)));

    // A password change (even to the same password) ends the other logins;
    // the browser that made it gets renewed cookies.
    auto change = [&](const char *from, const char *to) {
        return post("/Save/Result",
                    form_body({{"page", "HansMeier"},
                               {"text", "Ich bin Hans."},
                               {"oldpassword", from},
                               {"password", to},
                               {"password2", to},
                               {"seqno", "99"}}),
                    hans);
    };
    hans = change("geheim", "Bergwiese-am-See").cookie_header();
    ASSERT_FALSE(hans.empty());
    second = login("HansMeier", "Bergwiese-am-See");
    HttpResponse r = change("Bergwiese-am-See", "Bergwiese-am-See");
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_TRUE(is_login_page(get("/Wiki/HansMeier", second)));
    EXPECT_TRUE(is_login_page(get("/Wiki/HansMeier", hans)));
    EXPECT_FALSE(is_login_page(get("/Wiki/HansMeier", r.cookie_header())));
}

// After a few failures for one name, or more from one address, attempts
// are refused at once with 429 (the server never waits), even with the
// right password; other names are not locked out by one name's failures.
TEST_F(Hardening, RepeatedFailuresAreRefusedWith429) {
    write_user("ErnaSchulz", "Ich bin Erna.", hash_of("geheim"));
    begin();
    for (int i = 0; i < 5; i++) {
        HttpResponse r = post("/Wiki/HansMeier", "username=HansMeier&password=falsch");
        EXPECT_EQ(r.status, 200) << i;
        EXPECT_TRUE(is_login_page(r));
    }
    HttpResponse r = post("/Wiki/HansMeier", "username=hans+meier&password=geheim");
    EXPECT_EQ(r.status, 429) << r.raw;
    EXPECT_TRUE(is_login_page(r));
    EXPECT_TRUE(r.cookies().empty());
    // The first delay is two seconds; the request may come a little later.
    std::string wait = r.header("Retry-After");
    EXPECT_TRUE(wait == "1" || wait == "2") << r.head;
    EXPECT_TRUE(has(r.body, "<p class=\"failed\">Zu viele fehlgeschlagene Anmeldungen. "
                            "Bitte versuchen Sie es in " +
                                std::string(wait == "1" ? "1 Sekunde" : "2 Sekunden") +
                                " noch einmal.</p>"))
        << r.body;
    // A login that still holds its cookie is not touched.
    EXPECT_FALSE(is_login_page(get("/Wiki/HansMeier", hans)));
    // Another name from the same address logs in.
    EXPECT_FALSE(login("ErnaSchulz", "geheim").empty());
    EXPECT_TRUE(has(error_log(), "Login failed for user HansMeier"));

    // Many names from one address: the address is refused as well.
    for (int i = 0; i < 20; i++)
        post("/Wiki/StartPage", "username=Niemand" + std::string(1, char('a' + i)) + "&password=x");
    EXPECT_EQ(post("/Wiki/StartPage", "username=ErnaSchulz&password=geheim").status, 429);
}

// A traditional DES hash (cheap to guess) is replaced by a strong one at
// the next successful login; the password stays the same.
TEST_F(Hardening, WeakHashIsReplacedAtTheNextLogin) {
    write_user("ErnaSchulz", "Ich bin Erna.", crypt("geheim", "ab"));
    begin();
    ASSERT_FALSE(login("ErnaSchulz", "geheim").empty());
    std::string meta = read_file(pagedir + "/ErnaSchulz.met");
    EXPECT_TRUE(has(meta, "\npassword: $")) << meta;
    EXPECT_FALSE(login("ErnaSchulz", "geheim").empty());
    EXPECT_TRUE(login("ErnaSchulz", "falsch").empty());
}

// A home page with a password keeps its owner, type, flags and group unless
// its own user or an administrator saves it; others may change its text.
// No existing page other than a normal one takes a type from the form.
TEST_F(Hardening, HomePageKeepsItsOwnerTypeAndFlags) {
    write_user("ErnaSchulz", "Ich bin Erna.", hash_of("geheim"));
    write_page("KategorieObst", "Obst.", "title: Obst\npagetype: category\nowner: ErnaSchulz\n");
    write_page("Redaktion", "HansMeier ErnaSchulz", "title: Redaktion\nowner: ErnaSchulz\n");
    begin();
    std::string erna = login("ErnaSchulz", "geheim");
    std::string admin = login("WikiAdmin", "geheim");
    auto save_as = [&](const std::string &who, const std::string &page,
                       std::vector<std::pair<std::string, std::string>> extra) {
        std::vector<std::pair<std::string, std::string>> f = {
            {"page", page}, {"text", "Neu von jemandem."}, {"seqno", "99"}};
        f.insert(f.end(), extra.begin(), extra.end());
        return post("/Save/Result", form_body(f), who);
    };
    const std::vector<std::pair<std::string, std::string>> takeover = {
        {"private", "yes"}, {"hidden", "yes"}, {"pagetype", "Category"}, {"group", "Redaktion"}};
    auto meta = [&](const std::string &page) { return read_file(pagedir + "/" + page + ".met"); };

    ASSERT_EQ(save_as(erna, "HansMeier", takeover).status, 200);
    EXPECT_EQ(read_file(pagedir + "/HansMeier.wik"), "Neu von jemandem.");
    std::string m = meta("HansMeier");
    for (const char *line :
         {"pagetype: homepage\n", "owner: HansMeier\n", "private: no\n", "hidden: no\n"})
        EXPECT_TRUE(has(m, line)) << line << m;
    EXPECT_FALSE(has(m, "group:")) << m;
    EXPECT_FALSE(is_login_page(get("/Wiki/HansMeier", hans)));

    // Its own user and an administrator may set the flags (the type stays:
    // the form offers none for a home page).
    ASSERT_EQ(save_as(hans, "HansMeier", takeover).status, 200);
    m = meta("HansMeier");
    EXPECT_TRUE(has(m, "pagetype: homepage\n")) << m;
    EXPECT_TRUE(has(m, "private: yes\n") && has(m, "hidden: yes\n")) << m;
    ASSERT_EQ(save_as(admin, "ErnaSchulz", {{"hidden", "yes"}}).status, 200);
    EXPECT_TRUE(has(meta("ErnaSchulz"), "hidden: yes\n"));

    // A category page does not become a login with the initial password.
    ASSERT_EQ(save_as(hans, "KategorieObst", {{"pagetype", "Homepage"}}).status, 200);
    EXPECT_TRUE(has(meta("KategorieObst"), "pagetype: category\n"));
    EXPECT_FALSE(has(meta("KategorieObst"), "password:"));
    EXPECT_TRUE(login("KategorieObst", "geheim").empty());
}

// A page whose text file exists but cannot be read is an error, not an
// empty page, and its editor does not offer the empty text to save over it.
TEST_F(Hardening, UnreadablePageFileIsAnErrorAndNotEdited) {
    fs::create_directory(pagedir + "/KaputtSeite.wik"); // read() fails: EISDIR
    write_file(pagedir + "/KaputtSeite.met", "title: Kaputt\nowner: HansMeier\n");
    held_to_file_modes = true; // root too
    begin();
    for (const char *path :
         {"/Wiki/KaputtSeite", "/Edit/KaputtSeite", "/Text/KaputtSeite", "/Print/KaputtSeite"}) {
        HttpResponse r = get(path, hans);
        EXPECT_EQ(r.status, 500) << path;
        EXPECT_TRUE(has(r.body, "Diese Seite kann nicht gelesen werden!")) << path << r.body;
        EXPECT_FALSE(has(r.body, "name=\"text\"")) << path;
    }
    HttpResponse r = save("KaputtSeite", "Leer und neu.", 99);
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(fs::is_directory(pagedir + "/KaputtSeite.wik"));
    EXPECT_TRUE(has(error_log(), "Text file of page KaputtSeite cannot be read"));
    // The same for a file without read permission.
    write_file(pagedir + "/SomePage.wik", "Geheimer Text.");
    chmod((pagedir + "/SomePage.wik").c_str(), 0);
    EXPECT_EQ(get("/Wiki/SomePage", hans).status, 500);
    EXPECT_EQ(get("/Edit/SomePage", hans).status, 500);
    chmod((pagedir + "/SomePage.wik").c_str(), 0644);
    EXPECT_EQ(read_file(pagedir + "/SomePage.wik"), "Geheimer Text.");
}

// An answer whose write was given up (the client reset the connection)
// is logged with the bytes the client took, not the full length.
TEST_F(Hardening, AccessLogRecordsTheBytesSentOfAnAbortedAnswer) {
    const size_t size = 64u << 20;
    {
        std::string block(1 << 20, 'x');
        FILE *f = fopen((filedir + "/gross.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (size_t i = 0; i < size / block.size(); i++)
            fwrite(block.data(), 1, block.size(), f);
        fclose(f);
    }
    begin();
    int fd = connect_client();
    ASSERT_GE(fd, 0);
    std::string req = "GET /Files/gross.txt HTTP/1.0\r\n\r\n";
    ASSERT_EQ(write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
    char buf[4096];
    ASSERT_GT(read(fd, buf, sizeof buf), 0); // the answer has begun
    struct linger hard = {1, 0};             // close with a reset
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
    // The next answer comes once the aborted one is logged.
    EXPECT_EQ(get("/Files/gibtsnicht.txt").status, 404);
    std::string log = access_log();
    size_t at = log.find("GET \"/Files/gross.txt\" 200 ");
    ASSERT_NE(at, std::string::npos) << log;
    long logged = atol(log.c_str() + at + strlen("GET \"/Files/gross.txt\" 200 "));
    EXPECT_LT(logged, static_cast<long>(size)) << log;
    // A whole answer is logged with its whole length.
    write_file(filedir + "/klein.txt", "zwölf Bytes!");
    EXPECT_EQ(get("/Files/klein.txt").body.size(), 13u);
    EXPECT_TRUE(has(access_log(), "GET \"/Files/klein.txt\" 200 13\n")) << access_log();
}

// One page cannot hold the server: a rendering expands a bounded number of
// list-producing and program-starting directives (the rest show a note),
// and what cannot change within the response is computed once.
TEST_F(Hardening, DirectivesAreBoundedAndComputedOncePerResponse) {
    if (!have_rcs()) GTEST_SKIP() << "RCS programs are not installed";
    // rlog on the daemon's path counts its runs.
    std::string bin = root + "/bin";
    fs::create_directories(bin);
    std::string runs = root + "/rlog-runs";
    std::string rlog = program_path("rlog");
    write_file(bin + "/rlog", "#!/bin/sh\necho run >> " + runs + "\nexec " + rlog + " \"$@\"\n");
    fs::permissions(bin + "/rlog", fs::perms::owner_all);
    env["PATH"] = bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");

    std::string lists, history;
    for (int i = 0; i < 15; i++)
        lists += "[PageIndex] [pages=Some] [DiskUsage] [MainMemory]\n";
    for (int i = 0; i < 6; i++)
        history += "[PageHistory]\n";
    write_page("ListenSeite", lists);
    write_page("VieleVersionen", history);
    begin();
    ASSERT_EQ(save("SomePage", "Neu.", 0).status, 200);

    HttpResponse r = get("/Wiki/ListenSeite", hans);
    EXPECT_EQ(r.status, 200);
    // Ten lists in all (index and query alike), then the note.
    EXPECT_EQ(count_of(r.body, "[PageIndex: zu viele Listen auf dieser Seite]") +
                  count_of(r.body, "[pages: zu viele Listen auf dieser Seite]"),
              20u)
        << r.body;
    EXPECT_EQ(count_of(r.body, "href=\"/Wiki/SomePage\""), 10u);

    // The history view of a page listing its own history six times: rlog
    // runs once, and four tables are shown.
    fs::remove(runs);
    r = get("/Wiki/VieleVersionen", hans);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(count_of(read_file(runs), "run\n"), 1u) << read_file(runs);
    EXPECT_EQ(count_of(r.body, "[PageHistory: zu viele Versionsabfragen auf dieser Seite]"), 2u)
        << r.body;
}

// Every process below pid (children of children too), from /proc.
std::vector<int> descendants(int pid) {
    std::vector<int> found = {pid};
    for (size_t i = 0; i < found.size(); i++) {
        for (const auto &e : fs::directory_iterator("/proc")) {
            std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(e.path() / "stat");
            std::string stat;
            std::getline(in, stat);
            size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            int ppid = 0;
            char state = 0;
            if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
                ppid == found[i] &&
                std::find(found.begin(), found.end(), std::stoi(name)) == found.end())
                found.push_back(std::stoi(name));
        }
    }
    found.erase(found.begin());
    return found;
}

// The server and its RCS programs killed at random moments of a stream of
// saves: after each restart every page loads, its text file is whole and
// its meta file complete, rlog reads its history and a new save adds a
// revision. A bounded number of rounds, a few seconds in all.
TEST_F(Hardening, KilledDuringSavesTheWikiComesBackWhole) {
    if (!have_rcs()) GTEST_SKIP() << "RCS programs are not installed";
    const std::vector<std::string> pages = {"ErsteSeite", "ZweiteSeite", "DritteSeite"};
    for (const std::string &p : pages)
        write_page(p, "Runde 0 von " + p,
                   "title: Runde 0\nowner: HansMeier\nprivate: no\nhidden: no\ntime: 1700000000\n");
    std::mt19937 random(12345);
    const int rounds = 8;
    int kills = 0;
    begin();
    stop();
    for (int round = 1; round <= rounds; round++) {
        ASSERT_TRUE(start()) << stderr_text();
        std::atomic<bool> stop_saving{false};
        std::thread saver([&] {
            for (int n = 0; !stop_saving; n++) {
                const std::string &p = pages[n % pages.size()];
                post("/Save/Result",
                     form_body({{"page", p},
                                {"title", "Runde " + std::to_string(round)},
                                {"text", "Runde " + std::to_string(round) + "." +
                                             std::to_string(n) + " von " + p},
                                {"seqno", "999999"}}),
                     hans);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 200));
        int pid = server_pid();
        ASSERT_GT(pid, 0);
        // Held still, so it starts no new program while its own are found.
        kill(pid, SIGSTOP);
        for (int child : descendants(pid))
            kill(child, SIGKILL);
        kill(pid, SIGKILL);
        kills++;
        stop_saving = true;
        saver.join();
        stop();

        // Back up: everything whole, and the history goes on.
        // (The login cookie outlives a restart.)
        ASSERT_TRUE(start()) << stderr_text();
        for (const std::string &p : pages) {
            std::string text = read_file(pagedir + "/" + p + ".wik");
            // One of the texts saved, whole.
            EXPECT_TRUE(text.rfind("Runde ", 0) == 0 || text.rfind("Nach dem Absturz ", 0) == 0)
                << p << ": " << text;
            EXPECT_TRUE(has(text, " von " + p)) << p << ": " << text;
            std::string meta = read_file(pagedir + "/" + p + ".met");
            for (const char *line : {"title: Runde ", "\nowner: HansMeier\n", "\nprivate: no\n",
                                     "\nhidden: no\n", "\ntime: "})
                EXPECT_TRUE(has(meta, line)) << p << ": " << meta;
            HttpResponse view = get("/Wiki/" + p, hans);
            EXPECT_EQ(view.status, 200) << p;
            EXPECT_TRUE(has(view.body, text.substr(0, text.find(" von ")))) << p << view.body;
            int before = revisions(pagedir, p);
            HttpResponse r =
                save(p, "Nach dem Absturz " + std::to_string(round) + " von " + p, 999999);
            EXPECT_EQ(r.status, 200) << p << "\n" << r.body;
            int after = revisions(pagedir, p);
            EXPECT_GE(after, 1) << p << ": rlog fails";
            EXPECT_GT(after, before) << p;
        }
        for (const auto &e : fs::directory_iterator(pagedir))
            EXPECT_NE(e.path().filename().string().rfind(".tw-tmp-", 0), 0u) << e.path();
        stop();
        if (HasFailure()) break;
    }
    RecordProperty("kills", kills);
}

} // namespace
