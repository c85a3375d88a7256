// Sign-in through the organisation's proxy: the documented nginx site
// (docs/nginx-sso.conf) signs people in with basic authentication against an
// htpasswd file and names them to the wiki in X-Remote-User. The header
// counts only from the trusted peer; what it names must be a user.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/nginx.h"
#include "support/text.h"
#include "support/wiki_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string LOGGED_IN_AS_ANNA = "title=\"Homepage von Anna Meier\"";
const std::string LOGIN_FORM = "Bitte melden Sie sich an";

class ProxySignIn : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        config["General"]["address"] = "127.0.0.1";
        config["General"]["proxyuserheader"] = "X-Remote-User";
        config["General"]["proxytrusted"] = "127.0.0.1";
        write_user("AnnaMeier", "Annas Seite.", hash_of("annas-wiki-passwort"));
    }

    void TearDown() override {
        nginx.reset();
        WikiFixture::TearDown();
    }

    // A request sent straight to the wiki with the sign-in header lines
    // given ("X-Remote-User: AnnaMeier\r\n").
    HttpResponse direct(const std::string &headers, const std::string &cookies = "",
                        const std::string &path = "/Wiki/StartPage") {
        return request("GET " + path + " HTTP/1.0\r\n" + headers +
                       (cookies.empty() ? "" : "Cookie: " + cookies + "\r\n") + "\r\n");
    }

    // The menu bar's logoff, posted with the form token of the page the
    // proxy's user was shown.
    HttpResponse direct_logoff(const std::string &headers) {
        std::string body = "logoff=yes&formtoken=" + form_token_in(direct(headers).body);
        return request("POST /Wiki/StartPage HTTP/1.0\r\n" + headers +
                       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    std::vector<std::string> page_files() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(pagedir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The programs the nginx test needs; "" when all are there.
    static std::string missing_tools() {
        for (const char *p : {"nginx", "curl", "openssl"})
            if (program_path(p).empty()) return p;
        return "";
    }

    // nginx by the documented site, its password file holding AnnaMeier.
    bool start_nginx() {
        nginx = std::make_unique<Nginx>(root + "/nginx");
        dir = nginx->dir();
        do
            tlsPort = free_test_port();
        while (tlsPort == port);
        do
            plainPort = free_test_port();
        while (plainPort == port || plainPort == tlsPort);
        std::string hash, err;
        if (run_program({"openssl", "passwd", "-apr1", "nginx-passwort"}, &hash, &err) != 0) {
            ADD_FAILURE() << "openssl passwd: " << err;
            return false;
        }
        std::ofstream(dir + "/wiki.htpasswd") << "AnnaMeier:" << hash;
        chmod((dir + "/wiki.htpasswd").c_str(), 0644);
        if (std::string why = nginx->make_certificate("wiki.example.org"); !why.empty()) {
            ADD_FAILURE() << why;
            return false;
        }
        std::string site = file_text(std::string(TW_SOURCE_DIR) + "/docs/nginx-sso.conf");
        bool ok = nginx->localize(site, tlsPort, plainPort, port) &&
                  replace_once(site, "auth_basic_user_file /etc/nginx/wiki.htpasswd;",
                               "auth_basic_user_file " + dir + "/wiki.htpasswd;");
        if (!ok) {
            ADD_FAILURE() << "docs/nginx-sso.conf no longer has the lines this test adapts";
            return false;
        }
        if (std::string why = nginx->start(site); !why.empty()) {
            ADD_FAILURE() << why;
            return false;
        }
        return true;
    }

    // A request through nginx by the public name; status 0 when curl failed.
    HttpResponse fetch(const std::string &path, const std::vector<std::string> &extra = {}) {
        std::vector<std::string> args = {
            "curl",       "-sS",
            "--max-time", "20",
            "--cacert",   dir + "/cert.pem",
            "--resolve",  "wiki.example.org:" + std::to_string(tlsPort) + ":127.0.0.1",
            "-D",         dir + "/answer-head",
            "-o",         dir + "/answer-body"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("https://wiki.example.org:" + std::to_string(tlsPort) + path);
        fs::remove(dir + "/answer-head");
        fs::remove(dir + "/answer-body");
        HttpResponse r;
        if (run_program(args) != 0) return r;
        r.head = file_text(dir + "/answer-head");
        r.body = file_text(dir + "/answer-body");
        std::smatch m;
        if (std::regex_search(r.head, m, std::regex("^HTTP/[0-9.]+ (\\d+)")))
            r.status = std::stoi(m[1]);
        return r;
    }

    std::unique_ptr<Nginx> nginx;
    std::string dir;
    int tlsPort = 0, plainPort = 0;
};

TEST_F(ProxySignIn, NginxSignsTheUserInAndAClientsOwnHeaderNeverReachesTheWiki) {
    if (std::string tool = missing_tools(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/bootstrap installs it)";
    ASSERT_TRUE(start()) << stderr_text();
    ASSERT_TRUE(start_nginx());
    const std::vector<std::string> anna = {"-u", "AnnaMeier:nginx-passwort"};

    // Without credentials nginx asks for them; the wiki is not reached.
    EXPECT_EQ(fetch("/Wiki/StartPage").status, 401);

    // Signed in by nginx: logged in at once, no cookie set or needed.
    HttpResponse in = fetch("/Wiki/StartPage", anna);
    ASSERT_EQ(in.status, 200) << in.head << nginx->error_log();
    EXPECT_TRUE(has(in.body, LOGGED_IN_AS_ANNA)) << in.body;
    EXPECT_FALSE(has(in.head, "Set-Cookie")) << in.head;

    // A header of that name from the client, in any case, is replaced by
    // nginx's: the wiki sees one value, Anna's (two would be refused).
    for (const char *spoof : {"X-Remote-User: WikiAdmin", "x-remote-user: WikiAdmin"}) {
        std::vector<std::string> args = anna;
        args.insert(args.end(), {"-H", spoof});
        HttpResponse r = fetch("/Wiki/WikiAdmin", args);
        EXPECT_EQ(r.status, 200) << spoof << "\n" << r.head;
        EXPECT_TRUE(has(r.body, LOGGED_IN_AS_ANNA)) << spoof;
        EXPECT_FALSE(has(r.body, "Homepage von Wiki Admin")) << spoof;
    }

    // A body above the login form's limit passes the login probe: the
    // proxy's sign-in counts before the body is read.
    std::string big(20000, 'x');
    std::ofstream(dir + "/big.txt") << big;
    std::vector<std::string> up = anna;
    up.insert(up.end(), {"-F", "formtoken=" + form_token_in(in.body), "-F",
                         "file=@" + dir + "/big.txt;type=text/plain"});
    HttpResponse uploaded = fetch("/Upload/AnnaMeier", up);
    EXPECT_LT(uploaded.status, 400) << uploaded.head << uploaded.body << nginx->error_log();
    EXPECT_TRUE(fetch("/Attachment/AnnaMeier?name=big.txt", anna).body == big);
}

TEST_F(ProxySignIn, TheHeaderFromAnUntrustedPeerIsIgnoredAndLoggedOncePerBurst) {
    ASSERT_TRUE(start()) << stderr_text();
    std::string cookies = login("AnnaMeier", "annas-wiki-passwort");
    ASSERT_FALSE(cookies.empty());
    client_address = "127.0.0.2";
    for (int i = 0; i < 5; i++) {
        HttpResponse r = direct("X-Remote-User: AnnaMeier\r\n");
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_TRUE(has(r.body, LOGIN_FORM)) << r.body;
        EXPECT_FALSE(has(r.body, LOGGED_IN_AS_ANNA));
    }
    // Ignored, not refused: a cookie login from that peer still holds, and
    // the header cannot make it someone else's.
    HttpResponse withCookie = direct("X-Remote-User: WikiAdmin\r\n", cookies);
    EXPECT_TRUE(has(withCookie.body, LOGGED_IN_AS_ANNA)) << withCookie.body;
    EXPECT_EQ(count_of(error_log(), "from an untrusted peer ignored"), 1u) << error_log();
    // A large body from there is held to the login form's limit.
    HttpResponse big = request("POST /Save/Result HTTP/1.0\r\nX-Remote-User: AnnaMeier\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: 20000\r\n\r\n" +
                               std::string(20000, 'x'));
    EXPECT_EQ(big.status, 413) << big.statusLine;
}

// Whatever the trusted proxy sends that names no user, or not one user
// only, is refused: 403, a German reason, a log line, no page changed, and
// no cookie of another login stands in for it.
TEST_F(ProxySignIn, WhatNamesNoUserIsRefusedAndChangesNothing) {
    write_page("EineSeite", "Keine Homepage.");
    ASSERT_TRUE(start()) << stderr_text();
    std::string admin = login("WikiAdmin", "geheim");
    ASSERT_FALSE(admin.empty());
    struct Case {
        const char *headers;
        const char *reason; // "" for a sign-in that holds
    };
    const Case cases[] = {
        {"X-Remote-User: AnnaMeier\r\n", ""},
        {"x-REMOTE-user:AnnaMeier  \r\n", ""},
        // The login form's normalisation.
        {"X-Remote-User: anna meier\r\n", ""},
        {"X-Remote-User: \r\n", "keinen Benutzernamen"},
        {"X-Remote-User:\r\n", "keinen Benutzernamen"},
        {"X-Remote-User: AnnaMeier\r\nX-Remote-User: AnnaMeier\r\n", "mehr als einen"},
        {"X-Remote-User: AnnaMeier, WikiAdmin\r\n", "mehr als einen"},
        {"X-Remote-User: NiemandHier\r\n", "Einen Benutzer dieses Namens"},
        {"X-Remote-User: EineSeite\r\n", "Einen Benutzer dieses Namens"},
        {"X-Remote-User: anna\r\n", "kein Benutzername"},
        {"X-Remote-User: <b>Anna</b>\r\n", "kein Benutzername"},
        {"X-Remote-User: Anna\xff"
         "Meier\r\n",
         "kein Benutzername"},
    };
    std::vector<std::string> before = page_files();
    for (const Case &c : cases) {
        size_t logged = count_of(error_log(), "Proxy sign-in refused");
        HttpResponse r = direct(c.headers, admin);
        if (!*c.reason) {
            EXPECT_EQ(r.status, 200) << c.headers;
            EXPECT_TRUE(has(r.body, LOGGED_IN_AS_ANNA)) << c.headers << r.body;
            continue;
        }
        EXPECT_EQ(r.status, 403) << c.headers;
        EXPECT_TRUE(has(r.body, c.reason)) << c.headers << r.body;
        EXPECT_TRUE(has(r.body, LOGIN_FORM)) << c.headers;
        EXPECT_FALSE(has(r.body, "Homepage von")) << c.headers;
        EXPECT_EQ(count_of(error_log(), "Proxy sign-in refused"), logged + 1) << c.headers;
    }
    EXPECT_EQ(page_files(), before);
}

TEST_F(ProxySignIn, WithCreationOnANewcomerGetsAHomePageWithoutAPassword) {
    config["General"]["proxycreateusers"] = "yes";
    ASSERT_TRUE(start()) << stderr_text();
    HttpResponse first = direct("X-Remote-User: hans meier\r\n");
    ASSERT_EQ(first.status, 200) << first.raw;
    EXPECT_TRUE(has(first.body, "title=\"Homepage von Hans Meier\"")) << first.body;
    std::string meta = read_file(pagedir + "/HansMeier.met");
    EXPECT_TRUE(has(meta, "pagetype: homepage")) << meta;
    EXPECT_TRUE(has(meta, "owner: HansMeier")) << meta;
    EXPECT_FALSE(has(meta, "password")) << meta;
    // Seen again, the same account; nobody logs in to it by a password.
    EXPECT_TRUE(has(direct("X-Remote-User: HansMeier\r\n").body, "Homepage von Hans Meier"));
    for (const char *pw : {"", "geheim"})
        EXPECT_TRUE(has(
            post("/Wiki/StartPage", form_body({{"username", "HansMeier"}, {"password", pw}})).body,
            LOGIN_FORM))
            << pw;
    // What names no user is not made one, and an existing page is not
    // taken over.
    write_page("EineSeite", "Keine Homepage.");
    std::vector<std::string> before = page_files();
    for (const char *bad : {"X-Remote-User: anna\r\n", "X-Remote-User: A, B\r\n"})
        EXPECT_EQ(direct(bad).status, 403) << bad;
    EXPECT_EQ(page_files(), before);
}

TEST_F(ProxySignIn, ALogoffCannotEndTheProxysSessionAndSaysWhere) {
    ASSERT_TRUE(start()) << stderr_text();
    HttpResponse off = direct_logoff("X-Remote-User: AnnaMeier\r\n");
    EXPECT_EQ(off.status, 200);
    EXPECT_TRUE(has(off.body, "abmelden k\xC3\xB6nnen Sie sich nur dort")) << off.body;
    stop();
    config["General"]["proxylogoff"] = "https://sso.example.org/logout";
    ASSERT_TRUE(start()) << stderr_text();
    off = direct_logoff("X-Remote-User: AnnaMeier\r\n");
    EXPECT_EQ(off.status, 303) << off.raw;
    EXPECT_EQ(off.header("Location"), "https://sso.example.org/logout");
}

TEST_F(ProxySignIn, BadKeysEndTheStart) {
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"proxyuserheader", "X Remote"},
        {"proxyuserheader", "Cookie"},
        {"proxytrusted", "127.0.0.1 nginx.example.org"},
        {"proxycreateusers", "vielleicht"},
        {"proxylogoff", "//evil.example.org/"},
        {"proxylogoff", "javascript:alert(1)"},
    };
    for (const auto &[key, value] : bad) {
        std::map<std::string, std::string> general = config["General"];
        config["General"][key] = value;
        std::string err;
        EXPECT_NE(run_binary({wikiname}, &err, true), 0) << key << "=" << value;
        EXPECT_TRUE(has(err, "In [General] " + key)) << err;
        config["General"] = general;
    }
}

} // namespace
