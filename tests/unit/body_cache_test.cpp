// The cache of rendered page bodies: which texts it keeps, and that a view
// written from it is the view a rendering writes, for each viewer and
// across changes of the page set.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/answer.h"
#include "base/types.h"
#include "markup/body_cache.h"
#include "markup/parser.h"
#include "markup/render.h"
#include "store_env.h"

namespace {

TEST(BodyCacheable, OnlyBracketedAddressesMayOpenABracket) {
    struct Case {
        const char *text;
        bool cacheable;
    } cases[] = {
        {"Text mit WikiWorten, **fett** und http://example.org/x?y=1", true},
        {"Eine [http://example.org Adresse] und [mailto:a@b.de]", true},
        {"", true},
        {"Kein Ende [https:", true},
        {"[PageCount]", false}, // a directive
        {"Uhr [ActualTime] jetzt", false},
        {"[Unbekannt] gross", false},   // could name a directive
        {"[pages=Wiki*]", false},       // a query
        {"Fussnote[1 Hinweis]", false}, // written by the footer
        {"[logo]", false},              // an image of the image directory
        {"[bild.png]", false},          // an attachment
        {"[ftp ohne Doppelpunkt]", false},
        {"[http://a [ActualTime]]", false}, // whatever the bracket holds
        {"[ leer]", false},
        {"[", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(body_cacheable(c.text), c.cacheable) << c.text;
    EXPECT_FALSE(body_cacheable(nullptr));
}

class BodyCache : public StoreEnv {
  protected:
    void SetUp() override {
        StoreEnv::SetUp();
        body_cache_clear();
        put("WikiAdmin.wik", "Admin.");
        put("WikiAdmin.met", "title: Wiki Admin\nowner: WikiAdmin\npagetype: homepage\n");
        put("AnnaBerg.wik", "Anna.");
        put("AnnaBerg.met", "title: Anna Berg\nowner: AnnaBerg\npagetype: homepage\n");
        put("VerweisSeite.wik", "Nach ZielSeite, GeheimSeite und NeueSeite.\n"
                                " * ein Punkt mit [http://example.org Beispiel]\n"
                                "|| Kopf | Zahl |\n| Zelle | 12 |\n");
        put("VerweisSeite.met", "title: Verweis Seite\nowner: WikiAdmin\n");
        put("ZielSeite.wik", "Ziel.");
        put("ZielSeite.met", "title: Ziel Seite\nowner: WikiAdmin\n");
        put("GeheimSeite.wik", "Geheim.");
        put("GeheimSeite.met", "title: Geheime Seite\nowner: AnnaBerg\nhidden: yes\n");
        put("ZeitSeite.wik", "Jetzt [ActualTime].");
        put("ZeitSeite.met", "title: Zeit Seite\nowner: WikiAdmin\n");
        load();
    }
    void TearDown() override {
        body_cache_clear();
        StoreEnv::TearDown();
    }
    // One view of VerweisSeite by user, written to a string: its body, the
    // footer's time left out. The request says who views as well, since the
    // store asks it which pages the viewer may see.
    std::string view(const char *user) {
        as(user);
        StringAnswer s;
        var_set(s.values, "tarnwell-user", user);
        out_write_page(s.answer, "VerweisSeite", MODE_NORMAL);
        return std::regex_replace(s.body, std::regex(", -?[0-9]+ ms"), ", - ms");
    }
};

TEST_F(BodyCache, AViewFromTheCacheIsTheRenderedOneForEachViewerAndPageSet) {
    std::string admin = view("WikiAdmin");
    EXPECT_EQ(body_cache_counts().stored, 1u);
    EXPECT_EQ(view("WikiAdmin"), admin);
    EXPECT_EQ(body_cache_counts().hits, 1u);
    // The hidden page is a link for its owner only.
    EXPECT_EQ(admin.find("href=\"/Wiki/GeheimSeite\""), std::string::npos);
    std::string anna = view("AnnaBerg");
    EXPECT_NE(anna.find("href=\"/Wiki/GeheimSeite\""), std::string::npos);
    EXPECT_EQ(view("AnnaBerg"), anna);
    EXPECT_EQ(body_cache_counts().hits, 2u);

    // A linked page saved with a new title, then a new page: both show.
    as("WikiAdmin");
    ASSERT_TRUE(page_edit("ZielSeite", "Neuer Zieltitel", "Ziel.", "", "WikiAdmin", "", "", "",
                          nullptr, 99, false, false));
    std::string saved = view("WikiAdmin");
    EXPECT_NE(saved.find("Neuer Zieltitel"), std::string::npos);
    EXPECT_EQ(view("WikiAdmin"), saved);
    as("WikiAdmin");
    ASSERT_TRUE(
        page_edit("NeueSeite", "", "Neu.", "", "WikiAdmin", "", "", "", nullptr, 0, false, false));
    std::string created = view("WikiAdmin");
    EXPECT_NE(created.find("href=\"/Wiki/NeueSeite\">Neue Seite<"), std::string::npos);

    // Deleted, the linked page is a link to create it again.
    as("WikiAdmin");
    ASSERT_TRUE(page_del(find("ZielSeite")));
    std::string deleted = view("WikiAdmin");
    EXPECT_NE(deleted.find("class=\"createpage\""), std::string::npos);
    EXPECT_EQ(deleted.find("Neuer Zieltitel"), std::string::npos);
    EXPECT_EQ(view("WikiAdmin"), deleted);

    // Each of them is what a rendering without the cache writes.
    body_cache_clear();
    EXPECT_EQ(view("WikiAdmin"), deleted);
    EXPECT_EQ(body_cache_counts().hits, 0u);
}

TEST_F(BodyCache, APageWhoseTextChangedOnDiskIsRenderedAgain) {
    std::string before = view("WikiAdmin");
    EXPECT_EQ(view("WikiAdmin"), before);
    // Written beside the wiki: the page set is the same, the text is not.
    put("VerweisSeite.wik", "Ganz anders.");
    std::string after = view("WikiAdmin");
    EXPECT_NE(after.find("Ganz anders"), std::string::npos);
    EXPECT_EQ(after.find("ZielSeite"), std::string::npos);
    EXPECT_EQ(body_cache_counts().stored, 2u);
}

TEST_F(BodyCache, ADirectiveOrAnotherModeIsNeverKept) {
    as("WikiAdmin");
    for (auto [name, mode] : {std::pair("ZeitSeite", MODE_NORMAL), {"VerweisSeite", MODE_PRINT}}) {
        StringAnswer s;
        var_set(s.values, "tarnwell-user", "WikiAdmin");
        out_write_page(s.answer, name, mode);
    }
    EXPECT_EQ(body_cache_counts().stored, 0u);
}

// A body is kept only as the bytes that reached the client in UTF-8 after
// the header block, and no one else was copying them; it is written in
// every case.
TEST_F(BodyCache, OnlyABodyThatWentOutWholeInUtf8IsKept) {
    as("WikiAdmin");
    static std::string other;
    struct Case {
        const char *what;
        void (*prepare)(StringAnswer &);
        bool kept;
    } cases[] = {
        {"after the header block", [](StringAnswer &s) { answer_send_headers(s.answer); }, true},
        {"before the header block", [](StringAnswer &) {}, false},
        {"in Latin-1",
         [](StringAnswer &s) {
             answer_send_headers(s.answer);
             answer_set_utf8(s.answer, false);
         },
         false},
        {"while copied elsewhere",
         [](StringAnswer &s) {
             answer_send_headers(s.answer);
             answer_set_capture(s.answer, &other);
         },
         false},
        {"to a client that went away",
         [](StringAnswer &s) {
             answer_send_headers(s.answer);
             s.gone = true;
         },
         false},
    };
    for (const Case &c : cases) {
        body_cache_clear();
        StringAnswer s;
        var_set(s.values, "tarnwell-user", "WikiAdmin");
        c.prepare(s);
        {
            OutAnswer rendering(s.answer);
            body_cache_write(find("VerweisSeite"), MODE_NORMAL, "Nach ZielSeite.");
        }
        EXPECT_EQ(body_cache_counts().stored, c.kept ? 1u : 0u) << c.what;
        EXPECT_EQ(s.body.find("/Wiki/ZielSeite") == std::string::npos, s.gone) << c.what;
    }
}

} // namespace
