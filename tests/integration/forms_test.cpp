// The editor, the source view and the reset form as the real binary sends
// them, and the form handlers behind them: saving, deleting, the editing notice,
// passwords, search, support and the category filter.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace {

// The edit form as sent, from its opening tag to its closing one.
std::string form_of(const std::string &body) {
    // The whole opening tag is matched, so a form that posts elsewhere, such as the password
    // reset, is passed over. An empty result means no editor was sent, and the tests below use it
    // that way.
    size_t a = body.find("<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Save/Result\">");
    if (a == std::string::npos) return "";
    // The search starts at the opening tag, so the closing tag of an earlier form on the page,
    // such as a search field's, is not taken for this one.
    size_t b = body.find("</form>\n", a);
    // The 8 is the length of "</form>" (7) plus its newline, so the returned text ends with that
    // newline. A form that is never closed counts as no form.
    return b == std::string::npos ? "" : body.substr(a, b + 8 - a);
}

// Shared start for the form tests: two users, one page owned by Hans, a running server and three
// logins. The pages go straight to disk, so no save has been counted yet and SomePage starts at
// seqno 0.
class Forms : public WikiFixture {
  protected:
    // The pages have to be on disk before start(), and the logins need both the running server and
    // the users' password hashes. A failed ASSERT here makes gtest skip the test body, so no test
    // runs with empty cookies by mistake.
    void SetUp() override {
        WikiFixture::SetUp();
        std::string pw = hash_of("geheim");
        write_user("HansMeier", "Ich bin Hans.", pw);
        write_user("ErnaSchulz", "Ich bin Erna.", pw);
        write_page("SomePage", "Alter Text mit MehrText.", "title: Some Page\nowner: HansMeier\n");
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "geheim");
        erna = login("ErnaSchulz", "geheim");
        admin = login("WikiAdmin", "geheim");
        ASSERT_FALSE(hans.empty());
        ASSERT_FALSE(erna.empty());
        ASSERT_FALSE(admin.empty());
    }

    // Cookie headers as login() returned them, passed along with each request. They are plain
    // strings and do not follow later Set-Cookie answers: a test that changes a password has to
    // take the new cookies from the response itself.
    std::string hans, erna, admin;
};

// Follows a page from nothing to stored: viewing a name without a page answers the editor, the
// save creates both files, and another user can then read the result.
TEST_F(Forms, NewPageEditorThenSaveCreatesAndShowsIt) {
    HttpResponse ed = get("/Wiki/NeueSeite", hans);
    ASSERT_EQ(ed.status, 200);
    // Compared byte for byte, so any change to the editor's markup, even a space, has to be made
    // here too. Only the formtoken is filled in at run time, since it belongs to Hans's login.
    // Literals such as "Zur\xC3\xBC" "cksetzen" are split because a hex escape takes in every hex
    // digit that follows, and the "c" would become part of it.
    EXPECT_EQ(
        form_of(ed.body),
        "<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Save/Result\">\n"
        "  <label><b>Titel:</b> <input type=\"text\" size=\"30\" name=\"title\" value=\"Neue "
        "Seite\"></label>\n"
        "  <label><b>Thema:</b> <input type=\"text\" size=\"30\" name=\"topic\" "
        "value=\"\"></label>\n"
        "  <label><b>Zusammenfassung:</b> <input type=\"text\" size=\"60\" maxlength=\"200\" "
        "name=\"summary\" value=\"\"></label>\n"
        "<span class=\"right\"><label><b>Pagetype:</b> <select name=\"pagetype\" size=\"1\">\n"
        "<option selected>Normal</option>\n<option>Homepage</option>\n"
        "<option>Grouppage</option>\n<option>Category</option>\n</select></label>\n</span>"
        "<br><br><textarea class=\"wikisource\" name=\"text\" cols=\"116\" rows=\"21\" "
        "aria-label=\"Seitentext\">\n"
        "</textarea><br><br>\n"
        "<label><b>Gruppe:</b> <input type=\"text\" size=\"30\" name=\"group\" "
        "value=\"\"></label>\n"
        "   \n"
        "<label><input type=\"checkbox\" name=\"private\" value=\"yes\" > "
        "<b>Schreibgesch\xC3\xBCtzt</b></label>\n"
        "<label><input type=\"checkbox\" name=\"hidden\" value=\"yes\" > "
        "<b>Versteckt</b></label>\n"
        "<span class=\"right\"><input class=\"content\"type=\"submit\" value=\" Save \" "
        "accesskey=\"s\">\n"
        "<input class=\"content\" type=\"submit\" name=\"preview\" value=\" Vorschau \" "
        "accesskey=\"p\" title=\"Zeigt die Seite, ohne sie zu speichern\">\n"
        "<input class=\"content\" type=\"reset\" value=\" Zur\xC3\xBC"
        "cksetzen \" title=\"Stellt den Text wieder her, mit dem der Editor ge\xC3\xB6"
        "ffnet wurde\">\n"
        "<input class=\"content\" type=\"submit\" name=\"cancel\" value=\" Abbrechen \" "
        "title=\"Verwirft die \xC3\x84nderungen und gibt die Seite wieder frei\"><br>\n</span>"
        "<input type=\"hidden\" name=\"page\" value=\"NeueSeite\">\n"
        "<input type=\"hidden\" name=\"seqno\" value=\"0\">\n"
        // The token of a page not yet saved: no text, default properties.
        "<input type=\"hidden\" name=\"token\" value=\"cbf29ce484222325-92b3df0a\">\n"
        "<input type=\"hidden\" name=\"formtoken\" value=\"" +
            form_token(hans) +
            "\">\n"
            "</form>\n");
    // Showing the editor for a new page stores nothing.
    EXPECT_FALSE(std::filesystem::exists(pagedir + "/NeueSeite.wik"));

    // The text is sent as UTF-8, as the form's accept-charset asks. The seqno of 0 matches a page
    // that has never been saved.
    HttpResponse r = save(hans, {{"page", "NeueSeite"},
                                 {"title", "Neue Seite"},
                                 {"text", "Gr\xC3\xBC\xC3\x9F Gott, '''fett''' SomePage\n"},
                                 {"seqno", "0"}});
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_TRUE(has(r.body, "Gr\xC3\xBC\xC3\x9F Gott")) << r.body;
    // The WikiWord in the text becomes a link that shows the target's title, "Some Page", and not
    // its name.
    EXPECT_TRUE(has(r.body, "href=\"/Wiki/SomePage\">Some Page</a>")) << r.body;
    // Pages are stored in Latin-1: the two bytes C3 BC become FC and C3 9F becomes DF. The quote
    // marks for bold stay as typed, because the file holds source and not rendered text.
    EXPECT_EQ(read_file(pagedir + "/NeueSeite.wik"), "Gr\xFC\xDF Gott, '''fett''' SomePage\n");
    // The form sent no owner; the user who first saves the page is entered as one.
    EXPECT_TRUE(has(read_file(pagedir + "/NeueSeite.met"), "owner: HansMeier\n"));
    EXPECT_TRUE(has(access_log(), "POST \"/Save/Result\" 200 "));

    // Erna is neither owner nor administrator, so this also shows that a page saved without the
    // private and hidden fields is open to other users.
    HttpResponse v = get("/Wiki/NeueSeite", erna);
    EXPECT_EQ(v.status, 200);
    EXPECT_TRUE(has(v.body, "Gr\xC3\xBC\xC3\x9F Gott"));
}

TEST_F(Forms, EditorEscapesEveryInsertedValue) {
    // The group page comes first, with HansMeier as its member, so that the group field below
    // names a page that exists.
    ASSERT_EQ(save(hans, {{"page", "GruppeX"}, {"text", "HansMeier"}}).status, 200);
    // Each value holds characters that mean something in HTML, plus a percent sign. The two
    // checkboxes are sent as a browser sends them when ticked.
    HttpResponse s = save(hans, {{"page", "SomePage"},
                                 {"title", "A&B \"q\" <t> 50%"},
                                 {"text", "x & y < z > \"w\" 100%\n"},
                                 {"topic", "ThemaSeite"},
                                 {"group", "GruppeX"},
                                 {"private", "yes"},
                                 {"hidden", "yes"}});
    ASSERT_EQ(s.status, 200) << s.raw;
    HttpResponse ed = get("/Edit/SomePage", hans);
    std::string f = form_of(ed.body);
    // The percent sign is written as an entity as well, so "50%" arrives as "50&#x25;". A browser
    // turns it back, and the user sees what was typed.
    EXPECT_TRUE(has(f, "name=\"title\" value=\"A&amp;B &quot;q&quot; &lt;t&gt; 50&#x25;\"")) << f;
    EXPECT_TRUE(has(f, "name=\"topic\" value=\"ThemaSeite\""));
    EXPECT_TRUE(has(f, "name=\"group\" value=\"GruppeX\""));
    // HTML parsers drop one newline directly after the textarea tag. The editor writes that
    // newline itself, so a text that begins with an empty line does not lose it on the way through
    // the form.
    EXPECT_TRUE(has(
        f,
        "aria-label=\"Seitentext\">\nx &amp; y &lt; z &gt; &quot;w&quot; 100&#x25;\n</textarea>"))
        << f;
    EXPECT_TRUE(has(f, "name=\"private\" value=\"yes\" checked>"));
    EXPECT_TRUE(has(f, "name=\"hidden\" value=\"yes\" checked>"));
    // One save since the page was seeded, so the form carries 1. A save that still claimed 0 would
    // be refused as stale.
    EXPECT_TRUE(has(f, "name=\"seqno\" value=\"1\""));

    // Saved again unchanged from that form, the text stays as it was.
    HttpResponse again = save(hans, {{"page", "SomePage"},
                                     {"title", "A&B \"q\" <t> 50%"},
                                     {"text", "x & y < z > \"w\" 100%\n"},
                                     {"seqno", "1"}});
    ASSERT_EQ(again.status, 200);
    // The file holds the plain characters, not entities: a browser sends back decoded text, and a
    // round through the editor must not add a layer of escaping each time.
    EXPECT_EQ(read_file(pagedir + "/SomePage.wik"), "x & y < z > \"w\" 100%\n");
}

// Compares two home pages as Hans sees them in the editor: his own, with a password field, and
// Erna's, without one.
TEST_F(Forms, HomePagesGetPasswordFieldOnlyForTheirOwner) {
    std::string own = form_of(get("/Edit/HansMeier", hans).body);
    EXPECT_TRUE(has(own, "<label><b>Password:</b> <input type=\"password\" size=\"15\" "
                         "name=\"password\" value=\"\"></label>\n"))
        << own;
    std::string other = form_of(get("/Edit/ErnaSchulz", hans).body);
    // Without this check the loop below would pass on an empty string, that is, if no editor had
    // come at all.
    ASSERT_FALSE(other.empty());
    for (const char *absent : {"name=\"password\"", "name=\"group\"", "name=\"pagetype\""})
        EXPECT_FALSE(has(other, absent)) << absent;
    // Home pages have neither a type selector nor a group.
    EXPECT_FALSE(has(own, "name=\"group\""));
    // Checked on the own page too, so the missing selector depends on the page being a home page
    // and not on who edits it.
    EXPECT_FALSE(has(own, "name=\"pagetype\""));
}

// A password change ends the logins made with the old password. The answer to the save therefore
// carries new cookies, without which the user would be logged out by his own change.
TEST_F(Forms, OwnPasswordChangeKeepsTheBrowserLoggedIn) {
    HttpResponse r = save(hans, {{"page", "HansMeier"},
                                 {"text", "Ich bin Hans."},
                                 {"oldpassword", "geheim"},
                                 {"password", "Wanderschuh-im-Regen"},
                                 {"password2", "Wanderschuh-im-Regen"}});
    ASSERT_EQ(r.status, 200) << r.raw;
    // Taken from the Set-Cookie lines of the save's answer. The member hans keeps the old cookies,
    // which are needed below to show that they no longer work.
    std::string renewed = r.cookie_header();
    ASSERT_TRUE(has(renewed, "tarnwell-user=HansMeier")) << r.head;
    ASSERT_TRUE(has(renewed, "tarnwell-auth=")) << r.head;

    // A request without a valid login is answered with the login page, so it is the page's text in
    // the body, not the status, that proves the new cookies are accepted.
    HttpResponse still = get("/Wiki/SomePage", renewed);
    EXPECT_TRUE(has(still.body, "Alter Text")) << still.body;
    EXPECT_FALSE(has(get("/Wiki/SomePage", hans).body, "Alter Text")); // old login ended
    EXPECT_FALSE(login("HansMeier", "Wanderschuh-im-Regen").empty());
    EXPECT_TRUE(login("HansMeier", "geheim").empty());
}

// There is no separate delete request: a save whose text is empty removes the page. Text and
// properties have to go together, or a later page of the same name would start with the old owner
// and flags.
TEST_F(Forms, DeletingByAnEmptyText) {
    HttpResponse r = save(hans, {{"page", "SomePage"}, {"text", ""}});
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_FALSE(std::filesystem::exists(pagedir + "/SomePage.wik"));
    EXPECT_FALSE(std::filesystem::exists(pagedir + "/SomePage.met"));
    EXPECT_TRUE(std::filesystem::exists(pagedir + "/DeletePage.wik"));
    // Now gone, the name opens the editor for a new page.
    EXPECT_TRUE(has(form_of(get("/Wiki/SomePage", hans).body), "name=\"seqno\" value=\"0\""));
}

TEST_F(Forms, DeletionThatDoesNotHappenIsAnError) {
    // No such page; and a private page of another user.
    save(hans, {{"page", "EigeneSeite"}, {"text", "Meins"}, {"private", "yes"}});
    // Both entries are pairs of std::string and const char*. The list needs one common type to be
    // deduced, so a further entry has to keep to these two types.
    for (const auto &[who, page] :
         {std::pair{hans, "GibtEsNicht"}, std::pair{erna, "EigeneSeite"}}) {
        // No text field is sent at all, which counts as a deletion just like an empty one. Both
        // cases get the same answer, so it does not tell the sender whether a page is absent or
        // merely not his.
        HttpResponse r = save(who, {{"page", page}});
        EXPECT_EQ(r.status, 500) << page;
        EXPECT_TRUE(has(r.body, "Could not delete the page!")) << r.body;
        EXPECT_TRUE(has(r.body, "Maybe, the page does not exist or you may not change it?"));
    }
    // Erna's attempt left the private page in place. The answer alone would not show this, since
    // it could be sent after the file was gone.
    EXPECT_TRUE(std::filesystem::exists(pagedir + "/EigeneSeite.wik"));
}

// Covers saves that are turned down before a page is touched: no name, an empty name, a name that
// is no WikiWord, the wrong method and no login.
TEST_F(Forms, RefusedSaveAnswers) {
    struct Case {
        // Raw form data instead of save()'s field list, so that a field can be left out altogether
        // or sent empty.
        std::string body;
        int status;
        const char *msg;
        const char *dsc;
    } cases[] = {
        {"text=Hallo", 406, "There is no page name in the POST data!",
         "How can you save a not named page?"},
        {"page=&text=Hallo", 406, "There is no page name in the POST data!",
         "How can you save a not named page?"},
        {"page=somepage&text=Hallo", 406, "This is no valid page title!",
         "The page title must be a WikiWord!"},
    };
    for (const Case &c : cases) {
        HttpResponse r = post("/Save/Result", c.body, hans);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_TRUE(has(r.body, c.msg)) << c.body << r.body;
        EXPECT_TRUE(has(r.body, c.dsc)) << c.body;
    }
    // A refused name must not reach the disk either; the page name is used as the file name.
    EXPECT_FALSE(std::filesystem::exists(pagedir + "/somepage.wik"));

    // These addresses act on posted fields, so a plain GET gets 405 even from a logged-in user.
    for (const char *path : {"/Save/Result", "/Password/Result", "/Search/Result", "/Support/X"}) {
        HttpResponse g = get(path, hans);
        EXPECT_EQ(g.status, 405) << path;
        EXPECT_TRUE(has(g.body, "You cann not use a HTTP_GET here!")) << path;
    }
    // Without a login every form handler answers the login page.
    HttpResponse anon = post("/Save/Result", "page=SomePage&text=Weg");
    // The login page comes with status 200, so the status cannot tell this refusal from a
    // successful save. The password field and the unchanged file do.
    EXPECT_EQ(anon.status, 200);
    EXPECT_TRUE(has(anon.body, "name=\"password\"")) << anon.body;
    EXPECT_EQ(read_file(pagedir + "/SomePage.wik"), "Alter Text mit MehrText.");
}

// The notice goes through three states: Hans announces that he is editing, Erna is told but still
// gets the editor, and Hans's save ends it.
TEST_F(Forms, EditNoticeNamesTheOtherAndEndsWithTheSave) {
    ASSERT_FALSE(form_of(get("/Edit/SomePage", hans).body).empty());
    ASSERT_EQ(post("/Editing/SomePage", "", hans).status, 200); // the editor's script
    HttpResponse b = get("/Edit/SomePage", erna);
    EXPECT_EQ(b.status, 200);
    EXPECT_TRUE(has(b.body, "Hans Meier bearbeitet diese Seite seit ")) << b.body;
    // The notice warns and does not lock anyone out: the form is still there below it.
    EXPECT_FALSE(form_of(b.body).empty());
    // Hans is not warned about himself when he opens the page a second time.
    EXPECT_FALSE(has(get("/Edit/SomePage", hans).body, "bearbeitet diese Seite seit"));

    ASSERT_EQ(save(hans, {{"page", "SomePage"}, {"text", "Neu"}, {"seqno", "0"}}).status, 200);
    b = get("/Edit/SomePage", erna);
    // The form fetched after the save starts from the new count, so Erna's next save would not be
    // refused as stale.
    EXPECT_TRUE(has(form_of(b.body), "name=\"seqno\" value=\"1\"")) << b.body;
    EXPECT_FALSE(has(b.body, "bearbeitet diese Seite seit")) << b.body;
}

// Traces the count on one page. Hans saves from 0, which makes it 1; Erna's 0 is then refused and
// her 1 accepted, which makes it 2; Hans's 1 is refused in turn. A refused save leaves the count
// as it is.
TEST_F(Forms, SecondSaveFromTheSameSeqnoIsRefusedEvenFromTheEditor) {
    get("/Edit/SomePage", hans); // Hans holds the form of seqno 0
    ASSERT_EQ(save(hans, {{"page", "SomePage"}, {"text", "Hans war hier"}, {"seqno", "0"}}).status,
              200);
    // Refused: the editor comes back with her text instead of an error page.
    HttpResponse late = save(erna, {{"page", "SomePage"}, {"text", "Erna"}, {"seqno", "0"}});
    EXPECT_EQ(late.status, 409);
    // Her text has to come back in the form, or the refusal would cost her what she typed.
    EXPECT_TRUE(has(form_of(late.body), ">\nErna</textarea>")) << late.body;
    EXPECT_EQ(read_file(pagedir + "/SomePage.wik"), "Hans war hier");

    // Erna opens the editor now: her stale form is still
    // refused, a form of the current seqno goes through; Hans's stale one not.
    get("/Edit/SomePage", erna);
    // Opening the editor does not bring an older form up to date: the number sent with the form
    // decides, and 0 is behind the one save made so far.
    EXPECT_EQ(save(erna, {{"page", "SomePage"}, {"text", "Erna"}, {"seqno", "0"}}).status, 409);
    EXPECT_EQ(save(erna, {{"page", "SomePage"}, {"text", "Erna"}, {"seqno", "1"}}).status, 200);
    // Erna's save raised the count to 2, so the 1 that was current a moment ago is stale for Hans.
    EXPECT_EQ(save(hans, {{"page", "SomePage"}, {"text", "Hans 2"}, {"seqno", "1"}}).status, 409);
    EXPECT_EQ(read_file(pagedir + "/SomePage.wik"), "Erna");
}

TEST_F(Forms, SourceViewIsReadOnlyAndHiddenPagesShowNothing) {
    HttpResponse s = get("/Text/SomePage", erna);
    // The textarea is followed directly by the closing tag. The match thus also proves that the
    // source view has no submit button and no hidden page or seqno field.
    EXPECT_TRUE(has(s.body, "<form method=\"post\" accept-charset=\"UTF-8\" "
                            "action=\"/Save/Result\">\n<textarea class=\"wikisource\" "
                            "name=\"text\" cols=\"116\" rows=\"21\" aria-label=\"Seitentext\" "
                            "readonly>\nAlter Text mit "
                            "MehrText.</textarea><br><br>\n</form>\n"))
        << s.body;
    save(hans, {{"page", "GeheimSeite"}, {"text", "Nur Hans"}, {"hidden", "yes"}});
    HttpResponse h = get("/Text/GeheimSeite", erna);
    // A hidden page is answered with 200 and without its content, so the two checks on the body
    // carry this part of the test.
    EXPECT_EQ(h.status, 200);
    EXPECT_FALSE(has(h.body, "<textarea"));
    EXPECT_FALSE(has(h.body, "Nur Hans"));
    // The editor refuses a page the user may not see.
    EXPECT_TRUE(has(get("/Edit/GeheimSeite", erna).body,
                    "Sie d\xC3\xBCrfen diese Seite nicht \xC3\xA4ndern!"));
}

// The same page, WikiAdmin, is fetched in three ways: as an administrator, as an administrator in
// the print view, and as a user.
TEST_F(Forms, ResetFormOnlyForAdministratorsAndNotInPrint) {
    // The form token belongs to the administrator's login, so the expected markup is built here
    // and cannot be a fixed string.
    const std::string resetForm =
        "<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Password/Result\">\n"
        "<input type=\"hidden\" name=\"formtoken\" value=\"" +
        form_token(admin) +
        "\">\n"
        "  <input type=\"text\" size=\"50\" name=\"pwreset\" value=\"\" "
        "aria-label=\"Benutzername\">\n"
        "  <input class=\"content\" type=\"submit\" value=\" Password Reset \">\n"
        "</form>\n";
    EXPECT_TRUE(has(get("/Wiki/WikiAdmin", admin).body, resetForm));
    HttpResponse p = get("/Print/WikiAdmin", admin);
    // On paper a form is of no use, so the print view puts a line of text in its place.
    EXPECT_TRUE(has(p.body, "[ Password Reset Form ]")) << p.body;
    EXPECT_FALSE(has(p.body, "name=\"pwreset\""));
    HttpResponse u = get("/Wiki/WikiAdmin", hans);
    EXPECT_TRUE(has(u.body, "Just allowed for wiki admins!"));
    EXPECT_FALSE(has(u.body, "name=\"pwreset\""));
}

TEST_F(Forms, PasswordResetByAdministratorAndByOthers) {
    // Hans changes his password first, so the reset is visible.
    std::string renewed = save(hans, {{"page", "HansMeier"},
                                      {"text", "x"},
                                      {"oldpassword", "geheim"},
                                      {"password", "Eigenes-Kennwort-42"},
                                      {"password2", "Eigenes-Kennwort-42"}})
                              .cookie_header();
    // Kept for the end of the test: these cookies belong to the changed password and have to stop
    // working with the reset.
    ASSERT_FALSE(renewed.empty());

    // Not an administrator: nothing changes, the start page answers.
    HttpResponse no = post("/Password/Result", "pwreset=hans+meier", erna);
    EXPECT_EQ(no.status, 200);
    // The link to its own back references identifies which page was answered, here the start page.
    // The status is 200 either way.
    EXPECT_TRUE(has(no.body, "href=\"/Reverse/StartPage\"")) << no.body;
    // That the new password still logs Hans in is the proof that Erna's request had no effect.
    EXPECT_FALSE(login("HansMeier", "Eigenes-Kennwort-42").empty());

    // The reset gives no shared password: the old one ends and the link
    // lets the user choose a new one.
    HttpResponse yes = post("/Password/Result", "pwreset=hans+meier", admin);
    EXPECT_EQ(yes.status, 200);
    // The name was sent as "hans+meier", where the plus is a form-encoded space. The handler turns
    // "hans meier" into the WikiWord HansMeier before it looks for the user.
    EXPECT_TRUE(has(yes.body, "href=\"/Reverse/HansMeier\"")) << yes.body;
    EXPECT_TRUE(has(yes.body, "/Invitation/HansMeier?code=")) << yes.body;
    // The password from before Hans's own change must not come back either. Until the link is
    // used, neither of the two logs him in.
    EXPECT_TRUE(login("HansMeier", "geheim").empty());
    EXPECT_TRUE(login("HansMeier", "Eigenes-Kennwort-42").empty());
    // Resetting the password also ends logins that are already open, so a browser still holding
    // the renewed cookies sees the login page.
    EXPECT_FALSE(has(get("/Wiki/SomePage", renewed).body, "Alter Text"));

    // Unknown user or no name: the start page.
    for (const char *body : {"pwreset=Niemand+Da", "pwreset="}) {
        HttpResponse r = post("/Password/Result", body, admin);
        EXPECT_EQ(r.status, 200) << body;
        EXPECT_TRUE(has(r.body, "href=\"/Reverse/StartPage\"")) << body;
    }
}

TEST_F(Forms, SearchByTitleAndFullText) {
    // The name of the button's field selects the kind of search. Its value does not matter here: "
    // Titel " and the plain "x" used below both start a title search.
    HttpResponse t = post("/Search/Result", "tarnwell-search=Some&titlesearch=+Titel+", hans);
    EXPECT_EQ(t.status, 200);
    EXPECT_TRUE(has(t.body, "This is our search for")) << t.body;
    EXPECT_TRUE(has(t.body, "href=\"/Wiki/SomePage\"")) << t.body;
    EXPECT_TRUE(has(t.body, "name=\"tarnwell-search\" value=\"Some\"")); // the field keeps it

    // "MehrText" stands in SomePage's text but not in its title. The same word therefore finds
    // nothing by title and finds the page by full text, which tells the two searches apart.
    HttpResponse none = post("/Search/Result", "tarnwell-search=MehrText&titlesearch=x", hans);
    EXPECT_TRUE(has(none.body, "Kein Ergebnis!")) << none.body;
    HttpResponse full = post("/Search/Result", "tarnwell-search=MehrText&fullsearch=x", hans);
    EXPECT_TRUE(has(full.body, "href=\"/Wiki/SomePage\"")) << full.body;
    HttpResponse empty = post("/Search/Result", "tarnwell-search=&titlesearch=x", hans);
    EXPECT_TRUE(has(empty.body, "Kein Suchkriterium gegeben!"));
}

TEST_F(Forms, SupportWithAndWithoutQuestion) {
    // The page is written to disk while the server started by SetUp is running, so the server is
    // restarted to read it. Hans's cookies from before the restart are used again and have to be
    // accepted still.
    write_page("SupportPage", "Wir helfen gern.", "title: Support\n");
    stop();
    ASSERT_TRUE(start());
    // Decoded, the field reads "Wie geht das?": plus signs are spaces and %3F is the question
    // mark.
    HttpResponse q = post("/Support/Ask", "question=Wie+geht+das%3F", hans);
    EXPECT_EQ(q.status, 200);
    EXPECT_TRUE(has(q.body, "Wir helfen gern.")) << q.body;
    // An empty question is not an error; the start page answers in place of the support page.
    HttpResponse n = post("/Support/Ask", "question=", hans);
    EXPECT_EQ(n.status, 200);
    EXPECT_FALSE(has(n.body, "Wir helfen gern."));
    EXPECT_TRUE(has(n.body, "href=\"/Reverse/StartPage\"")) << n.body;
}

// Looking at a category page switches the filter on through a cookie, and /FilterOff/ followed by
// a page name ends it and shows that page.
TEST_F(Forms, FilterOffClearsTheCookie) {
    write_page("KategorieA", "Sachen", "title: Kategorie A\npagetype: category\n");
    stop();
    ASSERT_TRUE(start());
    HttpResponse cat = get("/Wiki/KategorieA", hans);
    ASSERT_TRUE(has(cat.head, "tarnwell-category=KategorieA")) << cat.head;
    EXPECT_TRUE(has(cat.body, "filter_off.png"));

    // The category cookie is added by hand, because hans holds only what the login returned and
    // did not pick up the cookie set by the request above.
    HttpResponse off = get("/FilterOff/SomePage", hans + "; tarnwell-category=KategorieA");
    EXPECT_EQ(off.status, 200);
    bool expired = false;
    for (const std::string &c : off.cookies())
        if (c.rfind("tarnwell-category=expired;", 0) == 0) expired = true;
    // The browser drops the filter only if it is told to, so rendering this one page without it
    // would not be enough: the next request would bring the cookie back.
    EXPECT_TRUE(expired) << off.head;
    EXPECT_TRUE(has(off.body, "filter_on.png")) << off.body; // rendered without the filter
    EXPECT_FALSE(has(off.body, "filter_off.png"));

    HttpResponse bad = get("/FilterOff/kleinschrift", hans + "; tarnwell-category=KategorieA");
    // A name that begins in lower case is no page name, hence the 404. The cookie is cleared all
    // the same, so a bad address does not leave the user stuck with the filter.
    EXPECT_EQ(bad.status, 404);
    EXPECT_TRUE(has(bad.head, "tarnwell-category=expired;")) << bad.head;
}

} // namespace

// What a form did is said in German at the top of the page that follows,
// and only there.
TEST_F(Forms, OutcomesOfFormsAreSaidInThePageFrame) {
    // Hans saves his page again and again, from forms that claim every save
    // so far (a form without a token is held to the saves it saw).
    get("/Edit/HansMeier", hans);
    // The rows run in order and depend on it. The last one ends Hans's login and password, so his
    // own rows have to come before it. The seqno of 99 is far above the number of saves made, so
    // no row is refused as stale before its own message is reached.
    struct Case {
        const char *what;
        std::string cookies;
        std::string path;
        std::string body;
        const char *says;
    } cases[] = {
        {"passwords differ", hans, "/Save/Result",
         form_body({{"page", "HansMeier"},
                    {"text", "Ich bin Hans."},
                    {"password", "eins"},
                    {"password2", "zwei"},
                    {"seqno", "99"}}),
         "Die beiden Passw\xC3\xB6rter stimmen nicht \xC3\xBC"
         "berein"},
        {"repeat missing", hans, "/Save/Result",
         form_body({{"page", "HansMeier"},
                    {"text", "Ich bin Hans."},
                    {"password", "eins"},
                    {"seqno", "99"}}),
         "Die beiden Passw\xC3\xB6rter stimmen nicht \xC3\xBC"
         "berein"},
        {"delete of another's home page", erna, "/Save/Result", form_body({{"page", "HansMeier"}}),
         "Die Seite wurde nicht gel\xC3\xB6scht: Eine Homepage kann nur ihr Benutzer selbst "
         "l\xC3\xB6schen."},
        {"reset by a user", erna, "/Password/Result", "pwreset=HansMeier",
         "Nur ein Administrator kann Passw\xC3\xB6rter zur\xC3\xBC"
         "cksetzen."},
        {"reset of nobody", admin, "/Password/Result", "pwreset=Niemand",
         "Kein Passwort zur\xC3\xBC"
         "ckgesetzt"},
        {"reset", admin, "/Password/Result", "pwreset=hans+meier",
         "Das Passwort von HansMeier gilt nicht mehr, jede Anmeldung ist beendet. Mit diesem "
         "Link (einmal g\xC3\xBCltig, 7 Tage lang) w\xC3\xA4hlt der Benutzer ein neues: "
         "http://"},
    };
    // Filled from the reset's answer, the row that shows a link. The invitation further down needs
    // it.
    std::string code;
    for (const Case &c : cases) {
        HttpResponse r = post(c.path, c.body, c.cookies);
        // The 6 skips "?code=" itself, and the 32 characters after it are the code. Answers
        // without a link leave the earlier value alone.
        if (size_t at = r.body.find("?code="); at != std::string::npos)
            code = r.body.substr(at + 6, 32);
        // The closing tag is left out on purpose: some messages go on after the expected words, as
        // the reset's does with its link.
        std::string notice = std::string("<div class=\"notice\">") + c.says;
        // The order check below could not replace this one: a missing notice gives npos, the
        // largest value, which would count as coming after the header.
        EXPECT_TRUE(has(r.body, notice)) << c.what << "\n" << r.body;
        // Inside the page's frame, after its header.
        EXPECT_LT(r.body.find("<div class=\"middle\" id=\"Inhalt\">"), r.body.find(notice))
            << c.what;
    }
    // The differing passwords changed nothing; the reset ended the login
    // and the password.
    EXPECT_TRUE(login("HansMeier", "geheim").empty());
    // The password from the first two rows must not have been stored, since its repeat was wrong
    // or missing.
    EXPECT_TRUE(login("HansMeier", "eins").empty());
    HttpResponse chosen =
        post("/Invitation/HansMeier", form_body({{"code", code},
                                                 {"password", "Hans-Kennwort-42"},
                                                 {"password2", "Hans-Kennwort-42"}}));
    // The invitation was posted without cookies: the code alone lets Hans choose a password. The
    // redirect carries his new login.
    ASSERT_EQ(chosen.status, 303) << chosen.raw;
    // The cookies from SetUp ended with the reset, so the requests below need these.
    hans = chosen.cookie_header();
    // The next page says nothing.
    EXPECT_FALSE(has(get("/Wiki/SomePage", erna).body, "class=\"notice\""));

    // A change by someone else meanwhile names who made it.
    get("/Edit/SomePage", hans);
    // Hans's save raises SomePage's count to 1. Erna's form, which claims 0, then meets a change
    // by someone else, and the notice can name him.
    ASSERT_EQ(save(hans, {{"page", "SomePage"}, {"text", "Hans war hier"}, {"seqno", "0"}}).status,
              200);
    HttpResponse late = save(erna, {{"page", "SomePage"}, {"text", "Erna"}, {"seqno", "0"}});
    EXPECT_EQ(late.status, 409);
    EXPECT_TRUE(has(late.body, "<div class=\"notice\">Ihre \xC3\x84nderungen wurden nicht "
                               "gespeichert: HansMeier hat die Seite inzwischen ge\xC3\xA4ndert."))
        << late.body;
    // A refusal for lack of rights has its own wording, apart from the one for a meanwhile changed
    // page.
    HttpResponse locked = save(erna, {{"page", "WikiAdmin"}, {"text", "Meins"}});
    EXPECT_TRUE(has(locked.body, "Sie d\xC3\xBCrfen diese Seite nicht \xC3\xA4ndern."))
        << locked.body;

    // Here the old password and a matching repeat are both given, so the change goes through. The
    // 99 again claims all saves so far.
    HttpResponse pw = save(hans, {{"page", "HansMeier"},
                                  {"text", "Ich bin Hans."},
                                  {"oldpassword", "Hans-Kennwort-42"},
                                  {"password", "Neues-Kennwort-42"},
                                  {"password2", "Neues-Kennwort-42"},
                                  {"seqno", "99"}});
    EXPECT_TRUE(has(pw.body, "<div class=\"notice\">Ihr Passwort wurde ge\xC3\xA4ndert.</div>"))
        << pw.body;
    EXPECT_FALSE(login("HansMeier", "Neues-Kennwort-42").empty());
}

// "Vorschau" shows the sent text rendered above the editor, which keeps
// what was typed; nothing is saved and the edit lock stays.
TEST_F(Forms, PreviewRendersAboveTheEditorWithoutSaving) {
    ASSERT_FALSE(form_of(get("/Edit/SomePage", hans).body).empty());
    // The preview goes to the same address as a save; the extra field named after the button is
    // what keeps it from being stored. Title and private flag differ from the stored page, so the
    // form that comes back can only have them from this request.
    HttpResponse r = save(hans, {{"page", "SomePage"},
                                 {"title", "Neuer Titel"},
                                 {"text", "'''Fett''' & mehr\n[EditForm]\n"},
                                 {"private", "yes"},
                                 {"seqno", "0"},
                                 {"preview", " Vorschau "}});
    ASSERT_EQ(r.status, 200) << r.raw;
    size_t preview = r.body.find("<div class=\"preview\">");
    size_t form = r.body.find("<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Save/");
    ASSERT_NE(preview, std::string::npos) << r.body;
    EXPECT_LT(preview, form);
    // Cuts out the part between preview and editor. Without the cut, a match could come from the
    // textarea, which holds the same words as source.
    std::string shown = r.body.substr(preview, form - preview);
    EXPECT_TRUE(has(shown, "<b>Fett</b> &amp; mehr")) << shown;
    // An editor inside the previewed text is not started again.
    EXPECT_TRUE(has(shown, "[EditForm]")) << shown;
    // A second preview would mean that the [EditForm] in the text had started another editor
    // inside the first.
    EXPECT_EQ(r.body.find("<div class=\"preview\">", preview + 1), std::string::npos);

    std::string f = form_of(r.body);
    // The same text appears twice in the answer: rendered above, and here as escaped source, so
    // that the user can go on typing.
    EXPECT_TRUE(has(f, "'''Fett''' &amp; mehr\n[EditForm]\n</textarea>")) << f;
    EXPECT_TRUE(has(f, "name=\"title\" value=\"Neuer Titel\"")) << f;
    EXPECT_TRUE(has(f, "name=\"private\" value=\"yes\" checked")) << f;
    // A preview does not count as a save, so the form keeps its 0 and the real save at the end of
    // the test is accepted with it.
    EXPECT_TRUE(has(f, "name=\"seqno\" value=\"0\"")) << f;

    EXPECT_EQ(read_file(pagedir + "/SomePage.wik"), "Alter Text mit MehrText.");
    // The preview is a form in use: the others are told.
    EXPECT_TRUE(has(get("/Edit/SomePage", erna).body, "Hans Meier bearbeitet diese Seite seit"));
    // Another user previews as well; a plain view does not.
    EXPECT_TRUE(has(save(erna, {{"page", "SomePage"}, {"text", "x"}, {"preview", "1"}}).body,
                    "class=\"preview\""));
    // The fields count only when posted. A link with the same fields in its query opens the
    // ordinary editor and cannot show foreign text under the page's name.
    EXPECT_FALSE(has(get("/Edit/SomePage?preview=1&text=Huhu", hans).body, "class=\"preview\""));
    // The previewed form then saves as usual.
    EXPECT_EQ(save(hans, {{"page", "SomePage"}, {"text", "Gespeichert"}, {"seqno", "0"}}).status,
              200);
    EXPECT_EQ(read_file(pagedir + "/SomePage.wik"), "Gespeichert");
}

// The own home page offers the feed address and the double-click switch;
// the double-click editor can be turned off per user.
TEST_F(Forms, DoubleClickEditorCanBeSwitchedOffByItsUser) {
    // The attribute on the body tag carries the edit address for the double click, so its presence
    // in a page tells whether the function is on for that user.
    const std::string dblclick = "<body data-edit=\"/Edit/SomePage\">";
    EXPECT_TRUE(has(get("/Wiki/SomePage", hans).body, dblclick));
    std::string own = get("/Wiki/HansMeier", hans).body;
    EXPECT_TRUE(has(own, "<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Settings/"
                         "HansMeier\">"))
        << own;
    EXPECT_TRUE(has(own, "name=\"dblclick\" value=\"yes\" checked"));
    // The settings form belongs to the user of the home page; other visitors do not get it.
    EXPECT_FALSE(has(get("/Wiki/HansMeier", erna).body, "/Settings/"));

    // Browsers leave an unticked checkbox out of the form. The settings field marks the form as
    // sent, and the absent dblclick then means "off".
    HttpResponse off = post("/Settings/HansMeier", "settings=1", hans);
    EXPECT_EQ(off.status, 200);
    EXPECT_TRUE(has(off.body, "Ihre Einstellungen wurden gespeichert.")) << off.body;
    // The choice is stored with the user's home page, and so it applies to each page he views, not
    // just to this one.
    EXPECT_TRUE(has(read_file(pagedir + "/HansMeier.met"), "dblclick: no\n"));
    std::string page = get("/Wiki/SomePage", hans).body;
    EXPECT_FALSE(has(page, dblclick));
    EXPECT_TRUE(has(page, "</head>\n\n\n<body>\n\n"));
    // The switch belongs to Hans alone; the same page keeps the attribute for Erna.
    EXPECT_TRUE(has(get("/Wiki/SomePage", erna).body, dblclick));
    EXPECT_TRUE(has(get("/Wiki/HansMeier", hans).body, "name=\"dblclick\" value=\"yes\" >"));
    // Saving the home page keeps the setting.
    save(hans, {{"page", "HansMeier"}, {"text", "Ich bin Hans."}});
    // The save above sent no dblclick field. It must not be read as a settings form, or each edit
    // of the home page would change the switch.
    EXPECT_FALSE(has(get("/Wiki/SomePage", hans).body, dblclick));

    post("/Settings/HansMeier", "settings=1&dblclick=yes", hans);
    EXPECT_TRUE(has(get("/Wiki/SomePage", hans).body, dblclick));
    EXPECT_EQ(get("/Settings/HansMeier", hans).status, 405);
    // Hans owns SomePage, but it is not his home page, and owning a page is not enough to have
    // settings on it.
    EXPECT_EQ(post("/Settings/SomePage", "settings=1", hans).status, 403);
}
