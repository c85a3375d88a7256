// The view handlers and the renderer through the real binary: the normal
// view and its name rules, login and logoff, the other views' 404 and 405
// answers, access refusal, built-in pages made on first use, the editor for
// a missing page, the category filter and directive output of a seeded wiki.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/page.h"
#include "support/wiki_fixture.h"
#include "users/user.h"

namespace {

const char start_text[] = "This is just an example startpage.";
const char refused[] = "You are not allowed to view this page!";

class Views : public WikiFixture {
  protected:
    // A home page with a password, as the password form would store it.
    void write_user(const std::string &name, const std::string &title, const std::string &pw) {
        Page *p = page_new(name.c_str(), 0);
        user_set_password(p, pw.c_str());
        std::string hash = p->password.value_or("");
        page_free(p);
        write_page(name, "Ich bin " + title + ".",
                   "title: " + title + "\npagetype: homepage\nowner: " + name +
                       "\npassword: " + hash + "\nprivate: yes\nhidden: no\ntime: 1700000000\n");
    }
    // Starts the wiki and logs in as the administrator.
    void start_as_admin() {
        ASSERT_TRUE(start()) << stderr_text();
        admin = login("WikiAdmin", "geheim");
        ASSERT_NE(admin.find("tarnwell-auth="), std::string::npos) << admin;
    }
    static bool has(const std::string &s, const std::string &part) {
        return s.find(part) != std::string::npos;
    }
    // The access-log line of the last request to path.
    std::string log_line(const std::string &path) {
        std::string log = access_log();
        size_t p = log.rfind("GET \"" + path + "\" ");
        if (p == std::string::npos) return "";
        return log.substr(p, log.find('\n', p) - p);
    }
    int calls() {
        HttpResponse r = get("/Wiki/CountPage", admin);
        size_t p = r.body.find("Aufrufe:");
        return p == std::string::npos ? -1 : std::stoi(r.body.substr(p + 8));
    }
    std::string admin;
};

TEST_F(Views, RootAndWikiShowTheStartPageLoggedAs404) {
    start_as_admin();
    for (const char *path : {"/", "/Wiki/", "/Wiki"}) {
        HttpResponse r = get(path, admin);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_TRUE(has(r.body, start_text)) << path;
        EXPECT_TRUE(has(log_line(path), "\" 404 ")) << path << "\n" << access_log();
    }
    EXPECT_TRUE(std::filesystem::exists(pagedir + "/StartPage.wik"));
}

TEST_F(Views, PageNameComesFromTheDecodedPathCutAtTheDot) {
    write_page("SomePage", "Inhalt von dieser Seite.");
    write_page("Gr\xfcnePage", "Gr\xfcner Inhalt.");
    start_as_admin();

    HttpResponse r = get("/Wiki/SomePage.htm", admin);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "Inhalt von dieser Seite.")) << r.body;
    EXPECT_TRUE(has(log_line("/Wiki/SomePage"), "\" 200 ")) << access_log();

    // The root's handler skips six characters: "/SomePage" gives "age".
    r = get("/SomePage", admin);
    EXPECT_TRUE(has(r.body, start_text));
    EXPECT_FALSE(has(r.body, "Inhalt von dieser Seite."));
    EXPECT_TRUE(has(log_line("/SomePage"), "\" 404 ")) << access_log();

    r = get("/Wiki/Gr%C3%BCnePage", admin);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "Gr\xc3\xbcner Inhalt.")) << r.body;
}

TEST_F(Views, LoginIsRequiredAndLogoffNeedsAValue) {
    start_as_admin();
    for (const char *path : {"/Wiki/StartPage", "/Print/StartPage", "/Edit/StartPage",
                             "/Richtext/StartPage", "/Backup/pages.tar"}) {
        HttpResponse r = get(path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_TRUE(has(r.body, "name=\"login\"")) << path;
    }

    HttpResponse off = logoff(admin);
    EXPECT_TRUE(has(off.body, "name=\"login\""));
    ASSERT_EQ(off.cookies().size(), 2u);
    EXPECT_EQ(off.cookies()[0].rfind("tarnwell-user=expired;", 0), 0u);
    EXPECT_EQ(off.cookies()[1].rfind("tarnwell-auth=expired;", 0), 0u);

    admin = login("WikiAdmin", "geheim");
    HttpResponse stay = post("/Wiki/StartPage", "logoff=", admin);
    EXPECT_TRUE(has(stay.body, start_text));
    EXPECT_TRUE(stay.cookies().empty());
}

TEST_F(Views, OtherViewsAnswerWrongMethodAndNonWikiWords) {
    write_page("CountPage", "Aufrufe:[PageCalls] Name:[PageName]");
    start_as_admin();
    int before = calls();
    ASSERT_GT(before, 0);

    HttpResponse r = post("/Edit/CountPage", "x=1", admin);
    EXPECT_EQ(r.status, 405);
    EXPECT_TRUE(has(r.body, "Wrong HTTP method!"));
    EXPECT_TRUE(has(r.body, "You cann not use a HTTP_POST here!"));
    get("/Files/changes.rss");
    get("/Backup/pages-240101.tar", admin);
    EXPECT_EQ(calls(), before + 1); // only the counting request itself

    // Not a WikiWord: the start page in the normal view, status 404.
    r = get("/Print/foo", admin);
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(has(r.body, start_text));
    EXPECT_TRUE(has(r.body, "/Files/twhtml.css"));
    EXPECT_FALSE(has(r.body, "/Files/twprint.css"));

    r = get("/Print/CountPage", admin);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "/Files/twprint.css"));
    EXPECT_EQ(r.header("Content-Type"), "text/html");
    EXPECT_FALSE(has(r.body, "Name:[PageName]"));
    r = get("/Richtext/CountPage", admin);
    EXPECT_EQ(r.header("Content-Type"), "text/rtf");
    EXPECT_EQ(r.body.rfind("{\\rtf", 0), 0u);
    EXPECT_TRUE(has(r.body, "Name:[PageName]")) << r.body; // "page" is not set here
    // The driver is the screen one again afterwards.
    r = get("/Wiki/CountPage", admin);
    EXPECT_TRUE(has(r.body, "/Files/twhtml.css"));
}

TEST_F(Views, HiddenPageOfAnotherUserIsRefused) {
    write_user("HansMeier", "Hans Meier", "hanspw");
    write_page("GeheimPage", "Streng geheim.",
               "title: Geheim\nowner: HansMeier\nprivate: no\nhidden: yes\ntime: 1700000000\n");
    start_as_admin();
    for (const char *path : {"/Wiki/GeheimPage", "/Print/GeheimPage", "/Richtext/GeheimPage"}) {
        HttpResponse r = get(path, admin);
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_TRUE(has(r.body, refused)) << path;
        EXPECT_TRUE(has(r.body, "bad guys")) << path;
        EXPECT_FALSE(has(r.body, "Streng geheim.")) << path;
    }
    std::string hans = login("HansMeier", "hanspw");
    HttpResponse r = get("/Wiki/GeheimPage", hans);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "Streng geheim."));
}

TEST_F(Views, HiddenErrorPageIsSentFromItsTemplate) {
    write_user("HansMeier", "Hans Meier", "hanspw");
    write_page("GeheimPage", "Streng geheim.",
               "title: Geheim\nowner: HansMeier\nhidden: yes\ntime: 1700000000\n");
    write_page("ErrorPage", "'''[ErrorMessage]'''",
               "title: Error Page\nowner: HansMeier\nhidden: yes\ntime: 1700000000\n");
    start_as_admin();
    // The error page the viewer may not see is replaced by its built-in
    // template from memory; nothing of the hidden page shows.
    for (const char *path : {"/Wiki/GeheimPage", "/Wiki/ErrorPage"}) {
        HttpResponse r = get(path, admin);
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_TRUE(has(r.body, "<b>You are not allowed to view this page!</b>")) << path;
        EXPECT_FALSE(has(r.body, "Streng geheim.")) << path;
    }
    HttpResponse r = post("/Edit/StartPage", "", admin);
    EXPECT_EQ(r.status, 405);
    EXPECT_TRUE(has(r.body, "<b>Wrong HTTP method!</b>")) << r.body;
    EXPECT_TRUE(running());
}

TEST_F(Views, BuiltInPagesAreCreatedOnFirstRequest) {
    start_as_admin();
    ASSERT_FALSE(std::filesystem::exists(pagedir + "/IndexPage.wik"));
    HttpResponse r = get("/Wiki/IndexPage", admin);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "This is the index of all pages:"));
    EXPECT_TRUE(has(r.body, "href=\"/Wiki/WikiAdmin\"")); // the index itself
    EXPECT_EQ(read_file(pagedir + "/IndexPage.wik"),
              "This is the index of all pages: \n\n[PageIndex]");
    std::string meta = read_file(pagedir + "/IndexPage.met");
    EXPECT_TRUE(has(meta, "owner: WikiAdmin\n")) << meta;
    EXPECT_TRUE(has(meta, "private: yes\n")) << meta;
    EXPECT_TRUE(has(meta, "hidden: no\n")) << meta;

    // Made on a print request, it is still shown in the normal view.
    r = get("/Print/HelpPage", admin);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "This is an initial "));
    EXPECT_TRUE(has(r.body, "/Files/twhtml.css"));
    EXPECT_TRUE(std::filesystem::exists(pagedir + "/HelpPage.met"));
    r = get("/Print/HelpPage", admin);
    EXPECT_TRUE(has(r.body, "/Files/twprint.css"));

    // The reverse view is such a page too, about the variable "page".
    r = get("/Reverse/SomePage", admin);
    EXPECT_TRUE(has(r.body, "These pages do point to"));
    EXPECT_TRUE(std::filesystem::exists(pagedir + "/ReversePage.wik"));
}

// A built-in page that cannot be created is a failure, not an empty success.
TEST_F(Views, BuiltInPageThatCannotBeWrittenGives500) {
    start_as_admin();
    // A directory where the text file should go makes the creation fail.
    std::filesystem::create_directory(pagedir + "/InfoPage.wik");
    HttpResponse r = get("/Wiki/InfoPage", admin);
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(has(r.body, "<b>Die Seite konnte nicht angelegt werden!</b>")) << r.body;
    EXPECT_TRUE(has(stderr_text() + error_log(), "Page = InfoPage\n"));
    EXPECT_FALSE(std::filesystem::exists(pagedir + "/InfoPage.met"));
    EXPECT_TRUE(has(get("/Wiki/StartPage", admin).body, start_text));
}

TEST_F(Views, MissingPageOpensTheEditor) {
    start_as_admin();
    // The first time EditPage itself is made, and shown in the normal view.
    HttpResponse r = get("/Wiki/NeueSeite", admin);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "This is the text of"));
    EXPECT_TRUE(has(r.body, "class=\"createpage\" title=\"Erzeuge neue Seite...\" "
                            "href=\"/Wiki/NeueSeite\">NeueSeite</a>"))
        << r.body;
    EXPECT_TRUE(std::filesystem::exists(pagedir + "/EditPage.wik"));
    EXPECT_FALSE(std::filesystem::exists(pagedir + "/NeueSeite.wik"));

    r = get("/Wiki/NeueSeite", admin);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "Sie bearbeiten die Wiki-Seite 'NeueSeite'")) << r.body;
}

TEST_F(Views, ViewingACategoryPageGrowsTheFilter) {
    write_page("KategorieObst", "Obst.",
               "title: Kategorie Obst\npagetype: category\nowner: WikiAdmin\ntime: 1700000000\n");
    start_as_admin();
    HttpResponse r = get("/Wiki/KategorieObst", admin);
    ASSERT_EQ(r.cookies().size(), 1u);
    EXPECT_EQ(r.cookies()[0].rfind("tarnwell-category=KategorieObst;", 0), 0u);

    r = get("/Wiki/KategorieObst", admin + "; tarnwell-category=KategorieObst");
    ASSERT_EQ(r.cookies().size(), 1u);
    EXPECT_EQ(r.cookies()[0].rfind("tarnwell-category=KategorieObst+KategorieObst;", 0), 0u);

    r = get("/Wiki/StartPage", admin + "; tarnwell-category=KategorieObst");
    EXPECT_TRUE(r.cookies().empty());

    // A filter sent in the query string ends at a line break or ";": it
    // cannot add header lines or cookie attributes to the answer.
    for (const char *query : {"A%0D%0AX-Evil:%20evil", "A%3B%20evil"}) {
        r = get(std::string("/Wiki/KategorieObst?tarnwell-category=") + query, admin);
        EXPECT_EQ(r.header("X-Evil"), "") << r.head;
        ASSERT_EQ(r.cookies().size(), 1u) << r.head;
        EXPECT_EQ(r.cookies()[0].rfind("tarnwell-category=A+KategorieObst; path=/;", 0), 0u)
            << r.cookies()[0];
        EXPECT_FALSE(has(r.cookies()[0], "evil")) << r.cookies()[0];
    }
}

TEST_F(Views, DirectivesOfASeededWiki) {
    write_user("HansMeier", "Hans Meier", "hanspw");
    write_page("ApfelBaum", "Rot und rund.", "title: Apfel\nowner: HansMeier\ntime: 1700000000\n");
    write_page("BirnePage", "Gelb.", "title: Birne\nowner: HansMeier\ntime: 1700090000\n");
    write_page("GeheimPage", "Rot und geheim.",
               "title: Geheim\nowner: HansMeier\nhidden: yes\ntime: 1700000000\n");
    write_page("UebersichtPage",
               "[PageIndex]\n----\nTitel:[pages=Apf*]\n----\nSuche:[SearchText] [SearchList]\n"
               "Seite:[PageName] Wiki:[WikiName] Seiten:[PageCount] Tag:[DailyCalls] "
               "Aufrufe:[PageCalls] [PageIndex ]",
               "title: Uebersicht\nowner: WikiAdmin\ntime: 1700000000\n");
    start_as_admin();

    HttpResponse r = get("/Wiki/UebersichtPage", admin);
    ASSERT_EQ(r.status, 200);
    const std::string &b = r.body;
    for (const char *letter : {">A</h1>", ">B</h1>", ">H</h1>", ">U</h1>", ">W</h1>"})
        EXPECT_TRUE(has(b, letter)) << letter << "\n" << b;
    EXPECT_FALSE(has(b, ">G</h1>")); // the hidden page of another user
    EXPECT_TRUE(has(b, "Suche:[SearchText] Kein Suchkriterium gegeben!")) << b;
    EXPECT_TRUE(has(b, "Seite:<a class=\"gotopage\" title=\"Interner Link\" "
                       "href=\"/Wiki/UebersichtPage\">Uebersicht</a>"))
        << b;
    EXPECT_TRUE(has(b, "Wiki:testwiki Seiten:7 ")); // with the StartPage the login made
    // Only the login has been counted: a view counts once it is written. A
    // bracket with a blank before "]" is no directive.
    EXPECT_TRUE(has(b, "Tag:1 Aufrufe:1 [<a class=\"createpage\"")) << b;
    size_t titel = b.find("Titel:");
    ASSERT_NE(titel, std::string::npos);
    std::string query = b.substr(titel, b.find("Suche:") - titel);
    EXPECT_TRUE(has(query, "href=\"/Wiki/ApfelBaum\">Apfel</a>")) << query;
    EXPECT_FALSE(has(query, "BirnePage"));

    // The search page reads the search fields of the query string.
    r = get("/Wiki/SearchPage?tarnwell-search=rot&fullsearch=1", admin);
    EXPECT_TRUE(has(r.body, "href=\"/Wiki/ApfelBaum\">Apfel</a>")) << r.body;
    EXPECT_FALSE(has(r.body, "GeheimPage"));
    r = get("/Wiki/SearchPage?tarnwell-search=Zitrone", admin);
    EXPECT_TRUE(has(r.body, "Kein Ergebnis!"));

    r = get("/Wiki/ChangesPage", admin);
    EXPECT_TRUE(has(r.body, "href=\"/Wiki/BirnePage\">Birne</a>   -   HansMeier")) << r.body;
    EXPECT_FALSE(has(r.body, "GeheimPage"));

    // Outside its view the error page shows the placeholders.
    r = get("/Wiki/ErrorPage", admin);
    EXPECT_TRUE(has(r.body, "[ErrorMessage]"));
    EXPECT_TRUE(has(r.body, "[ErrorDescription]"));
}

} // namespace

// A wrong password brings the login page back with a word about it; the
// configuration can switch the double-click editor off for everyone.
TEST_F(Views, FailedLoginIsSaidAndTheDoubleClickEditorCanBeOff) {
    config["General"]["dblclickedit"] = "no";
    start_as_admin();
    EXPECT_FALSE(has(get("/Wiki/StartPage").body, "Anmeldung fehlgeschlagen"));
    for (const char *body : {"username=WikiAdmin&password=falsch", "username=Niemand&password=x",
                             "username=WikiAdmin"}) {
        HttpResponse r = post("/Wiki/StartPage", body);
        EXPECT_TRUE(has(r.body, "name=\"login\"")) << body;
        EXPECT_TRUE(has(r.body, "<p class=\"failed\">Anmeldung fehlgeschlagen")) << body;
        EXPECT_TRUE(r.cookies().empty()) << body;
    }
    HttpResponse in = post("/Wiki/StartPage", "username=WikiAdmin&password=geheim");
    EXPECT_EQ(in.status, 303);
    HttpResponse ok = get("/Wiki/StartPage", in.cookie_header());
    EXPECT_FALSE(has(ok.body, "Anmeldung fehlgeschlagen"));
    EXPECT_FALSE(has(ok.body, "ondblclick"));
    EXPECT_TRUE(has(ok.body, "</head>\n\n\n<body>\n\n")) << ok.body;
    EXPECT_FALSE(has(logoff(admin).body, "Anmeldung fehlgeschlagen"));
}
