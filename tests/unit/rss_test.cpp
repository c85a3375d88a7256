// The RSS feed of recent changes: exact bytes, the window, and xmllint.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/store_hooks.h"
#include "app/tarnwell.h"
#include "base/answer.h"
#include "base/var.h"
#include "feeds/rss20.h"
#include "http/svr.h"
#include "store/page.h"
#include "store/page_list.h"
#include "support/capture.h"
#include "unit/real_reader.h"

namespace {

// The values come from the settings made in SetUp, so a change there must be repeated here. The
// comparison is byte for byte, indentation included.
const char *const HEAD = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<rss version=\"2.0\">\n"
                         "  <channel>\n"
                         "    <title>testwiki</title>\n"
                         "    <link>http://wiki.example:8080</link>\n"
                         "    <description>Unser Wiki</description>\n"
                         "    <generator>TarnWell</generator>\n"
                         "    <language>de</language>\n";
const char *const TAIL = "  </channel>\n</rss>\n";

// Runs the feed against a private Wiki and an empty temporary page directory. The code under test
// reaches both through globals, so SetUp redirects them and TearDown has to undo it before the
// members are destroyed.
class RssFeed : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tw-rss-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        savedWiki = wiki;
        w = std::make_unique<Wiki>();
        w->wikiname = "testwiki";
        w->description = "Unser Wiki";
        w->hostname = "wiki.example";
        w->port = 8080;
        wiki = w.get();
        wiki_set_page_hooks();
        // The page table is created by hand rather than loaded from disk, so it holds just the
        // pages a test inserts through page().
        pagepath = dir;
        pagetab = hash_new();
    }
    void TearDown() override {
        // The order matters: the capture gives back the global server, the page list is released
        // while wiki still points to the test's Wiki, and only then is the old pointer restored.
        // The Wiki itself lives until the fixture is destroyed.
        cap.reset();
        pagelist_exit();
        wiki = savedWiki;
        std::filesystem::remove_all(dir);
    }
    // A page changed `age` seconds ago with its text file.
    Page *page(const char *name, const std::string &text, time_t age) {
        Page *p = pagelist_insert_page(name, 0);
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the feed can read it. Binary mode keeps CR LF as given.
        std::ofstream(dir + "/" + name + ".wik", std::ios::binary) << text;
        p->time = time(nullptr) - age;
        return p;
    }
    // The feed; its content type goes to type.
    std::string feed(std::string *type = nullptr) {
        StringAnswer s;
        rss_handle_feed(s.answer, "changes");
        if (type) *type = s.contentType;
        return s.body;
    }
    std::string titles(const std::string &doc) {
        std::string out;
        // Starting each search at an <item> skips the channel's own title. The 7 is the length of
        // "<title>", and p + 1 moves past the current item to the next.
        for (size_t p = doc.find("<item>"); p != std::string::npos; p = doc.find("<item>", p + 1)) {
            size_t b = doc.find("<title>", p) + 7;
            out += doc.substr(b, doc.find("</title>", b) - b) + ";";
        }
        return out;
    }

    std::string dir;
    std::unique_ptr<Wiki> w;
    Wiki *savedWiki = nullptr;
    std::unique_ptr<Capture> cap;
};

// The date and the per-change guid of an item: RFC 822 in English.
std::string dated(const char *name, time_t when) {
    struct tm tm;
    gmtime_r(&when, &tm);
    char date[64];
    // The format spells the UTC offset as digits, matching the gmtime_r fields. The guid built
    // below ends in the change time, so a page that changes again gets a new guid.
    strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return std::string("      <pubDate>") + date +
           "</pubDate>\n      <guid isPermaLink=\"false\">http://wiki.example:8080/Wiki/" + name +
           ".htm#" + std::to_string(when) + "</guid>\n";
}

TEST_F(RssFeed, ItemsAreWrittenExactly) {
    // Only the first line reaches the description, with its markup escaped. The ages 60, 120 and
    // 180 also fix the order of the items, newest first.
    Page *start = page("StartPage", "Willkommen <hier> & dort\nZweite Zeile\n", 60);
    start->owner = "EvaMeier";
    start->topic = "KategorieAllgemein";
    // Covers the fallbacks: the description holds just its closing indentation, the author is a
    // placeholder name and the category element is missing.
    Page *empty = page("LeereSeite", "", 120);
    // The first line ends in CR LF here, and the carriage return must not reach the description.
    Page *second = page("ZweiteSeite", "Erste\r\nZweite", 180);
    std::string type;
    std::string doc = feed(&type);
    EXPECT_EQ(type, "application/xml");
    std::string expected = std::string(HEAD) +
                           "    <item>\n"
                           "      <title>Start Page</title>\n"
                           "      <link>http://wiki.example:8080/Wiki/StartPage.htm</link>\n"
                           "      <description>Willkommen &lt;hier&gt; &amp; dort"
                           "      </description>\n"
                           "      <author>EvaMeier</author>\n" +
                           dated("StartPage", start->time) +
                           "      <category>KategorieAllgemein</category>\n"
                           "    </item>\n"
                           "    <item>\n"
                           "      <title>Leere Seite</title>\n"
                           "      <link>http://wiki.example:8080/Wiki/LeereSeite.htm</link>\n"
                           "      <description>      </description>\n"
                           "      <author>UnbekannterAuthor</author>\n" +
                           dated("LeereSeite", empty->time) +
                           "    </item>\n"
                           "    <item>\n"
                           "      <title>Zweite Seite</title>\n"
                           "      <link>http://wiki.example:8080/Wiki/ZweiteSeite.htm</link>\n"
                           "      <description>Erste      </description>\n"
                           "      <author>UnbekannterAuthor</author>\n" +
                           dated("ZweiteSeite", second->time) + "    </item>\n" + TAIL;
    EXPECT_EQ(doc, expected);
    // The texts are held only while the feed is written.
    EXPECT_FALSE(start->text.has_value());
}

TEST_F(RssFeed, WindowHiddenPagesAndNewestFirst) {
    // The window is 12 hours, or 43200 seconds, with the edge excluded: age 43199 is listed and
    // 43200 is not. The seeds are out of age order so that the feed has to sort them.
    struct Seed {
        const char *name;
        time_t age;
        int flags;
    } seeds[] = {
        {"NeuSeite", 10, 0},
        {"GesternSeite", 86400, 0},
        {"MittelSeite", 600, 0},
        {"KnappDrin", 43199, 0},
        {"KnappDraussen", 43200, 0},
        {"VersteckteSeite", 60, PF_HIDDEN},
        {"PrivateSeite", 300, PF_PRIVATE},
    };
    for (const Seed &s : seeds) {
        Page *p = page(s.name, "x", s.age);
        p->flags |= s.flags;
        p->owner = "EvaMeier";
    }
    // A hidden page stays out even for its owner.
    const char *users[] = {nullptr, "EvaMeier"};
    for (const char *user : users) {
        std::string doc;
        // The window edge is to the second: redo the run if the clock ticked.
        for (int tries = 0; tries < 5; tries++) {
            time_t now = time(nullptr);
            // The times set by page() came from earlier clock readings, so each try stamps the
            // pages anew from one common now.
            for (const Seed &s : seeds)
                pagelist_find_page(s.name)->time = now - s.age;
            // The login of the request the store asks about.
            cap.reset(); // the old capture restores the global server first
            cap = std::make_unique<Capture>();
            if (user) var_set(server->variables, "tarnwell-user", user);
            doc = feed();
            // If the second is unchanged, the feed saw the same time as the stamps. Otherwise the
            // 43199 page may already have aged to 43200 and dropped out.
            if (time(nullptr) == now) break;
        }
        // The titles follow the ages 10, 300, 600 and 43199. The private page is listed for both
        // users; only the hidden flag keeps a page out.
        EXPECT_EQ(titles(doc), "Neu Seite;Private Seite;Mittel Seite;Knapp Drin;")
            << (user ? user : "nobody");
    }
}

TEST_F(RssFeed, EmptyWikiGivesChannelWithoutItems) {
    EXPECT_EQ(feed(), std::string(HEAD) + TAIL);
}

// Whatever the configuration and the pages hold, the document is
// well-formed: every inserted text is escaped.
TEST_F(RssFeed, MarkupCharactersEverywhereStillParse) {
    w->wikiname = "Wiki & <Co>";
    w->description = "Tom & Jerry's <Wiki> 100%";
    w->hostname = "host&<";
    // The control character 01 is removed, not replaced, which is why two blanks meet between
    // "mit" and "Steuerzeichen" in the expected text.
    Page *p = page("FirmaSeite", "Erste \"Zeile\" mit \x01 Steuerzeichen & <b>\n", 60);
    // A title set on the page takes precedence over the one made from its name, and its Latin-1
    // bytes test the conversion together with the escaping.
    p->title = "M\xfcller & S\xf6hne <GmbH>";
    p->owner = "EvaMeier";
    p->topic = "KategorieFirma";
    std::string doc = feed();
    EXPECT_NE(doc.find("<title>Wiki &amp; &lt;Co&gt;</title>"), std::string::npos) << doc;
    // The percent sign becomes a character reference, while the apostrophe stays as it is.
    EXPECT_NE(doc.find("<description>Tom &amp; Jerry's &lt;Wiki&gt; 100&#x25;</description>"),
              std::string::npos)
        << doc;
    // Latin-1 goes out as UTF-8.
    EXPECT_NE(doc.find("<title>M\xc3\xbcller &amp; S\xc3\xb6hne &lt;GmbH&gt;</title>"),
              std::string::npos)
        << doc;
    EXPECT_NE(doc.find("<description>Erste &quot;Zeile&quot; mit  Steuerzeichen &amp; "
                       "&lt;b&gt;      </description>"),
              std::string::npos)
        << doc;

    std::string file = dir + "/feed.xml";
    std::ofstream(file, std::ios::binary) << doc;
    // An independent parser checks the document as a whole; with --noout it prints no copy, and
    // status 0 means that it parsed.
    ReaderResult lint = run_reader({XMLLINT, "--noout", file});
    EXPECT_EQ(lint.status, 0) << lint.err << doc;
}

TEST_F(RssFeed, LongHostNameIsCutInTheBaseUrl) {
    std::string host(300, 'h');
    w->hostname = host.c_str();
    page("StartPage", "x", 60);
    std::string doc = feed();
    std::string base = "http://" + std::string(248, 'h');
    EXPECT_NE(doc.find("<link>" + base + "</link>"), std::string::npos);
    EXPECT_NE(doc.find("<link>" + base + "/Wiki/StartPage.htm</link>"), std::string::npos);
}

} // namespace
