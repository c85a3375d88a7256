// Page views served from the cache of rendered bodies are the views a fresh
// process renders, byte for byte: for viewers who see different pages, after
// a linked page was saved or created, and after it was deleted.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace {

// The footer's rendering time is the one part two views may differ in.
std::string timeless(const std::string &body) {
    return std::regex_replace(body, std::regex(", -?[0-9]+ ms</i>"), ", - ms</i>");
}

class BodyCacheViews : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        std::string pw = hash_of("geheim");
        for (const char *u : {"AnnaBerg", "BerndKurz"})
            write_user(u, "Ich.", pw, u);
        write_page("VerweisSeite",
                   "Nach ZielSeite, GeheimSeite und NeueSeite.\n"
                   " * ein Punkt mit [http://example.org Beispiel] und \xc4pfeln\n"
                   "|| Kopf | Zahl |\n| Zelle | 12 |\n",
                   "title: Verweis Seite\nowner: WikiAdmin\ntime: 1700000000\n");
        write_page("ZielSeite", "Ziel.", "title: Ziel Seite\nowner: WikiAdmin\n");
        write_page("GeheimSeite", "Geheim.",
                   "title: Geheime Seite\nowner: AnnaBerg\nhidden: yes\n");
    }
    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        for (const char *u : {"WikiAdmin", "AnnaBerg", "BerndKurz"}) {
            users[u] = login(u, "geheim");
            ASSERT_TRUE(has(users[u], "tarnwell-auth=")) << u;
        }
    }
    std::string view(const std::string &user) {
        HttpResponse r = get("/Wiki/VerweisSeite", users[user]);
        EXPECT_EQ(r.status, 200) << user;
        return timeless(r.body);
    }
    // Every viewer's view, twice (the second from the cache), against the
    // first view of a process started afresh; that process's cache is warm
    // again afterwards, for the change that follows.
    std::map<std::string, std::string> check(const char *step) {
        std::map<std::string, std::string> seen;
        for (const auto &[user, cookies] : users) {
            seen[user] = view(user);
            EXPECT_EQ(view(user), seen[user]) << step << ", " << user;
        }
        stop();
        begin();
        for (const auto &[user, cookies] : users) {
            EXPECT_EQ(view(user), seen[user]) << step << ", " << user;
            view(user);
        }
        return seen;
    }
    HttpResponse save(const std::string &page, const std::string &title, const std::string &text) {
        return post("/Save/Result",
                    form_body({{"page", page}, {"title", title}, {"text", text}, {"seqno", "99"}}),
                    users["WikiAdmin"]);
    }
    std::map<std::string, std::string> users;
};

TEST_F(BodyCacheViews, CachedViewsEqualFreshOnesAcrossChangesOfThePageSet) {
    begin();
    auto seen = check("start");
    // The hidden page is a link for its owner only.
    const char *secret = "href=\"/Wiki/GeheimSeite\"";
    EXPECT_TRUE(has(seen["AnnaBerg"], secret));
    EXPECT_FALSE(has(seen["BerndKurz"], secret));
    EXPECT_TRUE(has(seen["BerndKurz"], "Geheime Seite"));
    EXPECT_NE(seen["AnnaBerg"], seen["BerndKurz"]);

    ASSERT_EQ(save("ZielSeite", "Neuer Zieltitel", "Ziel.").status, 200);
    ASSERT_EQ(save("NeueSeite", "Ganz Neu", "Neu.").status, 200);
    seen = check("saved");
    EXPECT_TRUE(has(seen["BerndKurz"], ">Neuer Zieltitel</a>"));
    EXPECT_TRUE(has(seen["BerndKurz"], "href=\"/Wiki/NeueSeite\">Ganz Neu</a>"));

    HttpResponse gone = post("/Save/Result", form_body({{"page", "ZielSeite"}, {"seqno", "99"}}),
                             users["WikiAdmin"]);
    ASSERT_EQ(gone.status, 200) << gone.body;
    seen = check("deleted");
    EXPECT_TRUE(has(seen["AnnaBerg"], "class=\"createpage\" title=\"Erzeuge neue Seite...\" "
                                      "href=\"/Wiki/ZielSeite\""));
    EXPECT_FALSE(has(seen["AnnaBerg"], "Neuer Zieltitel"));
}

} // namespace
