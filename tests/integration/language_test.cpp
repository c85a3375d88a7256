// The language key through the real binary: with language = de no page kind
// shows the older English texts; without it those texts stay byte for byte;
// a locale whose dates are not German is reported in the error log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace fs = std::filesystem;

namespace {

bool have_rcs() {
    return !program_path("ci").empty() && !program_path("rlog").empty();
}

struct PageKind {
    const char *what;
    const char *path;
    const char *form; // posted when not empty; null: asked for without a login
    bool asAdmin;
};

class Language : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        write_user("HansMeier", "Ich bin Hans.", hash_of("geheim"));
        write_user("ErnaSchulz", "Ich bin Erna.", hash_of("geheim"));
        write_page("SomePage", "Ein Text mit einem Verweis auf HansMeier.",
                   "title: Some Page\nowner: HansMeier\n");
        write_page("ErnasPlan", "Geheim.", "title: Ernas Plan\nowner: ErnaSchulz\nhidden: yes\n");
    }
    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "geheim");
        ASSERT_FALSE(hans.empty());
        admin = login("WikiAdmin", "geheim");
        ASSERT_FALSE(admin.empty());
        // Two revisions, so that history and difference have something to show.
        for (const char *text : {"Erste Fassung.", "Zweite Fassung."})
            post("/Save/Result", form_body({{"page", "SomePage"}, {"text", text}, {"seqno", "0"}}),
                 hans);
    }
    HttpResponse fetch(const PageKind &k) {
        if (!k.form) return get(k.path);
        const std::string &who = k.asAdmin ? admin : hans;
        if (*k.form) return post(k.path, k.form, who);
        return get(k.path, who);
    }
    std::string hans, admin;
};

// Every kind of page a user meets, the built-in pages each created from its
// template on first view.
const PageKind kinds[] = {
    {"login page", "/Wiki/StartPage", nullptr, false},
    {"start page", "/Wiki/StartPage", "", false},
    {"a page", "/Wiki/SomePage", "", false},
    {"editor", "/Edit/SomePage", "", false},
    {"editor of one's home page", "/Edit/HansMeier", "", false},
    {"source", "/Wiki/SourcePage?page=SomePage", "", false},
    {"history", "/History/SomePage", "", false},
    {"difference", "/Diff/SomePage?rev1=1.1&rev2=1.2", "", false},
    {"references", "/Reverse/HansMeier", "", false},
    {"index", "/Wiki/IndexPage", "", false},
    {"changes", "/Wiki/ChangesPage", "", false},
    {"info", "/Wiki/InfoPage", "", false},
    {"help", "/Wiki/HelpPage", "", false},
    {"categories", "/Wiki/CategoryPage", "", false},
    {"search", "/Search/Result", "tarnwell-search=Fassung&fullsearch=+Voll+", false},
    {"refused page", "/Wiki/ErnasPlan", "", false},
    {"wrong method", "/Save/Result", "", false}, // a GET
    {"save without a page", "/Save/Result", "text=x", false},
    {"home page with its settings", "/Wiki/HansMeier", "", false},
    {"print view", "/Print/SomePage", "", false},
    {"text view", "/Text/SomePage", "", false},
    {"revision", "/Revision/SomePage?rev=1.1", "", false},
    {"deleted pages", "/Wiki/DeletedPages", "", true},
    {"users", "/Admin/Users", "", true},
    {"administrator's page", "/Wiki/WikiAdmin", "", true},
    {"password reset refused", "/Wiki/WikiAdmin", "", false},
};

// The older texts that must not appear in a German wiki.
const char *const english[] = {
    " Save ",          "This is the text of",
    "History Page",    "Edit Page",
    "Error Page",      "Logoff",
    "Permission",      "mom",
    "bad guys",        "Username:",
    "Password:",       " Login ",
    " Clear ",         "alt=\"Edit\"",
    "alt=\"History\"", "alt=\"Help\"",
    "alt=\"Print\"",   "alt=\"Changes\"",
    "Wiki Home",       "Page-History",
    "Pagetype",        "Grouppage<",
    "This is ",        "These ",
    "You are",         "You cann",
    "Wrong HTTP",      "Could not",
    "Password Reset",  "Just allowed",
    "How can",         "Wiki-Source",
    "Maybe,",
};

TEST_F(Language, GermanWikiShowsNoEnglishTextOnAnyPageKind) {
    if (!have_rcs()) GTEST_SKIP() << "RCS programs are not installed";
    config["General"]["language"] = "de";
    // WikiAdmin's page as a new wiki creates it; then the known password
    // given to that very text, for the test to log in with.
    seed_wikiadmin = false;
    ASSERT_TRUE(start()) << stderr_text();
    stop();
    std::string adminText = read_file(pagedir + "/WikiAdmin.wik");
    ASSERT_FALSE(adminText.empty());
    write_page("WikiAdmin", adminText,
               "title: Wiki Admin\npagetype: homepage\nowner: WikiAdmin\npassword: " +
                   hash_of("geheim") + "\nprivate: yes\nhidden: no\n");
    begin();
    for (const PageKind &k : kinds) {
        HttpResponse r = fetch(k);
        ASSERT_FALSE(r.body.empty()) << k.what;
        for (const char *text : english)
            EXPECT_FALSE(has(r.body, text)) << k.what << " shows \"" << text << "\"";
    }
    // The German texts are there, not merely the English ones gone.
    EXPECT_TRUE(has(get("/Wiki/StartPage").body, "Benutzername:"));
    EXPECT_TRUE(has(get("/Edit/SomePage", hans).body, "value=\" Speichern \""));
    EXPECT_TRUE(has(get("/Edit/SomePage", hans).body, "<option value=\"Grouppage\">"));
    HttpResponse refused = get("/Wiki/ErnasPlan", hans);
    EXPECT_EQ(refused.status, 403);
    EXPECT_TRUE(has(refused.body, "Besitzer oder an einen Administrator")) << refused.body;
}

// Without the key an existing wiki keeps every text it showed, and the
// built-in pages it creates are the ones it always created.
TEST_F(Language, WithoutTheKeyTheTextsStayAsTheyWere) {
    for (const char *value : {"", "en"}) {
        SCOPED_TRACE(value);
        if (*value) config["General"]["language"] = value;
        begin();
        HttpResponse login = get("/Wiki/StartPage");
        EXPECT_TRUE(has(login.body, "<label for=\"username\">Username:</label>"));
        EXPECT_TRUE(has(login.body, "value=\" Login \""));
        EXPECT_TRUE(has(login.body, "<title>Login</title>"));
        std::string editor = get("/Edit/SomePage", hans).body;
        EXPECT_TRUE(has(editor, "This is the text of '''") || has(editor, "This is the text of <"))
            << editor;
        EXPECT_TRUE(has(editor, "value=\" Save \" accesskey=\"s\""));
        EXPECT_TRUE(has(editor, "title=\"Logoff\"><img src=\"/Files/logoff.png\" alt=\"Logoff\">"));
        EXPECT_TRUE(has(editor, "<option selected>Normal</option>\n<option>Homepage</option>"));
        EXPECT_TRUE(has(get("/Wiki/ErnasPlan", hans).body, "heard on your mom..."));
        EXPECT_TRUE(has(get("/Wiki/SomePage", hans).body,
                        "title=\"Edit\" accesskey=\"e\"><img src=\"/Files/edit.png\" "
                        "alt=\"Edit\"></a>\n"));
        EXPECT_EQ(read_file(pagedir + "/EditPage.wik"),
                  "This is the text of '''[PageName]''':\n\n[EditForm]");
        stop();
    }
}

TEST_F(Language, LocaleWithoutGermanDatesIsReportedAtStartUp) {
    struct Case {
        const char *locale;
        bool warned;
    };
    for (const Case &c :
         {Case{"C.UTF-8", true}, Case{"de_DE.UTF-8", false}, Case{"de_DE.ISO-8859-1", false}}) {
        SCOPED_TRACE(c.locale);
        env["LANG"] = c.locale;
        env["LC_ALL"] = c.locale;
        ASSERT_TRUE(start()) << stderr_text();
        stop();
        EXPECT_EQ(has(error_log(), "not in German"), c.warned) << error_log();
        write_file(errorlog, "");
    }
}

} // namespace
