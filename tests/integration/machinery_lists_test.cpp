// The wiki's built-in machinery pages (editor, error page, difference view
// and the like) in the IndexPage and the ChangesPage: left out for users,
// listed for administrators, reachable by name for everyone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/wiki_fixture.h"

namespace {

bool has(const std::string &s, const std::string &part) {
    return s.find(part) != std::string::npos;
}

// The page's own text, without the menu bar, which links some built-in
// pages itself.
std::string middle(const std::string &body) {
    size_t at = body.find("<div class=\"middle\"");
    return at == std::string::npos ? "" : body.substr(at);
}

class MachineryLists : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        write_user("HansMeier", "Ich bin Hans.", hash_of("geheim"));
        write_page("ProjektPlan", "Der Plan.", "title: Projekt Plan\nowner: HansMeier\n");
        ASSERT_TRUE(start()) << stderr_text();
        admin = login("WikiAdmin", "geheim");
        hans = login("HansMeier", "geheim");
        ASSERT_FALSE(admin.empty());
        ASSERT_FALSE(hans.empty());
    }
    std::string admin, hans;
};

TEST_F(MachineryLists, LeftOutForUsersListedForAdministrators) {
    // The built-in pages come into being as they are used: an editor, a
    // search, a difference, a refusal that shows the error page.
    EXPECT_EQ(get("/Edit/ProjektPlan", hans).status, 200);
    EXPECT_EQ(get("/Text/ProjektPlan", hans).status, 200);
    EXPECT_EQ(get("/Reverse/ProjektPlan", hans).status, 200);
    EXPECT_EQ(get("/History/ProjektPlan", hans).status, 200);
    EXPECT_EQ(post("/Search/Result", form_body({{"tarnwell-search", "Plan"}}), hans).status, 200);
    EXPECT_EQ(post("/Settings/WikiAdmin", form_body({{"x", "y"}}), hans).status, 403);
    for (const char *name :
         {"IndexPage", "ChangesPage", "InfoPage", "CategoryPage", "HelpPage", "StartPage"})
        EXPECT_EQ(get(std::string("/Wiki/") + name, hans).status, 200) << name;

    const std::vector<const char *> machinery = {
        "EditPage",  "SourcePage",  "SearchPage", "ReversePage",  "ErrorPage",
        "IndexPage", "ChangesPage", "InfoPage",   "CategoryPage", "HistoryPage"};
    // Pages people write stay in the lists for everyone.
    const std::vector<const char *> content = {"ProjektPlan", "HansMeier", "StartPage", "HelpPage"};

    for (const char *list : {"IndexPage", "ChangesPage"}) {
        SCOPED_TRACE(list);
        std::string as_user = middle(get(std::string("/Wiki/") + list, hans).body);
        std::string as_admin = middle(get(std::string("/Wiki/") + list, admin).body);
        ASSERT_FALSE(as_user.empty());
        for (const char *name : machinery) {
            std::string link = std::string("href=\"/Wiki/") + name + "\"";
            EXPECT_FALSE(has(as_user, link)) << name << "\n" << as_user;
            EXPECT_TRUE(has(as_admin, link)) << name << "\n" << as_admin;
        }
        for (const char *name : content) {
            std::string link = std::string("href=\"/Wiki/") + name + "\"";
            EXPECT_TRUE(has(as_user, link)) << name << "\n" << as_user;
            EXPECT_TRUE(has(as_admin, link)) << name;
        }
    }

    // Still there by name.
    HttpResponse error_page = get("/Wiki/ErrorPage", hans);
    EXPECT_EQ(error_page.status, 200);
    EXPECT_EQ(get("/Wiki/EditPage", hans).status, 200);
}

} // namespace
