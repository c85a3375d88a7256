// The wiki as an attacker meets it: an ordinary logged-in user reaching for
// another user's hidden pages, account and login, and a client (logged in or
// not) feeding it hostile paths, headers and markup.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace {

// The secret text of Erna's hidden page; no view may show it to Hans.
const char secret[] = "XyzzyGeheimnis";

class Security : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        // Erna's password differs from the initial one ("geheim"), so a reset
        // to the initial password is visible as a working login.
        write_user("HansMeier", "Ich bin Hans.", hash_of("hanspw"));
        write_user("ErnaSchulz", "Ich bin Erna.", hash_of("ernapw"));
        write_page("ErnasPlan", std::string("Mein Plan: ") + secret + " bleibt unter uns.",
                   "title: Ernas Plan\nowner: ErnaSchulz\ntopic: ErnaSchulz\nprivate: no\n"
                   "hidden: yes\n");
    }

    void start_and_login() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "hanspw");
        erna = login("ErnaSchulz", "ernapw");
        ASSERT_TRUE(has(hans, "tarnwell-auth=")) << hans;
        ASSERT_TRUE(has(erna, "tarnwell-auth=")) << erna;
    }

    bool logs_in(const std::string &user, const std::string &password) {
        return has(login(user, password), "tarnwell-auth=");
    }

    std::string hans, erna;
};

// Every view, list, search, directive, the feed and the backup, as Hans.
TEST_F(Security, HiddenPageOfAnotherUserShowsInNoView) {
    write_page("HansListen", "[pages=*Plan*]\n[topic=ErnaSchulz]\n[PageIndex]\n[RecentChanges]\n"
                             "[PageList]\n[ReverseList]\n[category=GeheimKategorie]\n[PageName]\n");
    start_and_login();
    ASSERT_EQ(save(erna, {{"page", "ErnasPlan"},
                          {"text", std::string("Neu: ") + secret + " in GeheimKategorie."},
                          {"hidden", "yes"}})
                  .status,
              200);
    const std::vector<std::string> gets = {
        "/Wiki/ErnasPlan",
        "/Print/ErnasPlan",
        "/Text/ErnasPlan",
        "/Richtext/ErnasPlan.rtf",
        "/History/ErnasPlan",
        "/Diff/ErnasPlan?rev1=1.1&rev2=1.2",
        "/Reverse/ErnasPlan",
        "/Edit/ErnasPlan",
        "/Wiki/HansListen",
        "/Wiki/HansListen?page=ErnasPlan",
        "/Wiki/IndexPage",
        "/Wiki/ChangesPage",
        "/Files/changes.rss",
        "/Backup/pages-000000.tar",
        "/Wiki/EditPage?page=ErnasPlan",
        "/Wiki/SourcePage?page=ErnasPlan",
        "/Wiki/DiffPage?page=ErnasPlan&rev1=1.1&rev2=1.2",
        "/Wiki/HistoryPage?page=ErnasPlan",
        "/Richtext/HistoryPage.rtf?page=ErnasPlan",
    };
    for (const std::string &path : gets) {
        HttpResponse r = get(path, hans);
        EXPECT_NE(r.status, 0) << path;
        EXPECT_FALSE(has(r.raw, secret)) << path << "\n" << r.raw;
        // Not even listed as a link.
        EXPECT_FALSE(has(r.raw, "href=\"/Wiki/ErnasPlan\"")) << path << "\n" << r.raw;
    }
    // Erna herself sees it, so the views above did have something to hide.
    EXPECT_TRUE(has(get("/Wiki/ErnasPlan", erna).body, secret));
    EXPECT_TRUE(has(get("/Wiki/HansListen", erna).body, "href=\"/Wiki/ErnasPlan\""));
}

// Whether a hidden page holds a word must not show in the searches either:
// a list with no visible page reads like no result at all.
TEST_F(Security, SearchesDoNotTellWhatHiddenPagesHold) {
    write_page("HansSucht", std::string("[pages=Ernas*]\n"));
    start_and_login();
    for (const std::string &body :
         {form_body({{"tarnwell-search", secret}, {"fullsearch", " Voll "}}),
          form_body({{"tarnwell-search", "Ernas Plan"}, {"titlesearch", " Titel "}})}) {
        HttpResponse r = post("/Search/Result", body, hans);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(has(r.body, "Kein Ergebnis!")) << body << "\n" << r.body;
        // For Erna the same search finds the page.
        EXPECT_TRUE(has(post("/Search/Result", body, erna).body, "/Wiki/ErnasPlan")) << body;
    }
    EXPECT_TRUE(has(get("/Wiki/HansSucht", hans).body, "Kein Ergebnis!"));
}

// A page Hans may not see is not his to overwrite or delete either: taking
// it over would make him its owner and open its history to him.
TEST_F(Security, HiddenPageOfAnotherUserCannotBeSavedOverOrDeleted) {
    start_and_login();
    std::string before = read_file(pagedir + "/ErnasPlan.wik");
    HttpResponse r =
        save(hans, {{"page", "ErnasPlan"}, {"text", "Jetzt meins."}, {"hidden", "no"}});
    EXPECT_EQ(r.status, 500) << r.body;
    r = save(hans, {{"page", "ErnasPlan"}});
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(read_file(pagedir + "/ErnasPlan.wik"), before);
    EXPECT_TRUE(has(read_file(pagedir + "/ErnasPlan.met"), "owner: ErnaSchulz"));
    EXPECT_FALSE(has(get("/History/ErnasPlan", hans).body, "/Diff/ErnasPlan"));
}

// Only a user changes their own password (or an administrator's reset):
// not another user by switching the home page's type away and back.
TEST_F(Security, AnotherUsersPasswordSurvivesAPageTypeRoundTrip) {
    start_and_login();
    int seqno = 0;
    for (const char *type : {"Grouppage", "Homepage", "Category", "Homepage"})
        EXPECT_EQ(save(hans, {{"page", "ErnaSchulz"},
                              {"text", "Gruppe: HansMeier"},
                              {"pagetype", type},
                              {"seqno", std::to_string(seqno++)}})
                      .status,
                  200)
            << type;
    EXPECT_FALSE(logs_in("ErnaSchulz", "geheim"));
    EXPECT_TRUE(logs_in("ErnaSchulz", "ernapw"));
    EXPECT_TRUE(has(read_file(pagedir + "/ErnaSchulz.met"), "password: "));
    // A page that never had a password becomes a home page without one:
    // no shared first password logs it in before an invitation.
    EXPECT_EQ(
        save(hans, {{"page", "NeuerNutzer"}, {"text", "Hallo"}, {"pagetype", "Homepage"}}).status,
        200);
    EXPECT_FALSE(logs_in("NeuerNutzer", "geheim"));
    EXPECT_FALSE(has(read_file(pagedir + "/NeuerNutzer.met"), "password: "));
}

// Deleting Erna's home page and saving a new one of that name would give
// Hans her login (with the initial password) and every page she owns.
TEST_F(Security, AnotherUsersHomePageCannotBeDeleted) {
    start_and_login();
    HttpResponse r = save(hans, {{"page", "ErnaSchulz"}});
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_TRUE(std::filesystem::exists(pagedir + "/ErnaSchulz.met"));
    EXPECT_TRUE(logs_in("ErnaSchulz", "ernapw"));
    // Her own home page is still hers to delete.
    EXPECT_EQ(save(erna, {{"page", "ErnaSchulz"}}).status, 200);
    EXPECT_FALSE(std::filesystem::exists(pagedir + "/ErnaSchulz.met"));
}

TEST_F(Security, LoginCookiesCannotBeForgedSwappedOrKeptAfterAPasswordChange) {
    start_and_login();
    auto auth_of = [](const std::string &cookies) {
        size_t p = cookies.find("tarnwell-auth=");
        return cookies.substr(p + 14, cookies.find(';', p) - p - 14);
    };
    auto is_login_page = [&](const std::string &cookies) {
        return has(get("/Wiki/StartPage", cookies).body, "name=\"login\"");
    };
    ASSERT_FALSE(is_login_page(erna));
    std::string ernas = auth_of(erna);
    for (const std::string &cookies : std::vector<std::string>{
             "tarnwell-user=ErnaSchulz; tarnwell-auth=" + auth_of(hans),
             "tarnwell-user=ErnaSchulz; tarnwell-auth=" + std::string(64, '0'),
             "tarnwell-user=ErnaSchulz; tarnwell-auth=",
             "tarnwell-user=ErnaSchulz; tarnwell-auth=" + hash_of("ernapw"),
             "tarnwell-user=HansMeier; tarnwell-auth=" + ernas,
             "tarnwell-user=ErnaSchulz; tarnwell-auth=" + ernas.substr(0, 63),
             "tarnwell-user=ErnaSchulz; tarnwell-auth=" + ernas + "0",
         })
        EXPECT_TRUE(is_login_page(cookies)) << cookies;
    // Hans cannot pose as Erna through the query string either.
    EXPECT_FALSE(has(get("/Wiki/StartPage?tarnwell-user=ErnaSchulz", hans).body,
                     "href=\"/Wiki/ErnaSchulz\" title=\"Homepage von"));

    // Erna changes her password in another browser: the old login ends.
    HttpResponse r = save(erna, {{"page", "ErnaSchulz"},
                                 {"text", "Ich bin Erna."},
                                 {"oldpassword", "ernapw"},
                                 {"password", "Neues-Kennwort-42"},
                                 {"password2", "Neues-Kennwort-42"}});
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(is_login_page(erna));
    EXPECT_TRUE(logs_in("ErnaSchulz", "Neues-Kennwort-42"));
}

// Nobody but an administrator resets passwords, and nobody becomes one by
// saving pages.
TEST_F(Security, OrdinaryUserCannotResetPasswordsOrBecomeAdministrator) {
    start_and_login();
    HttpResponse r = post("/Password/Result", "pwreset=ErnaSchulz", hans);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(logs_in("ErnaSchulz", "ernapw"));
    EXPECT_FALSE(logs_in("ErnaSchulz", "geheim"));
    // The administrator's home page is private: no save, no deletion.
    EXPECT_EQ(save(hans, {{"page", "WikiAdmin"}, {"text", "Meins"}}).status, 500);
    EXPECT_EQ(save(hans, {{"page", "WikiAdmin"}}).status, 500);
    EXPECT_TRUE(logs_in("WikiAdmin", "geheim"));
    EXPECT_TRUE(has(get("/Wiki/WikiAdmin", hans).body, "Just allowed for wiki admins!"));
}

// A listed administrator without a home page yet: an ordinary user cannot
// make that account (and its rights) with the initial password; an
// administrator can.
TEST_F(Security, ListedAdministratorAccountIsMadeOnlyByAnAdministrator) {
    config["Administration"]["second"] = "OttoAdmin";
    start_and_login();
    auto make = [&](const std::string &cookies) {
        return save(cookies, {{"page", "OttoAdmin"}, {"text", "Otto"}, {"pagetype", "Homepage"}});
    };
    EXPECT_EQ(make(hans).status, 500);
    EXPECT_FALSE(logs_in("OttoAdmin", "geheim"));
    std::string admin = login("WikiAdmin", "geheim");
    ASSERT_TRUE(has(admin, "tarnwell-auth=")) << admin;
    EXPECT_EQ(make(admin).status, 200);
    // Made, but without a password until it is invited.
    EXPECT_FALSE(logs_in("OttoAdmin", "geheim"));
    // Other new home pages stay open to everyone, as before.
    EXPECT_EQ(save(hans, {{"page", "PaulNeu"}, {"text", "Paul"}, {"pagetype", "Homepage"}}).status,
              200);
}

// A deleted page's revisions stay on disk but are no longer the history of
// a new page of the same name, which another user may make.
TEST_F(Security, DeletedPageHistoryIsNotHandedToTheNextPageOfThatName) {
    start_and_login();
    const char *texts[] = {"Erster Plan", "Zweiter Plan mit XyzzyGeheimnis"};
    for (int seqno = 0; seqno < 2; seqno++)
        ASSERT_EQ(save(erna, {{"page", "ErnasPlan"},
                              {"text", texts[seqno]},
                              {"hidden", "yes"},
                              {"seqno", std::to_string(seqno)}})
                      .status,
                  200);
    ASSERT_EQ(save(erna, {{"page", "ErnasPlan"}}).status, 200); // empty text: delete
    ASSERT_EQ(save(hans, {{"page", "ErnasPlan"}, {"text", "Mein eigener Plan"}}).status, 200);
    for (const char *url : {"/History/ErnasPlan", "/Diff/ErnasPlan?rev1=1.1&rev2=1.2",
                            "/Diff/ErnasPlan?rev1=1.2&rev2=1.3"}) {
        std::string body = get(url, hans).body;
        EXPECT_FALSE(has(body, secret)) << url;
        EXPECT_FALSE(has(body, "Erster Plan")) << url;
    }
    bool kept = false;
    for (const auto &e : std::filesystem::directory_iterator(pagedir))
        kept |= e.path().filename().string().rfind("ErnasPlan.wik,v.deleted-", 0) == 0;
    EXPECT_TRUE(kept) << "the old revisions are kept on disk";
}

// One client cannot hold the one-threaded server for long with a page that
// costs more than its length: every request below is answered at once.
TEST_F(Security, MarkupCostsNoMoreThanItsLength) {
    std::string brackets;
    for (int i = 0; i < 300000; i++)
        brackets += "[A";
    write_page("KlammerSeite", brackets + "\n");
    start_and_login();
    HttpResponse r = get("/Wiki/KlammerSeite", hans);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "[A[A[A")) << r.body.size();
}

TEST_F(Security, SavingAPageOfManyWikiWordsCostsNoMoreThanItsLength) {
    start_and_login();
    // Distinct words, a blank ("+") between them: just under the body limit.
    std::string body = "page=VieleWorte&text=";
    for (int i = 0; i < 120000; i++)
        body += "Ab" + std::to_string(i) + "+";
    HttpResponse r = post("/Save/Result", body, hans);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "Ab119999"));
}

// A request whose client leaves at once costs the server no more than that,
// however much the page would write: here gigabytes of RTF table rows.
TEST_F(Security, ClientThatLeavesEndsTheRendering) {
    write_page(
        "TabellenSeite", std::string(64, '|') + "\n" + [] {
            std::string rows;
            for (int i = 0; i < 450000; i++)
                rows += "|\n";
            return rows;
        }());
    start_and_login();
    std::string raw = "GET /Richtext/TabellenSeite.rtf HTTP/1.0\r\nCookie: " + hans + "\r\n\r\n";
    for (int i = 0; i < 5; i++) {
        int fd = connect_client();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
        close(fd);
    }
    EXPECT_TRUE(has(get("/Wiki/HansMeier", hans).body, "Ich bin Hans."));
}

// Text from pages, forms and the query reaches every HTML view and the feed
// escaped: no view carries a tag or an attribute end that the user wrote.
TEST_F(Security, HostileTextIsEscapedInEveryView) {
    const std::string evil = "\"><script>alert(1)</script>";
    write_page("BoeseSeite",
               "Text [1 " + evil + "] und [http://example.org/ " + evil +
                   "] und [mailto:a@b.c] ''" + evil + "''\n|" + evil + "|1|\n= " + evil + "\n",
               "title: " + evil + "'\\\nowner: HansMeier\ntopic: HansMeier\n");
    start_and_login();
    ASSERT_EQ(save(hans, {{"page", "BoeseSeite"},
                          {"title", evil + "'\\"},
                          {"text", [&] { return read_file(pagedir + "/BoeseSeite.wik"); }()}})
                  .status,
              200);
    std::vector<HttpResponse> views;
    std::string feed = feed_address("HansMeier", hans);
    ASSERT_FALSE(feed.empty());
    for (const std::string &path :
         {std::string("/Wiki/BoeseSeite"), std::string("/Print/BoeseSeite"),
          std::string("/Text/BoeseSeite"), std::string("/Edit/BoeseSeite"),
          std::string("/Reverse/BoeseSeite"), std::string("/History/BoeseSeite"),
          std::string("/Wiki/IndexPage"), std::string("/Wiki/ChangesPage"), feed,
          std::string("/Diff/BoeseSeite?rev1=%22%3E%3Cscript%3E&rev2=1.1"),
          std::string("/Wiki/StartPage?tarnwell-search=%22%3E%3Cscript%3E")})
        views.push_back(get(path, hans));
    views.push_back(post("/Search/Result", form_body({{"tarnwell-search", evil}}), hans));
    views.push_back(
        post("/Search/Result", form_body({{"tarnwell-search", evil}, {"fullsearch", "1"}}), hans));
    for (const HttpResponse &r : views) {
        // A revision text that is no revision number is refused in the frame.
        EXPECT_EQ(r.status, &r == &views[9] ? 400 : 200) << r.raw.substr(0, 300);
        EXPECT_FALSE(has(r.body, "<script>")) << r.body;
        EXPECT_FALSE(has(r.body, "alert(1)</")) << r.body;
    }
    // The status line's title is an attribute value it cannot leave.
    EXPECT_TRUE(has(views[0].body, "data-status=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/"
                                   "script&gt;'\\\"></span>"))
        << views[0].body;
}

} // namespace
