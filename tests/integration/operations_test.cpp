// Running the wiki as an operator does: the public base URL behind a proxy,
// the refusal without an initial password, set-up by --init, and the
// access-log formats.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/wiki_fixture.h"

namespace {

using Operations = WikiFixture;

// Every <link> and <guid> of a feed, in order.
std::vector<std::string> feed_links(const std::string &feed) {
    std::vector<std::string> out;
    // The second group holds the text between the tags. Attributes on the opening tag are allowed
    // for, so a guid that carries one is still found.
    std::regex re("<(link|guid)[^>]*>([^<]*)</(link|guid)>");
    for (auto it = std::sregex_iterator(feed.begin(), feed.end(), re); it != std::sregex_iterator();
         ++it)
        out.push_back((*it)[2]);
    return out;
}

// The href of the link the [TarBackup] directive writes.
std::string backup_href(const std::string &html) {
    std::smatch m;
    // A page without the link gives "", which then fails the caller's prefix test instead of
    // ending the run.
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
        // The empty string stands for a key that is left out altogether, not for one with an empty
        // value.
        if (c.baseurl.empty())
            config["General"].erase("baseurl");
        else
            config["General"]["baseurl"] = c.baseurl;
        ASSERT_TRUE(start()) << stderr_text();
        HttpResponse login = post("/Wiki/StartPage", "username=WikiAdmin&password=geheim");
        std::vector<std::string> cookies = login.cookies();
        // Asserted before the loop, which would pass without checking anything if no cookie had
        // been set.
        ASSERT_EQ(cookies.size(), 2u) << c.baseurl;
        // "; Secure" is 8 characters long and must be the end of the cookie. The size test comes
        // first because size() - 8 would wrap round for a shorter string and compare() would
        // throw. Comparing with c.secure also catches the attribute where plain http must not have
        // it.
        for (const std::string &k : cookies)
            EXPECT_EQ(k.size() >= 8 && k.compare(k.size() - 8, 8, "; Secure") == 0, c.secure)
                << c.baseurl << ": " << k;
        // The local variable login hides the fixture's method of that name, hence this->.
        HttpResponse off = logoff(this->login("WikiAdmin", "geheim"));
        EXPECT_EQ(off.cookies().size(), 2u) << c.baseurl;
        for (const std::string &k : off.cookies())
            EXPECT_EQ(k.find("; Secure") != std::string::npos, c.secure) << c.baseurl << ": " << k;

        std::string admin = this->login("WikiAdmin", "geheim");
        // rfind(..., 0) looks at position 0 only, so a result of 0 means "begins with".
        EXPECT_EQ(
            backup_href(get("/Wiki/StartPage", admin).body).rfind(c.want + "/Backup/pages-", 0), 0u)
            << c.baseurl;
        std::vector<std::string> links = feed_links(get(feed_address("WikiAdmin", admin)).body);
        EXPECT_GE(links.size(), 3u) << c.baseurl; // the channel, an item's link and guid
        for (const std::string &l : links)
            EXPECT_TRUE(l == c.want || l.rfind(c.want + "/", 0) == 0) << c.baseurl << ": " << l;
        stop();
    }
}

TEST_F(Operations, BadBaseUrlIsRefusedAtStartUp) {
    // In turn: no scheme, a scheme other than http or https, no host, a path after the host, a
    // space, and characters that would break out of an HTML attribute. A lone slash at the end is
    // accepted, as the test above shows.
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

// The combined log format, as other web servers write it and log analysers
// read it; it survives a rotation (move, SIGHUP) and keeps outside text in
// its field.
TEST_F(Operations, CombinedAccessLogFormatAndReopeningAfterAMove) {
    config["Files"]["accesslogformat"] = "combined";
    // These six bytes are the size 6 expected in the log line below.
    write_file(filedir + "/a.css", "body{}");
    ASSERT_TRUE(start()) << stderr_text();
    // Written out by hand to get a quote and a control byte into the User-Agent. The log has to
    // show them as \" and \x01, so that neither can end the field early.
    request("GET /Files/a.css?x=1 HTTP/1.0\r\nReferer: http://example.org/\r\n"
            "User-Agent: Test \"Agent\"\x01/1.0\r\n\r\n");
    // A rename does not affect a file that is already open: the wiki goes on writing to the moved
    // file until the signal makes it open the old name again.
    ASSERT_EQ(rename(accesslog.c_str(), (accesslog + ".1").c_str()), 0);
    signal(SIGHUP);
    // Reopening makes the file anew; requests before that still go to the old one.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(accesslog); }));
    EXPECT_EQ(get("/Files/fehlt.css").status, 404);
    post("/Wiki/StartPage", "username=WikiAdmin&password=falsch");

    const std::string when = "\\[\\d\\d/[A-Z][a-z]{2}/\\d{4}:\\d\\d:\\d\\d:\\d\\d [-+]\\d{4}\\]";
    std::string old = read_file(accesslog + ".1");
    // regex_match must cover the whole file, so this also proves that the moved log holds this one
    // line and nothing from the later requests.
    EXPECT_TRUE(std::regex_match(
        old, std::regex("127\\.0\\.0\\.1 - - " + when +
                        " \"GET /Files/a\\.css\\?x=1 HTTP/1\\.0\" 200 6 \"http://example\\.org/\" "
                        "\"Test \\\\\"Agent\\\\\"\\\\x01/1\\.0\"\n")))
        << old;
    std::string now = access_log();
    // Exactly two lines, in the order of the requests. A header that was not sent appears as "-",
    // and the failed login is logged with 200 because the page is still served.
    EXPECT_TRUE(std::regex_match(
        now, std::regex("127\\.0\\.0\\.1 - - " + when +
                        " \"GET /Files/fehlt\\.css HTTP/1\\.0\" 404 \\d+ \"-\" \"-\"\n"
                        "127\\.0\\.0\\.1 - - " +
                        when + " \"POST /Wiki/StartPage HTTP/1\\.0\" 200 \\d+ \"-\" \"-\"\n")))
        << now;
}

TEST_F(Operations, UnknownAccessLogFormatIsRefused) {
    config["Files"]["accesslogformat"] = "apache";
    EXPECT_FALSE(start());
    EXPECT_EQ(exit_status(), 1);
    EXPECT_NE(stderr_text().find("Error: In [Files] accesslogformat must be tarnwell or combined"),
              std::string::npos);
}

// Without an initial password a new WikiAdmin could never log in: start-up
// refuses, in the foreground and as a daemon, and once the key is there the
// WikiAdmin made by the refused start gets it.
TEST_F(Operations, NoInitialPasswordRefusesStartUntilTheKeyIsAdded) {
    // A WikiAdmin who already has a password would need no initial one, and the start would not be
    // refused.
    seed_wikiadmin = false;
    // nullptr stands for the missing key, "" for the empty one. The vector type is spelled out
    // because a bare list mixing the two has no type to deduce.
    for (const char *value : std::vector<const char *>{"", nullptr}) {
        if (value)
            config["General"]["initialpassword"] = value;
        else
            config["General"].erase("initialpassword");
        EXPECT_FALSE(start());
        EXPECT_EQ(exit_status(), 1);
        EXPECT_NE(stderr_text().find("Error: In [General] initialpassword is not specified!\n"),
                  std::string::npos)
            << stderr_text();
        std::string err;
        EXPECT_EQ(run_binary({wikiname}, &err), 1);
        EXPECT_NE(err.find("Error: In [General] initialpassword is not specified!\n"),
                  std::string::npos)
            << err;
        EXPECT_LT(daemon_pid(), 0);
    }
    config["General"]["initialpassword"] = "spaet";
    ASSERT_TRUE(start()) << stderr_text();
    EXPECT_FALSE(login("WikiAdmin", "spaet").empty());
    EXPECT_NE(stderr_text().find("Info:  WikiAdmin still has the initial password: please change "
                                 "it!\n"),
              std::string::npos);
}

TEST_F(Operations, NoReminderOnceWikiAdminHasItsOwnPassword) {
    write_user("WikiAdmin", "Admin.", hash_of("eigenes"));
    config["General"].erase("initialpassword"); // not needed: WikiAdmin has a password
    ASSERT_TRUE(start()) << stderr_text();
    // With the space this matches the reminder only; the refusal spells the key "initialpassword".
    EXPECT_EQ(stderr_text().find("initial password"), std::string::npos);
    EXPECT_FALSE(login("WikiAdmin", "eigenes").empty());
}

// tarnwell --init writes a configuration that starts as it is, and the
// password it prints once logs in; a second --init changes nothing.
TEST_F(Operations, InitMakesAWikiThatStartsAndThePrintedPasswordLogsIn) {
    std::string err;
    // The fixture's own port is passed on, so that login() and get() reach the new wiki later.
    ASSERT_EQ(run_binary({"--init", "meinwiki", std::to_string(port)}, &err), 0) << err;
    std::string out = read_file("run-stdout.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("WikiAdmin with the password (\\S+)\n")))
        << out;
    std::string password = m[1];
    EXPECT_EQ(password.size(), 16u);

    std::string ini = home + "/.tarnwell/meinwiki.ini";
    struct stat st;
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    // The mask removes the file type bits. Only the owner may read the file, since it holds the
    // password in plain text.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = read_file(ini);
    for (const char *key : {"description", "hostname", "port", "baseurl", "initialpassword",
                            "publicfeed", "dblclickedit", "pagedir", "filedir", "imagedir",
                            "accesslog", "errorlog", "accesslogformat", "uploadlimit", "admin"})
        EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\n") + key + " =")))
            << key << "\n"
            << text;
    // "initialpassword = " is 18 characters long, so the printed password must follow it directly,
    // and this must be its first occurrence in the file.
    EXPECT_EQ(text.find(password), text.find("initialpassword = ") + 18);
    std::string data = home + "/.tarnwell/meinwiki";
    EXPECT_TRUE(std::filesystem::is_directory(data + "/pages"));

    ASSERT_EQ(run_binary({"meinwiki"}, &err), 0) << err;
    EXPECT_NE(err.find("Info:  WikiAdmin still has the initial password: please change it!\n"),
              std::string::npos)
        << err;
    std::string cookies = login("WikiAdmin", password);
    ASSERT_FALSE(cookies.empty());
    EXPECT_EQ(get("/Wiki/StartPage", cookies).status, 200);
    EXPECT_TRUE(std::filesystem::exists(data + "/pages/WikiAdmin.wik"));
    EXPECT_NE(read_file(data + "/access.log").find("/Wiki/StartPage"), std::string::npos);

    EXPECT_EQ(run_binary({"--init", "meinwiki"}, &err), 1);
    EXPECT_NE(err.find("exists already"), std::string::npos) << err;
    // An unchanged file also means that the password printed by the first run stays valid.
    EXPECT_EQ(read_file(ini), text);
    // A name that would lead out of the configuration directory, then a port above 65535, the
    // highest there is.
    EXPECT_EQ(run_binary({"--init", "../weg"}, &err), 1);
    EXPECT_EQ(run_binary({"--init", "x", "80000"}, &err), 1);
}

TEST_F(Operations, VersionAndHelp) {
    std::string err;
    EXPECT_EQ(run_binary({"--version"}, &err), 0);
    EXPECT_TRUE(
        std::regex_match(read_file("run-stdout.txt"), std::regex("tarnwell \\d+\\.\\d+\\.\\d+\n")));
    EXPECT_EQ(run_binary({"--help"}, &err), 0);
    std::string help = read_file("run-stdout.txt");
    EXPECT_EQ(help.rfind("usage: tarnwell <wikiname> \n", 0), 0u);
    EXPECT_NE(help.find("--init <wikiname>"), std::string::npos);
    // An unknown option gets the same usage text as --help, but on stderr and with status 1.
    EXPECT_EQ(run_binary({"--nichts"}, &err), 1);
    EXPECT_EQ(err.rfind("usage: tarnwell <wikiname> \n", 0), 0u);
}

} // namespace
