// Drafts through the real binary: kept, offered with their date, restored
// with the state the editor was opened on (so a change made meanwhile is
// merged), discarded, ended by a save; private to their user; bounded in
// size and number; cleaned at start-up; and a text sent after the login
// expired becomes a draft after the next login.
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

bool has_rcs() {
    return !program_path("rlog").empty() && !program_path("ci").empty() &&
           !program_path("merge").empty();
}

const std::string page_text = "Erste Zeile.\n\nMitte.\n\nLetzte Zeile.\n";

class Drafts : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        write_user("HansMeier", "Ich bin Hans.", hash_of("hanspw"));
        write_user("ErnaSchulz", "Ich bin Erna.", hash_of("ernapw"));
        write_page("SomePage", page_text, "title: Some Page\nowner: HansMeier\n");
    }

    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "hanspw");
        erna = login("ErnaSchulz", "ernapw");
        ASSERT_TRUE(has(hans, "tarnwell-auth=")) << hans;
        ASSERT_TRUE(has(erna, "tarnwell-auth=")) << erna;
    }

    // The editor's fields as its script sends them, with text.
    Fields form_from(const std::string &body, const std::string &text) {
        Fields f = {{"page", html_text(field_of(body, "page"))},
                    {"title", html_text(field_of(body, "title"))},
                    {"topic", html_text(field_of(body, "topic"))},
                    {"seqno", field_of(body, "seqno")},
                    {"token", field_of(body, "token")},
                    {"text", text}};
        if (std::string rev = field_of(body, "baserev"); !rev.empty())
            f.push_back({"baserev", rev});
        if (std::string s = field_of(body, "section"); !s.empty()) f.push_back({"section", s});
        return f;
    }

    HttpResponse keep(const std::string &cookies, const std::string &page, const Fields &f) {
        return post("/Draft/" + page, form_body(f), cookies);
    }
    HttpResponse restore(const std::string &cookies, const std::string &page) {
        return post("/Draft/" + page, form_body({{"restore", "yes"}}), cookies);
    }

    std::string draft_file(const std::string &user, const std::string &page) const {
        return pagedir + "/.drafts/" + user + "/" + page;
    }

    static bool offers(const std::string &editor) {
        return has(editor, "action=\"/Draft/") && has(editor, "Entwurf vom ");
    }

    std::string hans, erna;
};

} // namespace

TEST_F(Drafts, KeptOfferedWithItsDateRestoredAndMergedThenEndedBySave) {
    if (!has_rcs()) GTEST_SKIP() << "RCS programs not installed";
    begin();
    HttpResponse opened = get("/Edit/SomePage", hans);
    ASSERT_EQ(opened.status, 200);
    EXPECT_TRUE(has(opened.body, "data-draft=\"/Draft/SomePage\" data-draft-every=\"30000\""));
    EXPECT_FALSE(offers(opened.body));

    std::string mine = "Erste Zeile.\n\nMitte.\n\nLetzte Zeile, von Hans.\n";
    HttpResponse kept = keep(hans, "SomePage", form_from(opened.body, mine));
    ASSERT_EQ(kept.status, 200) << kept.raw;
    EXPECT_TRUE(has(kept.header("Content-Type"), "text/plain"));
    EXPECT_TRUE(std::filesystem::exists(draft_file("HansMeier", "SomePage")));

    // Meanwhile Erna changes the first line (from a form of the same state).
    ASSERT_EQ(
        save(erna, form_from(opened.body, "Erste Zeile, von Erna.\n\nMitte.\n\nLetzte Zeile.\n"))
            .status,
        200);

    HttpResponse again = get("/Edit/SomePage", hans);
    ASSERT_TRUE(offers(again.body)) << again.body;
    static const std::regex date("Entwurf vom (\\d\\d)\\.(\\d\\d)\\.(\\d{4}), \\d\\d:\\d\\d ");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(again.body, m, date)) << again.body;
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    EXPECT_EQ(std::stoi(m[3]), tm.tm_year + 1900);
    // Until restored, the editor holds the saved text.
    EXPECT_TRUE(has(textarea_of(again.body), "von Erna"));

    HttpResponse back = restore(hans, "SomePage");
    ASSERT_EQ(back.status, 200);
    EXPECT_EQ(textarea_of(back.body), mine);
    EXPECT_FALSE(offers(back.body));
    // The state the draft was made on, not the page's now.
    EXPECT_EQ(field_of(back.body, "token"), field_of(opened.body, "token"));
    EXPECT_EQ(field_of(back.body, "baserev"), field_of(opened.body, "baserev"));

    // Its save is judged against that state: Erna's change is merged in.
    HttpResponse merged = save(hans, form_from(back.body, mine));
    ASSERT_EQ(merged.status, 409) << merged.body.substr(0, 400);
    std::string both = textarea_of(merged.body);
    EXPECT_TRUE(has(both, "von Erna") && has(both, "von Hans")) << both;
    HttpResponse saved = save(hans, form_from(merged.body, both));
    ASSERT_EQ(saved.status, 200);
    EXPECT_EQ(file_text(pagedir + "/SomePage.wik"), both);

    // The save ends the draft.
    EXPECT_FALSE(std::filesystem::exists(draft_file("HansMeier", "SomePage")));
    EXPECT_FALSE(offers(get("/Edit/SomePage", hans).body));
}

TEST_F(Drafts, DiscardCancelAndSectionDrafts) {
    write_page("KapitelSeite", "Vorwort.\n== Eins\nErster.\n== Zwei\nZweiter.\n",
               "title: Kapitel\nowner: HansMeier\n");
    begin();
    HttpResponse opened = get("/Edit/SomePage", hans);
    ASSERT_EQ(keep(hans, "SomePage", form_from(opened.body, "Verworfen.\n")).status, 200);
    HttpResponse gone = post("/Draft/SomePage", form_body({{"discard", "yes"}}), hans);
    ASSERT_EQ(gone.status, 200);
    EXPECT_TRUE(has(gone.body, "Der Entwurf wurde verworfen."));
    EXPECT_EQ(textarea_of(gone.body), page_text);
    EXPECT_FALSE(offers(gone.body));
    EXPECT_FALSE(std::filesystem::exists(draft_file("HansMeier", "SomePage")));

    // "Abbrechen" gives the changes up, and with them their draft.
    ASSERT_EQ(keep(hans, "SomePage", form_from(opened.body, "Abgebrochen.\n")).status, 200);
    ASSERT_EQ(save(hans, {{"page", "SomePage"}, {"cancel", " Abbrechen "}}).status, 200);
    EXPECT_FALSE(std::filesystem::exists(draft_file("HansMeier", "SomePage")));

    // A section's draft comes back as that section's editor.
    HttpResponse section = get("/Edit/KapitelSeite?section=2", hans);
    ASSERT_EQ(field_of(section.body, "section"), "2");
    ASSERT_EQ(keep(hans, "KapitelSeite", form_from(section.body, "== Zwei\nNeu.\n")).status, 200);
    HttpResponse back = restore(hans, "KapitelSeite");
    EXPECT_EQ(textarea_of(back.body), "== Zwei\nNeu.\n");
    EXPECT_EQ(field_of(back.body, "section"), "2");
    ASSERT_EQ(save(hans, form_from(back.body, "== Zwei\nNeu.\n")).status, 200);
    EXPECT_EQ(file_text(pagedir + "/KapitelSeite.wik"),
              "Vorwort.\n== Eins\nErster.\n== Zwei\nNeu.\n");

    // A draft of a page not made yet is offered in its new editor.
    HttpResponse fresh = get("/Edit/NeueSeite", hans);
    ASSERT_EQ(keep(hans, "NeueSeite", form_from(fresh.body, "Noch nicht gespeichert.\n")).status,
              200);
    EXPECT_TRUE(offers(get("/Edit/NeueSeite", hans).body));
    EXPECT_EQ(textarea_of(restore(hans, "NeueSeite").body), "Noch nicht gespeichert.\n");
}

TEST_F(Drafts, PrivateToTheirUser) {
    begin();
    // Kept without opening the editor, so that its lock leaves Erna's open.
    ASSERT_EQ(
        keep(hans, "SomePage", {{"page", "SomePage"}, {"text", "Geheimwortxyz im Entwurf.\n"}})
            .status,
        200);
    HttpResponse hers = get("/Edit/SomePage", erna);
    EXPECT_FALSE(offers(hers.body));
    EXPECT_EQ(textarea_of(hers.body), page_text);
    HttpResponse asked = restore(erna, "SomePage");
    EXPECT_EQ(textarea_of(asked.body), page_text);
    EXPECT_FALSE(has(asked.body, "Geheimwortxyz"));
    // Her discard is of her own draft: his stays.
    post("/Draft/SomePage", form_body({{"discard", "yes"}}), erna);
    EXPECT_TRUE(std::filesystem::exists(draft_file("HansMeier", "SomePage")));

    std::string admin = login("WikiAdmin", "geheim");
    for (const auto &[who, path] :
         std::vector<std::pair<std::string, std::string>>{{erna, "/Wiki/SomePage"},
                                                          {erna, "/Text/SomePage"},
                                                          {erna, "/Wiki/AllPages"},
                                                          {erna, "/Wiki/RecentChanges"},
                                                          {erna, "/Backup/pages.tar"},
                                                          {admin, "/FullBackup/x.tar"},
                                                          {hans, "/Backup/pages.tar"}}) {
        HttpResponse r = get(path, who);
        EXPECT_FALSE(has(r.body, "Geheimwortxyz")) << path;
    }
    HttpResponse found =
        post("/Search/Result",
             form_body({{"tarnwell-search", "Geheimwortxyz"}, {"fullsearch", "x"}}), hans);
    EXPECT_FALSE(has(found.body, "SomePage")) << found.body.substr(0, 2000);
    EXPECT_FALSE(has(found.body, "Geheimwortxyz im"));
}

TEST_F(Drafts, RefusedWhereNoSaveWouldBeTaken) {
    write_page("PrivatSeite", "Nur Hans.\n", "title: Privat\nowner: HansMeier\nprivate: yes\n");
    begin();
    Fields some = {{"page", "x"}, {"text", "Text.\n"}};
    struct Case {
        std::string what, who, page;
        Fields fields;
        int status;
    };
    const std::vector<Case> cases = {
        {"no WikiWord", hans, "keinwort", some, 404},
        {"a page she may not change", erna, "PrivatSeite", some, 403},
        {"no text", hans, "SomePage", {{"title", "x"}}, 400},
    };
    for (const Case &c : cases) {
        HttpResponse r = keep(c.who, c.page, c.fields);
        EXPECT_EQ(r.status, c.status) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(pagedir + "/.drafts/ErnaSchulz/PrivatSeite"));
    // Another site's form (or one without the login's token) keeps nothing.
    HttpResponse forged =
        post("/Draft/SomePage", form_body({{"text", "Fremd.\n"}, {"formtoken", "falsch"}}), hans);
    EXPECT_EQ(forged.status, 403);
    EXPECT_FALSE(std::filesystem::exists(draft_file("HansMeier", "SomePage")));

    // Larger than a save may be: refused before its body is read, in words.
    std::string huge(1024 * 1024, 'x');
    HttpResponse big = keep(hans, "SomePage", {{"page", "SomePage"}, {"text", huge}});
    EXPECT_EQ(big.status, 413);
    EXPECT_TRUE(has(big.header("Content-Type"), "text/plain"));
    EXPECT_TRUE(has(big.body, "Der Entwurf ist zu gro\xC3\x9F")) << big.body.substr(0, 500);
    EXPECT_FALSE(std::filesystem::exists(draft_file("HansMeier", "SomePage")));
    // A save of that size is refused the same way.
    EXPECT_EQ(save(hans, {{"page", "SomePage"}, {"text", huge}}).status, 413);
}

TEST_F(Drafts, AUsersNumberOfDraftsIsBoundedTheOldestGoing) {
    begin();
    for (int i = 1; i <= 101; i++) {
        std::string page = "Seite" + std::to_string(i);
        ASSERT_EQ(keep(hans, page, {{"page", page}, {"text", "Text.\n"}}).status, 200) << page;
    }
    size_t n = 0;
    for (const auto &e : std::filesystem::directory_iterator(pagedir + "/.drafts/HansMeier")) {
        (void)e;
        n++;
    }
    EXPECT_EQ(n, 100u);
    EXPECT_FALSE(std::filesystem::exists(draft_file("HansMeier", "Seite1")));
    EXPECT_TRUE(std::filesystem::exists(draft_file("HansMeier", "Seite2")));
    EXPECT_TRUE(std::filesystem::exists(draft_file("HansMeier", "Seite101")));
}

TEST_F(Drafts, StartUpRemovesWhatNoLongerBelongs) {
    auto seed = [&](const std::string &user, const std::string &page, bool created) {
        write_file(draft_file(user, page), "page: " + page + "\nwhen: 1\ncreated: " +
                                               (created ? "yes" : "no") + "\n\nText.\n");
    };
    seed("HansMeier", "SomePage", false);    // stays
    seed("HansMeier", "NochNeu", true);      // a new page not made yet: stays
    seed("HansMeier", "WegSeite", false);    // its page is gone
    seed("HansMeier", "AltSeite", true);     // too old
    seed("KeinBenutzer", "SomePage", false); // its user is gone
    write_file(pagedir + "/.drafts/HansMeier/.tw-tmp-abcdef", "halb");
    struct utimbuf old = {time(nullptr) - 31L * 24 * 3600, time(nullptr) - 31L * 24 * 3600};
    ASSERT_EQ(utime(draft_file("HansMeier", "AltSeite").c_str(), &old), 0);
    begin();
    EXPECT_TRUE(std::filesystem::exists(draft_file("HansMeier", "SomePage")));
    EXPECT_TRUE(std::filesystem::exists(draft_file("HansMeier", "NochNeu")));
    EXPECT_FALSE(std::filesystem::exists(draft_file("HansMeier", "WegSeite")));
    EXPECT_FALSE(std::filesystem::exists(draft_file("HansMeier", "AltSeite")));
    EXPECT_FALSE(std::filesystem::exists(pagedir + "/.drafts/KeinBenutzer"));
    EXPECT_FALSE(std::filesystem::exists(pagedir + "/.drafts/HansMeier/.tw-tmp-abcdef"));
    EXPECT_TRUE(offers(get("/Edit/SomePage", hans).body));
}

TEST_F(Drafts, TextSentAfterTheLoginExpiredBecomesADraftAfterTheNextLogin) {
    if (!has_rcs()) GTEST_SKIP() << "RCS programs not installed";
    begin();
    HttpResponse opened = get("/Edit/SomePage", hans);
    std::string mine = "Erste Zeile.\n\nMitte.\n\nLetzte Zeile, nach der Anmeldung.\n";
    Fields form = form_from(opened.body, mine);

    // The login ends (here: logged off elsewhere); the form's save and its
    // draft meet the login page, which the script recognises, and nothing
    // is kept or saved on the server.
    logoff(hans);
    for (const char *path : {"/Save/Result", "/Draft/SomePage"}) {
        Fields sent = form;
        sent.push_back({"formtoken", form_token(hans)});
        HttpResponse r = post(path, form_body(sent), hans);
        EXPECT_TRUE(has(r.body, "name=\"username\"")) << path;
        EXPECT_FALSE(has(r.header("Content-Type"), "text/plain")) << path;
        EXPECT_FALSE(has(r.body, "name=\"formtoken\"")) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(draft_file("HansMeier", "SomePage")));
    EXPECT_EQ(file_text(pagedir + "/SomePage.wik"), page_text);

    // Erna changes the page meanwhile.
    ASSERT_EQ(
        save(erna, form_from(opened.body, "Erste Zeile, von Erna.\n\nMitte.\n\nLetzte Zeile.\n"))
            .status,
        200);

    // Logged in again, the script sends the kept form on with the new
    // login's token: it is offered, and its save is merged with Erna's.
    hans = login("HansMeier", "hanspw");
    ASSERT_EQ(keep(hans, "SomePage", form).status, 200);
    HttpResponse back = restore(hans, "SomePage");
    EXPECT_EQ(textarea_of(back.body), mine);
    HttpResponse merged = save(hans, form_from(back.body, mine));
    ASSERT_EQ(merged.status, 409);
    std::string both = textarea_of(merged.body);
    EXPECT_TRUE(has(both, "von Erna") && has(both, "nach der Anmeldung")) << both;
}
