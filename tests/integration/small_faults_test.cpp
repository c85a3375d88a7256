// Smaller faults of logins, logs and settings, through the real binary: a
// restored home page keeps its login generation, no log holds a feed token,
// a DES account's failed login costs a strong check, and a settings change
// that cannot be written answers 500.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <crypt.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace {

bool is_login_page(const HttpResponse &r) {
    return has(r.body, "name=\"login\"");
}

class SmallFaults : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        write_user("HansMeier", "Ich bin Hans.", hash_of("geheim"));
        write_user("WikiAdmin", "Ich verwalte.", hash_of("geheim"));
    }
    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "geheim");
        ASSERT_FALSE(hans.empty());
    }
    std::string hans;
};

// A logoff ends a login by raising the user's generation; deleting the home
// page and restoring it set the generation back, and an ended cookie worked
// again.
TEST_F(SmallFaults, RestoredHomePageKeepsEndedLoginsEnded) {
    begin();
    // Two logoffs: generation 2 (the restore's own initial password raises
    // a new page's to 1).
    ASSERT_TRUE(is_login_page(logoff(hans)));
    std::string ended = login("HansMeier", "geheim");
    ASSERT_TRUE(is_login_page(logoff(ended)));
    ASSERT_TRUE(is_login_page(get("/Wiki/HansMeier", ended)));
    hans = login("HansMeier", "geheim");
    ASSERT_FALSE(hans.empty());

    HttpResponse edit = get("/Edit/HansMeier", hans);
    ASSERT_EQ(edit.status, 200) << edit.raw;
    HttpResponse del =
        save(hans, {{"page", "HansMeier"}, {"text", ""}, {"token", field_of(edit.body, "token")}});
    ASSERT_EQ(del.status, 200) << del.raw;
    ASSERT_FALSE(has(read_file(pagedir + "/HansMeier.met"), "password")) << "not deleted";

    std::string admin = login("WikiAdmin", "geheim");
    HttpResponse back = post("/Restore/HansMeier", "", admin);
    ASSERT_EQ(back.status, 200) << back.raw;
    EXPECT_TRUE(has(read_file(pagedir + "/HansMeier.met"), "\ngeneration: 2\n"))
        << read_file(pagedir + "/HansMeier.met");
    EXPECT_TRUE(is_login_page(get("/Wiki/HansMeier", ended)));
    // The password came back with it, and so did the login of generation 2.
    EXPECT_FALSE(is_login_page(get("/Wiki/HansMeier", hans)));
    EXPECT_FALSE(login("HansMeier", "geheim").empty());
    stop();
    ASSERT_TRUE(start()) << stderr_text();
    EXPECT_TRUE(is_login_page(get("/Wiki/HansMeier", ended)));
}

// The personal feed address opens the feed to whoever holds it, so neither
// log keeps its token: not in a repeated query field, not in the Referer,
// not in a failed request nor in an error line that quotes its path. The
// rest of each line stays as it was.
TEST_F(SmallFaults, FeedTokenIsInNoLogOfEitherFormat) {
    for (const char *format : {"tarnwell", "combined"}) {
        SCOPED_TRACE(format);
        config["Files"]["accesslogformat"] = format;
        begin();
        std::string feed = feed_address("HansMeier", hans);
        ASSERT_FALSE(feed.empty());
        std::string token = feed.substr(feed.find("token=") + 6);
        ASSERT_GE(token.size(), 16u);

        EXPECT_EQ(get(feed + "&token=" + token).status, 200);
        EXPECT_EQ(request("GET /Files/changes.rss?x=1&token=" + token +
                          " HTTP/1.0\r\nReferer: http://wiki.example/Files/changes.rss?token=" +
                          token + "&a=b\r\nUser-Agent: Leser\r\n\r\n")
                      .status,
                  200);
        EXPECT_EQ(get("/Files/fehlt.rss?token=" + token).status, 404);
        // A path that quotes a feed address.
        EXPECT_EQ(get("/Files/a%3Ftoken=" + token).status, 404);
        get("/Wiki/a%3ftoken=" + token + "%26b");
        request("BREW /Files/changes.rss?token=" + token + " HTTP/1.0\r\n\r\n");
        stop();

        std::string access = access_log(), errors = error_log();
        EXPECT_FALSE(has(access, token)) << access;
        EXPECT_FALSE(has(errors, token)) << errors;
        EXPECT_TRUE(has(errors, "File does not exist: /Files/a%3Ftoken=*\n")) << errors;
        if (std::string(format) == "combined") {
            EXPECT_TRUE(has(access, "\"GET /Files/changes.rss?token=*&token=* HTTP/1.0\" 200 "))
                << access;
            EXPECT_TRUE(has(access, "\"GET /Files/changes.rss?x=1&token=* HTTP/1.0\" 200 "));
            EXPECT_TRUE(has(access, " \"http://wiki.example/Files/changes.rss?token=*&a=b\" "
                                    "\"Leser\"\n"));
            EXPECT_TRUE(has(access, "\"GET /Files/fehlt.rss?token=* HTTP/1.0\" 404 "));
        } else {
            EXPECT_TRUE(has(access, "] GET \"/Files/a%3Ftoken=*\" 404 ")) << access;
        }
        std::filesystem::remove(accesslog);
        std::filesystem::remove(errorlog);
    }
}

// A DES hash checks in a fraction of a strong hash's time, so a failed
// login told the names of DES accounts from all others; so would any scheme
// but today's (MD5 here). Timed loosely: the fastest of a few failures, less
// the fastest plain answer of the login page, is the work of the check; an
// old scheme's is not a tenth of today's (DES was about a hundredth).
TEST_F(SmallFaults, FailedLoginOfAnOldHashCostsAStrongCheck) {
    const char *des = crypt("geheim", "ab");
    if (!des || *des == '*') GTEST_SKIP() << "crypt(3) here has no traditional DES";
    write_user("AltDes", "alt", des);
    const char *md5 = crypt("geheim", "$1$abcdefgh$");
    bool have_md5 = md5 && *md5 == '$';
    if (have_md5) write_user("AltMd", "alt", md5);
    write_user("NeuEins", "neu", hash_of("geheim"));
    write_user("NeuZwei", "neu", hash_of("geheim"));
    ASSERT_TRUE(start()) << stderr_text();
    using Clock = std::chrono::steady_clock;
    auto timed = [&](const std::function<HttpResponse()> &send) {
        auto t0 = Clock::now();
        HttpResponse r = send();
        EXPECT_EQ(r.status, 200) << r.raw;
        EXPECT_TRUE(is_login_page(r));
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    // Fastest time of each user's failures; five a name, twenty for the
    // address are checked before the throttle refuses at once.
    std::map<std::string, double> fastest;
    double plain = 1e9;
    for (int i = 0; i < 5; i++)
        for (const char *user : {"AltDes", "NeuEins", "AltMd", "NeuZwei"}) {
            if (!have_md5 && std::string(user) == "AltMd") continue;
            std::string body = form_body({{"username", user}, {"password", "falsch"}});
            double t = timed([&] { return post("/Wiki/StartPage", body); });
            fastest[user] = fastest.count(user) ? std::min(fastest[user], t) : t;
            plain = std::min(plain, timed([&] { return get("/Wiki/StartPage"); }));
        }
    double strong = std::min(fastest["NeuEins"], fastest["NeuZwei"]) - plain;
    for (const char *old : {"AltDes", "AltMd"}) {
        if (!fastest.count(old)) continue;
        EXPECT_GT((fastest[old] - plain) * 10, strong)
            << old << ": " << fastest[old] << " ms, strong " << strong + plain << " ms, plain "
            << plain << " ms";
    }
}

// A change of the own settings that cannot be written answered 200 with a
// note; it is a fault of the server (500, the error page, a log line), and
// nothing changes. So is an administrator's password reset. The page
// directory made read-only fails the writes for real.
TEST_F(SmallFaults, SettingsChangeThatCannotBeWrittenAnswers500) {
    held_to_file_modes = true; // root too
    begin();
    std::string admin = login("WikiAdmin", "geheim");
    std::string feed = feed_address("HansMeier", hans);
    ASSERT_FALSE(feed.empty());
    std::string meta = read_file(pagedir + "/HansMeier.met");
    ASSERT_EQ(chmod(pagedir.c_str(), 0555), 0);
    struct Case {
        const char *path, *body, *who, *logged;
    } cases[] = {
        {"/Settings/HansMeier", "renewfeed=1", "hans", "New feed address of HansMeier not stored"},
        {"/Settings/HansMeier", "settings=1", "hans", "Settings of HansMeier not stored"},
        {"/Password/Result", "pwreset=HansMeier", "admin",
         "Password reset of HansMeier not stored"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        HttpResponse r = post(c.path, c.body, std::string(c.who) == "hans" ? hans : admin);
        EXPECT_EQ(r.status, 500) << r.raw;
        EXPECT_TRUE(has(r.body, "nicht")) << r.body;
        EXPECT_TRUE(has(error_log(), c.logged)) << error_log();
    }
    chmod(pagedir.c_str(), 0755);
    EXPECT_EQ(read_file(pagedir + "/HansMeier.met"), meta);
    EXPECT_EQ(get(feed).status, 200);
    EXPECT_FALSE(login("HansMeier", "geheim").empty());
    // Writable again, the renewal goes through.
    EXPECT_EQ(post("/Settings/HansMeier", "renewfeed=1", hans).status, 200);
    EXPECT_EQ(get(feed).status, 404);
}

} // namespace
