// The built-in pages: their names, the properties they are created with,
// and their texts.
#include <gtest/gtest.h>

#include "base/misc.h"
#include "pages/create.h"
#include "store_env.h"

namespace {

using CreateTest = StoreEnv;

// SpecialNames expects create_is_special to accept each of these, and
// EveryBuiltinIsAWriteProtectedAdminPage creates all but WikiAdmin from it, so a name added here
// must also meet that test's owner, privacy and title checks.
const char *const builtins[] = {"EditPage",    "SourcePage", "SearchPage",   "ReversePage",
                                "ErrorPage",   "StartPage",  "IndexPage",    "ChangesPage",
                                "InfoPage",    "DeletePage", "CategoryPage", "HelpPage",
                                "HistoryPage", "DiffPage",   "WikiAdmin"};

TEST_F(CreateTest, SpecialNames) {
    for (const char *n : builtins)
        EXPECT_TRUE(create_is_special(n)) << n;
    // Near misses: a wrong case, a trailing letter, the empty string and a mere prefix of
    // WikiAdmin. The match has to be on the whole name, case included.
    for (const char *n : {"SupportPage", "startpage", "StartPageX", "", "Wiki"})
        EXPECT_FALSE(create_is_special(n)) << n;
    EXPECT_FALSE(create_is_special(nullptr));
    load();
    // A refused name must leave nothing behind, so the store is asked for the page as well.
    EXPECT_FALSE(create_special_page("SupportPage"));
    EXPECT_EQ(find("SupportPage"), nullptr);
}

TEST_F(CreateTest, EveryBuiltinIsAWriteProtectedAdminPage) {
    // With this file in place the administrator's page exists before load(). Without it the page
    // appears with its built-in text, as AdministratorHomePage checks.
    put("WikiAdmin.wik", "schon da");
    load();
    for (const char *n : builtins) {
        // WikiAdmin already exists here and is a user page, so the PT_NORMAL check below would not
        // hold for it.
        if (std::string(n) == "WikiAdmin") continue;
        SCOPED_TRACE(n);
        ASSERT_TRUE(create_special_page(n));
        Page *p = find(n);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(page_get_owner(p), "WikiAdmin");
        EXPECT_TRUE(page_is_private(p));
        EXPECT_FALSE(page_is_hidden(p));
        EXPECT_EQ(p->pagetype, PT_NORMAL);
        EXPECT_FALSE(p->password.has_value());
        // ReversePage is the one builtin whose title is not its spaced name.
        EXPECT_EQ(p->title,
                  std::string(n) == "ReversePage" ? "ReverseLookup" : make_spaced_title(n));
        EXPECT_FALSE(read(std::string(n) + ".wik").empty());
        EXPECT_TRUE(exists(std::string(n) + ".met"));
    }
    // Only the owner may change them.
    as("HansMeier");
    // The refused edit comes first, so the text found after the owner's edit can only come from
    // that second call.
    EXPECT_FALSE(
        page_edit("StartPage", "", "anders", "", "HansMeier", "", "", "", "", 5, false, false));
    as("WikiAdmin");
    EXPECT_TRUE(
        page_edit("StartPage", "", "anders", "", "WikiAdmin", "", "", "", "", 5, true, false));
    EXPECT_EQ(read("StartPage.wik"), "anders");
}

TEST_F(CreateTest, Templates) {
    put("WikiAdmin.wik", "schon da");
    load();
    struct Case {
        const char *name, *text;
    } cases[] = {
        {"DiffPage", "These are the changes to revision [PageRevision] for page "
                     "'''[PageName]''':\n\n[PageDiffs]"},
        {"DeletePage", "You deleted the page '''[PageName]'''! \n\nGo on at the StartPage...\n"},
        {"InfoPage", "This is the Status of the Wiki: \n\n|| Parameter  | actual Value |\n"
                     "| Page count  | [PageCount]  |\n| Memory consumption | [MainMemory] |\n"
                     "| Disk usage  | [DiskUsage]  |"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(create_special_page(c.name));
        EXPECT_EQ(read(std::string(c.name) + ".wik"), c.text);
    }
    ASSERT_TRUE(create_helppage());
    std::string help = read("HelpPage.wik");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(help.rfind("This is an initial HelpPage.\n-----\nThe little icons", 0), 0u);
    EXPECT_NE(help.find("\n 10. Search form - insert some text and search it in the page titles "
                        "or fulltext.\n 11. Personal page"),
              std::string::npos);
    // The 25 characters after the last line feed are the five dashes and the start of the closing
    // sentence, which share one line. A line feed at the end of the text would make this piece
    // empty.
    EXPECT_EQ(help.substr(help.rfind('\n') + 1, 25), "-----There is much more t");
    EXPECT_EQ(help.back(), '.');
}

TEST_F(CreateTest, DeletedBuiltinComesBackFromItsTemplate) {
    put("WikiAdmin.wik", "schon da");
    load();
    ASSERT_TRUE(create_helppage());
    std::string first = read("HelpPage.wik");
    as("WikiAdmin");
    ASSERT_TRUE(page_del(find("HelpPage")));
    // The file has to be gone first. Otherwise the comparison at the end could be met by the old
    // text still lying there.
    EXPECT_FALSE(exists("HelpPage.wik"));
    ASSERT_TRUE(create_special_page("HelpPage"));
    EXPECT_EQ(read("HelpPage.wik"), first);
}

TEST_F(CreateTest, AdministratorHomePage) {
    // No WikiAdmin.wik is put beforehand, so the page found after loading is the one made from the
    // template.
    load();
    Page *admin = find("WikiAdmin");
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(read("WikiAdmin.wik"),
              "You are the Wiki's administrator. Congratulations!\n\n-----\n"
              "This is the user password reset. Just type in his name an enter:\n"
              "[PasswordReset]");
    EXPECT_EQ(admin->pagetype, PT_USER);
    EXPECT_FALSE(admin->userid.has_value()); // the userid argument is not kept
}

} // namespace
