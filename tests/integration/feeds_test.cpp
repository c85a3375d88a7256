// The feed and the backup through the real binary, checked by xmllint,
// GNU tar and bsdtar.
#include <gtest/gtest.h>

#include <crypt.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "http/svr.h"
#include "support/text.h"
#include "support/wiki_fixture.h"
#include "unit/real_reader.h"

namespace {

class Feeds : public WikiFixture {
  protected:
    // A user's home page with an empty text, so it adds no member.
    void user(const std::string &name) {
        struct crypt_data cd {};
        const char *hash = crypt_r("geheim", "ab", &cd);
        ASSERT_NE(hash, nullptr);
        write_page(name, "",
                   "title: " + name + "\npagetype: homepage\nowner: " + name +
                       "\npassword: " + hash + "\nprivate: no\nhidden: no\ntime: " + now() + "\n");
    }
    static std::string now(long ago = 0) { return std::to_string(time(nullptr) - ago); }
    // Fetches the backup with the login form's fields.
    HttpResponse backup(const std::string &user) {
        return get("/Backup/pages-240101.tar", login_at_home(user));
    }
    // Logged in through the user's own page, so no built-in page is made on
    // the way and the archive holds the seeded pages only.
    std::string login_at_home(const std::string &user) {
        HttpResponse in = post("/Wiki/" + user, "username=" + user + "&password=geheim");
        std::string cookies;
        for (const std::string &c : in.cookies())
            cookies += (cookies.empty() ? "" : "; ") + c.substr(0, c.find(';'));
        return cookies;
    }
    std::string save(const std::string &bytes, const char *name) {
        std::string path = root + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(Feeds, FeedWithoutLoginIsWellFormedXml) {
    config["General"]["publicfeed"] = "yes";
    user("WikiAdmin");
    write_page("FirmaSeite", "M\xfcller & S\xf6hne <GmbH> liefern\nmehr\n",
               "title: M\xfcller & S\xf6hne <GmbH>\nowner: WikiAdmin\nhidden: no\ntime: " +
                   now(60) + "\n");
    write_page("VersteckteSeite", "geheim\n",
               "title: Versteckte Seite\nowner: WikiAdmin\nhidden: yes\ntime: " + now(30) + "\n");
    write_page("AlteSeite", "alt\n", "title: Alte Seite\nhidden: no\ntime: " + now(90000) + "\n");
    ASSERT_TRUE(start()) << stderr_text();

    HttpResponse r = get("/Files/changes.rss");
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.header("Content-Type"), "application/xml");
    EXPECT_NE(r.body.find("<title>M\xc3\xbcller &amp; S\xc3\xb6hne &lt;GmbH&gt;</title>"),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("<link>http://localhost:" + std::to_string(port) +
                          "/Wiki/FirmaSeite.htm</link>"),
              std::string::npos);
    EXPECT_EQ(r.body.find("VersteckteSeite"), std::string::npos);
    EXPECT_EQ(r.body.find("AlteSeite"), std::string::npos);

    std::string file = save(r.body, "feed.xml");
    ReaderResult lint = run_reader({XMLLINT, "--noout", file});
    EXPECT_EQ(lint.status, 0) << lint.err << r.body;
}

// A wiki that needs a login keeps its feed to the holders of a personal
// token, which its user can renew; items carry dates a feed reader parses.
TEST_F(Feeds, PrivateFeedOpensWithTheCurrentTokenOnly) {
    config["Files"]["accesslogformat"] = "combined";
    user("WikiAdmin");
    user("EvaMeier");
    user("OttoNormal");
    const time_t t = time(nullptr) - 120;
    write_page("NeueSeite", "neu\n",
               "title: Neue Seite\nowner: EvaMeier\nhidden: no\ntime: " + std::to_string(t) + "\n");
    ASSERT_TRUE(start()) << stderr_text();
    std::string eva = login("EvaMeier", "geheim");
    std::string otto = login("OttoNormal", "geheim");
    // A built-in page made just now is plumbing, not news.
    ASSERT_EQ(get("/Wiki/IndexPage", eva).status, 200);

    for (const char *path : {"/Files/changes.rss", "/Files/changes.rss?token=",
                             "/Files/changes.rss?token=0123456789abcdef0123456789abcdef"}) {
        HttpResponse r = get(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body.find("NeueSeite"), std::string::npos) << path;
    }
    // A login cookie is no feed token.
    EXPECT_EQ(get("/Files/changes.rss", eva).status, 404);

    std::string feed = feed_address("EvaMeier", eva);
    ASSERT_FALSE(feed.empty());
    EXPECT_NE(feed, feed_address("OttoNormal", otto));
    EXPECT_EQ(feed_address("EvaMeier", otto), ""); // shown to its user only
    HttpResponse r = get(feed);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_NE(r.body.find("<title>Neue Seite</title>"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("IndexPage"), std::string::npos) << r.body;

    // The date in RFC 822 form with English names, though the wiki runs
    // in a German locale.
    struct tm tm;
    gmtime_r(&t, &tm);
    char date[64];
    strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    EXPECT_NE(r.body.find(std::string("<pubDate>") + date + "</pubDate>"), std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("<guid isPermaLink=\"false\">http://localhost:" + std::to_string(port) +
                          "/Wiki/NeueSeite.htm#" + std::to_string(t) + "</guid>"),
              std::string::npos)
        << r.body;
    std::string file = save(r.body, "feed.xml");
    ReaderResult lint = run_reader({XMLLINT, "--noout", file});
    EXPECT_EQ(lint.status, 0) << lint.err << r.body;

    // Only its user renews it (by POST); then the old address is gone.
    EXPECT_EQ(post("/Settings/EvaMeier", "renewfeed=1", otto).status, 403);
    EXPECT_EQ(get(feed).status, 200);
    HttpResponse renew = post("/Settings/EvaMeier", "renewfeed=1", eva);
    EXPECT_EQ(renew.status, 200);
    EXPECT_NE(renew.body.find("Ihre Feed-Adresse wurde erneuert"), std::string::npos) << renew.body;
    std::string renewed = feed_address("EvaMeier", eva);
    ASSERT_FALSE(renewed.empty());
    EXPECT_NE(renewed, feed);
    EXPECT_EQ(get(feed).status, 404);
    EXPECT_EQ(get(renewed).status, 200);
    // The log keeps no address that would open the feed.
    std::string log = access_log();
    EXPECT_NE(log.find("\"GET /Files/changes.rss?token=* HTTP/1.0\" 200"), std::string::npos)
        << log;
    EXPECT_EQ(log.find(feed.substr(feed.find('=') + 1)), std::string::npos) << log;
    EXPECT_EQ(log.find(renewed.substr(renewed.find('=') + 1)), std::string::npos) << log;

    // The new key is in the meta file, so it outlives a restart.
    stop();
    ASSERT_TRUE(start()) << stderr_text();
    EXPECT_EQ(get(renewed).status, 200);
    EXPECT_EQ(get(feed).status, 404);
}

TEST_F(Feeds, BackupOfTheTwoPageExampleReadsBackWithRealTars) {
    user("WikiAdmin");
    user("EvaMeier");
    std::string alpha(600, 'a'), beta(512, 'b');
    alpha.replace(0, 12, "Erste Seite\n");
    write_page("AlphaSeite", alpha, "title: Alpha Seite\nowner: EvaMeier\n");
    write_page("BetaSeite", beta, "title: Beta Seite\nowner: EvaMeier\n");
    ASSERT_TRUE(start()) << stderr_text();

    HttpResponse r = backup("EvaMeier");
    ASSERT_EQ(r.status, 200) << r.head;
    EXPECT_EQ(r.header("Content-Type"), "application/tar");
    ASSERT_EQ(r.body.size(), 3584u);

    std::string path = save(r.body, "backup.tar");
    struct Reader {
        const char *prog;
        const char *dir;
    } readers[] = {{"/usr/bin/tar", "gnu"}, {"/usr/bin/bsdtar", "bsd"}};
    for (const Reader &rd : readers) {
        ReaderResult list = run_reader({rd.prog, "-tvf", path});
        ASSERT_EQ(list.status, 0) << rd.prog << ": " << list.out << list.err;
        size_t a = list.out.find("AlphaSeite.wik"), b = list.out.find("BetaSeite.wik");
        ASSERT_NE(a, std::string::npos) << list.out << list.err;
        ASSERT_NE(b, std::string::npos) << list.out << list.err;
        EXPECT_LT(a, b) << list.out << list.err;
        EXPECT_NE(list.out.find(" 600 "), std::string::npos) << list.out << list.err;
        EXPECT_NE(list.out.find(" 512 "), std::string::npos) << list.out << list.err;
        EXPECT_NE(list.out.find("wiki"), std::string::npos) << list.out << list.err;

        std::string out = root + "/" + rd.dir;
        std::filesystem::create_directory(out);
        ReaderResult x = run_reader({rd.prog, "-xf", path, "-C", out});
        ASSERT_EQ(x.status, 0) << rd.prog << ": " << x.out << x.err;
        EXPECT_EQ(file_text(out + "/AlphaSeite.wik"), alpha) << rd.prog;
        EXPECT_EQ(file_text(out + "/BetaSeite.wik"), beta) << rd.prog;
    }
}

TEST_F(Feeds, HiddenPageIsOnlyInItsOwnersArchive) {
    user("WikiAdmin");
    user("EvaMeier");
    user("OttoNormal");
    write_page("OffeneSeite", "offen\n", "title: Offene Seite\nowner: OttoNormal\nhidden: no\n");
    write_page("GeheimeSeite", "geheim\n", "title: Geheime Seite\nowner: EvaMeier\nhidden: yes\n");
    ASSERT_TRUE(start()) << stderr_text();

    HttpResponse eva = backup("EvaMeier");
    HttpResponse otto = backup("OttoNormal");
    ASSERT_EQ(eva.status, 200);
    ASSERT_EQ(otto.status, 200);
    EXPECT_NE(eva.body.find("GeheimeSeite.wik"), std::string::npos);
    EXPECT_EQ(otto.body.find("GeheimeSeite.wik"), std::string::npos);
    EXPECT_EQ(eva.body.size(), 2u * 1024 + 1024);
    EXPECT_EQ(otto.body.size(), 1024u + 1024);

    // Without a login there is no archive at all.
    HttpResponse anon = get("/Backup/pages-240101.tar");
    EXPECT_EQ(anon.body.find("OffeneSeite.wik"), std::string::npos);
}

// The archive changes with every save, so a conditional request carrying
// the server's start time (the date it compares against) still gets it whole.
TEST_F(Feeds, ConditionalBackupRequestIsAnsweredWhole) {
    user("WikiAdmin");
    user("EvaMeier");
    write_page("AlphaSeite", std::string(600, 'a'), "title: Alpha Seite\nowner: EvaMeier\n");
    time_t before = time(nullptr);
    ASSERT_TRUE(start()) << stderr_text();
    time_t after = time(nullptr);
    HttpResponse first = backup("EvaMeier");
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(first.body.size(), 512u + 1024 + 1024);
    std::string eva = login_at_home("EvaMeier");
    for (time_t t = before; t <= after; t++) {
        HttpResponse r = request("GET /Backup/pages-240101.tar HTTP/1.0\r\nCookie: " + eva +
                                 "\r\nIf-Modified-Since: " + http_get_timestr(t) + "\r\n\r\n");
        EXPECT_EQ(r.status, 200) << r.head;
        EXPECT_TRUE(r.body == first.body) << r.body.size() << " bytes, not " << first.body.size();
    }
}

} // namespace
