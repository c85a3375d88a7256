// The wiki behind the documented nginx site (docs/nginx.conf) with TLS on
// loopback: log in, save, read the feed and download the backup through it.
// Every absolute link must name the public base URL, and the cookies must
// be Secure.
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/nginx.h"
#include "support/text.h"
#include "support/wiki_fixture.h"

namespace {

namespace fs = std::filesystem;

// Replaces what the file held. The stream is a temporary and closes at the end of the statement,
// so a program started next sees the complete text.
void spit(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Replaces the one occurrence of what in text; false when it is not there.
struct Answer {
    int status = 0;
    std::string head, body;
    std::vector<std::string> cookies; // Set-Cookie values
    std::string header(const std::string &name) const {
        std::istringstream in(head);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (strncasecmp(line.c_str(), (name + ":").c_str(), name.size() + 1) == 0)
                return line.substr(line.find_first_not_of(' ', name.size() + 1));
        }
        return "";
    }
};

class Proxy : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        for (const char *p : {"nginx", "curl", "openssl"})
            if (program_path(p).empty())
                GTEST_SKIP() << p << " is not installed (scripts/bootstrap installs it)";
        nginx = std::make_unique<Nginx>(root + "/nginx");
        dir = nginx->dir();
        // Each its own: the ports are picked at random.
        do
            tlsPort = free_test_port();
        while (tlsPort == port);
        do
            plainPort = free_test_port();
        while (plainPort == port || plainPort == tlsPort);
        publicUrl = "https://wiki.example.org:" + std::to_string(tlsPort);
    }

    void TearDown() override {
        nginx.reset();
        WikiFixture::TearDown();
    }

    // The documented site, adapted only where a test must: loopback ports,
    // the test's certificate and the wiki's port.
    bool start_nginx() {
        if (std::string why = nginx->make_certificate("wiki.example.org"); !why.empty()) {
            ADD_FAILURE() << why;
            return false;
        }
        std::string site = file_text(std::string(TW_SOURCE_DIR) + "/docs/nginx.conf");
        bool ok = nginx->localize(site, tlsPort, plainPort, port);
        if (!ok) {
            ADD_FAILURE() << "docs/nginx.conf no longer has the lines this test adapts";
            return false;
        }
        if (std::string why = nginx->start(site); !why.empty()) {
            ADD_FAILURE() << why;
            return false;
        }
        for (int i = 0; i < 500; i++) {
            if (fetch("/Files/twhtml.css").status != 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "nginx does not answer: " << file_text(dir + "/error.log");
        return false;
    }

    // A request through nginx by the public name, checked against the
    // test's certificate.
    Answer fetch(const std::string &pathOrUrl, const std::string &cookies = "",
                 const std::string &form = "", const std::vector<std::string> &extra = {}) {
        std::string url = pathOrUrl.rfind("https://", 0) == 0 || pathOrUrl.rfind("http://", 0) == 0
                              ? pathOrUrl
                              : publicUrl + pathOrUrl;
        std::vector<std::string> args = {
            "curl",       "-sS",
            "--max-time", "20",
            "--cacert",   dir + "/cert.pem",
            "--resolve",  "wiki.example.org:" + std::to_string(tlsPort) + ":127.0.0.1",
            "--resolve",  "wiki.example.org:" + std::to_string(plainPort) + ":127.0.0.1",
            "-D",         dir + "/head",
            "-o",         dir + "/body"};
        if (!cookies.empty()) args.insert(args.end(), {"-b", cookies});
        if (!form.empty()) args.insert(args.end(), {"--data-binary", form});
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url);
        fs::remove(dir + "/head");
        fs::remove(dir + "/body");
        Answer a;
        if (run_program(args) != 0) return a;
        a.head = file_text(dir + "/head");
        a.body = file_text(dir + "/body");
        std::smatch m;
        if (std::regex_search(a.head, m, std::regex("^HTTP/[0-9.]+ (\\d+)")))
            a.status = std::stoi(m[1]);
        std::istringstream in(a.head);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (strncasecmp(line.c_str(), "Set-Cookie: ", 12) == 0)
                a.cookies.push_back(line.substr(12));
        }
        return a;
    }

    std::unique_ptr<Nginx> nginx;
    std::string dir, publicUrl;
    int tlsPort = 0, plainPort = 0;
};

TEST_F(Proxy, BehindTheDocumentedNginxEveryLinkNamesTheBaseUrlAndCookiesAreSecure) {
    // As the site's comment asks: loopback only, the public address known.
    config["General"]["address"] = "127.0.0.1";
    config["General"]["baseurl"] = publicUrl;
    write_page("StartPage", "Willkommen. Sicherung: [TarBackup]");
    ASSERT_TRUE(start()) << stderr_text();
    ASSERT_TRUE(start_nginx());

    // Log in: both cookies only for TLS.
    Answer login = fetch("/Wiki/StartPage", "", "username=WikiAdmin&password=geheim");
    ASSERT_EQ(login.status, 303) << login.head;
    EXPECT_TRUE(has(login.head, "Location: " + publicUrl + "/Wiki/StartPage\r\n")) << login.head;
    ASSERT_EQ(login.cookies.size(), 2u) << login.head;
    std::string cookies;
    for (const std::string &c : login.cookies) {
        EXPECT_NE(c.find("; Secure"), std::string::npos) << c;
        if (!cookies.empty()) cookies += "; ";
        cookies += c.substr(0, c.find(';'));
    }

    // Save a page and read it back, with the form token of the pages.
    std::string token = form_token_in(fetch("/Wiki/StartPage", cookies).body);
    Answer saved = fetch("/Save/Result", cookies,
                         form_body({{"page", "NeueSeite"},
                                    {"title", "Neue Seite"},
                                    {"text", "Durch den Proxy gespeichert."},
                                    {"pagetype", "normal"},
                                    {"formtoken", token}}));
    EXPECT_EQ(saved.status, 200) << saved.head;
    // An attachment, uploaded as a browser's form sends it.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "kein echtes Bild";
    spit(dir + "/bild.png", png);
    Answer up =
        fetch("/Upload/NeueSeite", cookies, "",
              {"-F", "formtoken=" + token, "-F", "file=@" + dir + "/bild.png;type=image/png"});
    EXPECT_LT(up.status, 400) << up.head << up.body;
    Answer page = fetch("/Wiki/NeueSeite", cookies);
    EXPECT_NE(page.body.find("Durch den Proxy gespeichert."), std::string::npos) << page.body;

    // The feed through the personal address on the home page.
    Answer homePage = fetch("/Wiki/WikiAdmin", cookies);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(homePage.body, m,
                                  std::regex("href=\"(/Files/changes\\.rss\\?token=[^\"]+)\"")))
        << homePage.body;
    Answer feed = fetch(m[1], "");
    ASSERT_EQ(feed.status, 200) << feed.head;
    spit(dir + "/feed.xml", feed.body);
    std::string err;
    EXPECT_EQ(run_program({"xmllint", "--noout", dir + "/feed.xml"}, nullptr, &err), 0) << err;
    EXPECT_NE(feed.body.find("<title>Neue Seite</title>"), std::string::npos) << feed.body;
    std::regex links("<(link|guid)[^>]*>([^<]*)</(?:link|guid)>|<(enclosure) url=\"([^\"]*)\"");
    int count = 0;
    for (auto it = std::sregex_iterator(feed.body.begin(), feed.body.end(), links);
         it != std::sregex_iterator(); ++it, ++count) {
        std::string l = (*it)[1].matched ? (*it)[2] : (*it)[4];
        EXPECT_TRUE(l == publicUrl || l.rfind(publicUrl + "/", 0) == 0) << l;
    }
    EXPECT_GE(count, 3);
    // An item's link leads to its page through the proxy.
    std::smatch item;
    ASSERT_TRUE(
        std::regex_search(feed.body, item, std::regex("<link>([^<]*NeueSeite[^<]*)</link>")));
    EXPECT_EQ(fetch(item[1], cookies).status, 200);
    // So does the attachment's enclosure.
    std::smatch enc;
    ASSERT_TRUE(std::regex_search(feed.body, enc, std::regex("<enclosure url=\"([^\"]*)\"")))
        << feed.body;
    std::string encUrl = enc[1];
    for (size_t amp; (amp = encUrl.find("&amp;")) != std::string::npos;)
        encUrl.replace(amp, 5, "&");
    EXPECT_EQ(fetch(encUrl, cookies).body, png);

    // The backup link on the start page, followed as written.
    Answer start = fetch("/Wiki/StartPage", cookies);
    ASSERT_TRUE(std::regex_search(start.body, m, std::regex("href=\"([^\"]*/Backup/[^\"]*)\"")))
        << start.body;
    std::string backupUrl = m[1];
    EXPECT_EQ(backupUrl.rfind(publicUrl + "/Backup/pages-", 0), 0u) << backupUrl;
    Answer backup = fetch(backupUrl, cookies);
    ASSERT_EQ(backup.status, 200) << backup.head;
    spit(dir + "/backup.tar", backup.body);
    std::string list;
    EXPECT_EQ(run_program({"tar", "-tf", dir + "/backup.tar"}, &list, &err), 0) << err;
    EXPECT_NE(list.find("NeueSeite.wik"), std::string::npos) << list;

    // Plain HTTP sends the browser to TLS.
    Answer plain =
        fetch("http://wiki.example.org:" + std::to_string(plainPort) + "/Wiki/StartPage");
    EXPECT_EQ(plain.status, 301);
    EXPECT_EQ(plain.header("Location").rfind("https://wiki.example.org", 0), 0u) << plain.head;
}

// A file just above the wiki's upload limit passes nginx and gets the
// wiki's own German answer, not nginx's page.
TEST_F(Proxy, AFileTooLargeGetsTheWikisOwnMessageThroughNginx) {
    config["General"]["address"] = "127.0.0.1";
    config["General"]["baseurl"] = publicUrl;
    ASSERT_TRUE(start()) << stderr_text();
    ASSERT_TRUE(start_nginx());
    Answer login = fetch("/Wiki/StartPage", "", "username=WikiAdmin&password=geheim");
    ASSERT_EQ(login.cookies.size(), 2u) << login.head;
    std::string cookies;
    for (const std::string &c : login.cookies)
        cookies += (cookies.empty() ? "" : "; ") + c.substr(0, c.find(';'));
    std::string token = form_token_in(fetch("/Wiki/StartPage", cookies).body);
    // The default limit (10 MB) and the form around the file, and a little more.
    spit(dir + "/gross.bin", std::string((10 << 20) + (128 << 10), 'x'));
    Answer up =
        fetch("/Upload/StartPage", cookies, "",
              {"-H", "Expect:", "-F", "formtoken=" + token, "-F", "file=@" + dir + "/gross.bin"});
    EXPECT_EQ(up.status, 413) << up.head << file_text(dir + "/error.log");
    EXPECT_NE(up.body.find("Die Datei ist zu gro\xC3\x9F!"), std::string::npos) << up.body;
}

} // namespace
