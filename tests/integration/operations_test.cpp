// Running the wiki as an operator does: the public base URL behind a proxy,
// the refusal without an initial password, set-up by --init, and the
// access-log formats.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "support/wiki_fixture.h"

namespace {

using Operations = WikiFixture;

// Every <link> and <guid> of a feed, in order.
std::vector<std::string> feed_links(const std::string &feed) {
    std::vector<std::string> out;
    std::regex re("<(link|guid)>([^<]*)</(link|guid)>");
    for (auto it = std::sregex_iterator(feed.begin(), feed.end(), re); it != std::sregex_iterator();
         ++it)
        out.push_back((*it)[2]);
    return out;
}

// The href of the link the [TarBackup] directive writes.
std::string backup_href(const std::string &html) {
    std::smatch m;
    if (!std::regex_search(html, m, std::regex("href=\"([^\"]*/Backup/[^\"]*)\""))) return "";
    return m[1];
}

TEST_F(Operations, BaseUrlMakesEveryAbsoluteLinkAndHttpsMakesCookiesSecure) {
    write_page("StartPage", "Sicherung: [TarBackup]");
    write_page("NeueSeite", "Neu.");
    struct Case {
        std::string baseurl, want;
        bool secure;
    };
    const std::vector<Case> cases = {
        {"", "http://localhost:" + std::to_string(port), false},
        {"https://wiki.example.org/", "https://wiki.example.org", true},
        {"https://wiki.example.org:8443", "https://wiki.example.org:8443", true},
        {"http://intern.example.org", "http://intern.example.org", false},
    };
    for (const Case &c : cases) {
        if (c.baseurl.empty())
            config["General"].erase("baseurl");
        else
            config["General"]["baseurl"] = c.baseurl;
        ASSERT_TRUE(start()) << stderr_text();
        HttpResponse login = post("/Wiki/StartPage", "username=WikiAdmin&password=geheim");
        std::vector<std::string> cookies = login.cookies();
        ASSERT_EQ(cookies.size(), 2u) << c.baseurl;
        for (const std::string &k : cookies)
            EXPECT_EQ(k.size() >= 8 && k.compare(k.size() - 8, 8, "; Secure") == 0, c.secure)
                << c.baseurl << ": " << k;
        HttpResponse off = get("/Wiki/StartPage?logoff=1", this->login("WikiAdmin", "geheim"));
        EXPECT_EQ(off.cookies().size(), 2u) << c.baseurl;
        for (const std::string &k : off.cookies())
            EXPECT_EQ(k.find("; Secure") != std::string::npos, c.secure) << c.baseurl << ": " << k;

        std::string admin = this->login("WikiAdmin", "geheim");
        EXPECT_EQ(
            backup_href(get("/Wiki/StartPage", admin).body).rfind(c.want + "/Backup/pages-", 0), 0u)
            << c.baseurl;
        std::vector<std::string> links = feed_links(get("/Files/changes.rss", admin).body);
        EXPECT_GE(links.size(), 3u) << c.baseurl; // the channel and at least one item
        for (const std::string &l : links)
            EXPECT_TRUE(l == c.want || l.rfind(c.want + "/", 0) == 0) << c.baseurl << ": " << l;
        stop();
    }
}

TEST_F(Operations, BadBaseUrlIsRefusedAtStartUp) {
    for (const char *bad :
         {"wiki.example.org", "ftp://wiki.example.org", "https://", "https://wiki.example.org/wiki",
          "https://wiki example.org", "https://wiki.example.org\"><script>"}) {
        config["General"]["baseurl"] = bad;
        EXPECT_FALSE(start()) << bad;
        EXPECT_EQ(exit_status(), 1) << bad;
        EXPECT_NE(stderr_text().find("Error: In [General] baseurl must be"), std::string::npos)
            << bad;
        EXPECT_FALSE(port_listening());
    }
}

} // namespace
