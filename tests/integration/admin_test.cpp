// The administration of users through the real binary and the real RCS
// programs: invitations (made, used, refused), resets that end every login,
// disabled accounts, group changes as saves of the group page, WikiAdmin's
// first login that must choose a new password, and the audit lines of each.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace fs = std::filesystem;

namespace {

// Sixteen characters, so it clears the minimum of ten. It contains part of the user's name but is
// not the name itself, which the password rule allows. Where an invitation was refused, the tests
// try it again as a login to prove it was not stored.
constexpr const char *GOOD_PASSWORD = "Hans-Kennwort-42";

// Splits preparation from start: SetUp only writes files, and each test starts the server itself.
// A test can therefore add pages, users or configuration first. Tests that compare audit lines
// take audit_count before the steps they check and pass it to audit, which leaves out the logins
// made earlier.
class Admin : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        // GTEST_SKIP returns from SetUp and the test body is not run, so the pages below need not
        // exist then. Group changes are checked through their RCS revisions, which need these
        // programs.
        if (program_path("rlog").empty() || program_path("ci").empty())
            GTEST_SKIP() << "RCS programs are not installed (scripts/bootstrap installs them)";
        write_user("ErnaSchulz", "Ich bin Erna.", hash_of("erna-kennwort-7"));
        // The tests compare this body byte for byte after a change, including the final line
        // break: adding HansMeier must give exactly one more line. Changing the text here means
        // changing those expectations.
        write_page("ProjektGruppe", "Mitglieder:\nErnaSchulz\n",
                   "title: Projekt Gruppe\npagetype: grouppage\nowner: WikiAdmin\n");
        // A page that is neither a home page nor a group page. It serves as a taken name for a new
        // account, as a group that must be refused, and as property that has to survive its
        // owner's reset or lockout.
        write_page("ErnasSeite", "Von Erna.\n", "title: Ernas Seite\nowner: ErnaSchulz\n");
    }

    // Call it after all pages and configuration are written. It returns void because the fatal
    // ASSERT macros need that, and it fills admin, without which act would post with no login.
    void start_wiki() {
        ASSERT_TRUE(start()) << stderr_text();
        admin = login("WikiAdmin", "geheim");
        ASSERT_TRUE(has(admin, "tarnwell-auth=")) << admin;
    }

    // An action of the administration page, with the form token of the
    // page as the administrator's browser has it.
    HttpResponse act(const std::vector<std::pair<std::string, std::string>> &fields,
                     const std::string &cookies = "") {
        // Empty cookies stand for the administrator, so act cannot express a request without a
        // login; such a request has to be made with get or post directly.
        const std::string &who = cookies.empty() ? admin : cookies;
        std::vector<std::pair<std::string, std::string>> all = fields;
        // The token is read from a fresh copy of the page before every post, because it depends on
        // the login and stored hash of whoever acts. A token kept from an earlier login would be
        // refused, and the test would then fail for the wrong reason.
        all.emplace_back("formtoken", field_of(get("/Admin/Users", who).body, "formtoken"));
        return post("/Admin/Users", form_body(all), who);
    }

    // The invitation's code in an answer that shows its link.
    static std::string code_in(const std::string &body) {
        // Accepts only a link with exactly the shape of a code, 32 lower-case hex digits. Without
        // a match the result is empty, so callers check for a size of 32 before using it, and
        // refused creations check for the empty string.
        std::smatch m;
        if (!std::regex_search(body, m, std::regex("/Invitation/[A-Za-z]+\\?code=([0-9a-f]{32})")))
            return {};
        // The sub-match only points into body. The conversion to the returned string copies it, so
        // callers may pass the body of a temporary answer.
        return m[1];
    }

    // Posts without cookies and without a form token: the code alone entitles the visitor. An
    // empty repeated means the same text as pw, so a mismatch has to be given as a non-empty
    // value.
    HttpResponse choose(const std::string &user, const std::string &code, const std::string &pw,
                        const std::string &repeated = "") {
        return post("/Invitation/" + user,
                    form_body({{"code", code},
                               {"password", pw},
                               {"password2", repeated.empty() ? pw : repeated}}));
    }

    // user action page detail, of every audit line after the first skip.
    std::vector<std::string> audit(size_t skip = 0) const {
        // The skip counts all lines of the log, while the result holds only those with six fields.
        // A count from audit_count fits as a skip as long as every line has six fields.
        std::vector<std::string> out;
        std::istringstream in(read_file(root + "/audit.log"));
        size_t n = 0;
        for (std::string line; std::getline(in, line); n++) {
            if (n < skip) continue;
            std::vector<std::string> f;
            std::istringstream fs_(line);
            for (std::string x; std::getline(fs_, x, '\t');)
                f.push_back(x);
            // Fields 0 and 2 are left out, so tests can compare whole lines without knowing them.
            // A line whose fields 1, 3, 4 and 5 are WikiAdmin, account-create, HansMeier and -
            // becomes "WikiAdmin account-create HansMeier -".
            if (f.size() == 6) out.push_back(f[1] + " " + f[3] + " " + f[4] + " " + f[5]);
        }
        return out;
    }
    size_t audit_count() const { return audit().size(); }

    // Whether the cookies still carry a login (a logged-in page, not the
    // login form).
    bool logged_in(const std::string &cookies) {
        // The status alone would not tell, since a visitor without a login can get the login form
        // with status 200 too. The missing username field is what shows that the cookies were
        // accepted.
        HttpResponse r = get("/Wiki/StartPage", cookies);
        return r.status == 200 && !has(r.body, "name=\"username\"");
    }

    // RCS keeps its file in an RCS subdirectory or beside the page, so both places are tried in
    // that order. The result is empty when the page has no revisions yet.
    std::string rcs_text(const std::string &page) const {
        for (const std::string &p :
             {pagedir + "/RCS/" + page + ".wik,v", pagedir + "/" + page + ".wik,v"})
            if (fs::exists(p)) return read_file(p);
        return {};
    }

    // The Cookie header of WikiAdmin's login, set by start_wiki and used by act as the default. It
    // stays empty in a test that starts the server without start_wiki.
    std::string admin;
};

TEST_F(Admin, InvitationRoundFromCreationToALaterLogin) {
    start_wiki();
    HttpResponse page = get("/Admin/Users", admin);
    ASSERT_EQ(page.status, 200) << page.raw;
    EXPECT_TRUE(has(page.body, "Benutzerverwaltung"));
    EXPECT_TRUE(has(page.body, ">ErnaSchulz</a>"));
    EXPECT_TRUE(has(page.body, "/FullBackup/"));
    EXPECT_TRUE(has(page.body, "/Wiki/DeletedPages"));
    // Taken after the administrator's own login, so the slice checked at the end begins with the
    // creation of the account.
    size_t before = audit_count();

    HttpResponse made = act({{"action", "create"},
                             {"user", "hans meier"},
                             {"fullname", "Hans Meier"},
                             {"email", "hans@example.org"},
                             {"groups", "ProjektGruppe"}});
    ASSERT_EQ(made.status, 200) << made.body;
    std::string code = code_in(made.body);
    ASSERT_EQ(code.size(), 32u) << made.body;
    std::string meta = read_file(pagedir + "/HansMeier.met");
    EXPECT_TRUE(has(meta, "pagetype: homepage\n")) << meta;
    EXPECT_TRUE(has(meta, "\ninvitation: ")) << meta;
    EXPECT_TRUE(has(meta, "\nemail: hans@example.org\n")) << meta;
    EXPECT_FALSE(has(meta, code)) << "only a hash of the code is kept";
    // The group page was saved with its revision.
    EXPECT_EQ(read_file(pagedir + "/ProjektGruppe.wik"), "Mitglieder:\nErnaSchulz\nHansMeier\n");
    // One change to the group page is expected to bring its head revision to 1.2, which proves
    // that the membership went through the normal save and not straight into the file.
    EXPECT_TRUE(has(rcs_text("ProjektGruppe"), "head\t1.2;")) << rcs_text("ProjektGruppe");
    std::string listed = get("/Admin/Users", admin).body;
    EXPECT_TRUE(has(listed, "hans@example.org"));
    EXPECT_TRUE(has(listed, "eingeladen, bis "));

    // Not yet a login: no password logs the new account in.
    EXPECT_TRUE(login("HansMeier", "geheim").empty());
    EXPECT_TRUE(login("HansMeier", "").empty());

    // The link shows the form without a login.
    HttpResponse form = get("/Invitation/HansMeier?code=" + code);
    ASSERT_EQ(form.status, 200) << form.raw;
    EXPECT_TRUE(has(form.body, "name=\"password2\""));
    EXPECT_EQ(field_of(form.body, "code"), code);

    // Weak or differing passwords are refused; the invitation holds.
    struct Bad {
        // An empty repeated means pw is typed twice. The last text is split after \xBC because a
        // hex escape takes in every hex digit that follows: the b and e of "berein" would become
        // part of it.
        const char *pw, *repeated, *says;
    } bad[] = {
        {"kurz", "", "zu kurz"},
        {"Hans Meier", "", "nicht Ihr Benutzername"},
        {"password123", "", "zu verbreitet"},
        {GOOD_PASSWORD, "Anders-Kennwort-1",
         "stimmen nicht \xC3\xBC"
         "berein"},
    };
    // Each row breaks one rule only. "kurz" has 4 of the 10 characters needed; "Hans Meier" has
    // exactly 10, so it passes the length check and fails as the user's name; "password123" has 11
    // and fails as a common one; the last is good but repeated differently.
    for (const Bad &b : bad) {
        HttpResponse r = choose("HansMeier", code, b.pw, b.repeated);
        EXPECT_EQ(r.status, 200) << b.pw;
        EXPECT_TRUE(has(r.body, b.says)) << b.pw << "\n" << r.body;
        EXPECT_TRUE(r.cookies().empty()) << b.pw;
    }

    // The same code is accepted after four refusals, so a rejected password does not use up the
    // invitation. Success also logs the user in at once through the cookies of this answer.
    HttpResponse chosen = choose("HansMeier", code, GOOD_PASSWORD);
    ASSERT_EQ(chosen.status, 303) << chosen.raw;
    EXPECT_TRUE(has(chosen.header("Location"), "/Wiki/HansMeier")) << chosen.head;
    std::string hans = chosen.cookie_header();
    ASSERT_TRUE(has(hans, "tarnwell-auth=")) << chosen.head;
    EXPECT_TRUE(logged_in(hans));
    EXPECT_FALSE(has(read_file(pagedir + "/HansMeier.met"), "invitation:"));

    // Used once, the link is spent.
    HttpResponse again = choose("HansMeier", code, "Zweites-Kennwort-9");
    // A spent code gets 403, while a rejected password got 200 with the form again: in the one
    // case trying again is pointless, in the other it is expected.
    EXPECT_EQ(again.status, 403);
    EXPECT_TRUE(has(again.body, "ung\xC3\xBCltig oder schon verwendet")) << again.body;
    EXPECT_EQ(get("/Invitation/HansMeier?code=" + code).status, 403);

    // A later login with the chosen password, recorded as the last login.
    EXPECT_FALSE(login("HansMeier", GOOD_PASSWORD).empty());
    EXPECT_TRUE(login("HansMeier", "Zweites-Kennwort-9").empty());
    EXPECT_TRUE(has(read_file(pagedir + "/HansMeier.met"), "\nlastlogin: "));
    listed = get("/Admin/Users", admin).body;
    // Three users are listed. WikiAdmin logged in through start_wiki and HansMeier just above,
    // which leaves one entry without a login.
    EXPECT_EQ(count_of(listed, ">nie<"), 1u) << "only Erna never logged in";

    // Each wanted line is searched for as a prefix and in no fixed order, because the failed
    // logins tried above may add lines of their own.
    std::vector<std::string> lines = audit(before);
    for (const char *want :
         {"WikiAdmin account-create HansMeier -", "WikiAdmin invitation HansMeier -",
          "WikiAdmin group-add ProjektGruppe HansMeier", "HansMeier invitation-used HansMeier -",
          "HansMeier invitation-refused HansMeier invalid", "HansMeier login - -"})
        EXPECT_NE(
            std::find_if(lines.begin(), lines.end(),
                         [&](const std::string &l) { return l.rfind(want, 0) == 0 || l == want; }),
            lines.end())
            << want << "\n"
            << testing::PrintToString(lines);
}

TEST_F(Admin, RefusedCreationsChangeNothing) {
    start_wiki();
    // Compared byte for byte at the end: a refused creation under a taken name must not touch the
    // existing user's properties.
    std::string erna_meta = read_file(pagedir + "/ErnaSchulz.met");
    struct Case {
        // OttoNeu appears in two rows on purpose. Had the row with the unknown group left a page
        // behind, the row with the bad e-mail would be answered with "gibt es schon" instead of
        // its own message.
        const char *what;
        std::vector<std::pair<std::string, std::string>> fields;
        const char *says;
    } cases[] = {
        {"existing user", {{"action", "create"}, {"user", "ErnaSchulz"}}, "gibt es schon"},
        {"existing page", {{"action", "create"}, {"user", "ErnasSeite"}}, "gibt es schon"},
        {"no WikiWord", {{"action", "create"}, {"user", "hans"}}, "WikiWort"},
        {"unknown group",
         {{"action", "create"}, {"user", "OttoNeu"}, {"groups", "KeineGruppe"}},
         "gibt es nicht"},
        {"bad e-mail",
         {{"action", "create"}, {"user", "OttoNeu"}, {"email", "otto"}},
         "ung\xC3\xBCltig"},
    };
    for (const Case &c : cases) {
        HttpResponse r = act(c.fields);
        EXPECT_EQ(r.status, 400) << c.what;
        EXPECT_TRUE(has(r.body, c.says)) << c.what << "\n" << r.body;
        EXPECT_EQ(code_in(r.body), "") << c.what;
    }
    EXPECT_EQ(read_file(pagedir + "/ErnaSchulz.met"), erna_meta);
    EXPECT_FALSE(fs::exists(pagedir + "/OttoNeu.wik"));
    // The old password still works, so the attempt to create the same user again neither reset nor
    // replaced it.
    EXPECT_FALSE(login("ErnaSchulz", "erna-kennwort-7").empty());
    std::vector<std::string> lines = audit();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "WikiAdmin account-create-refused ErnaSchulz exists"),
        lines.end())
        << testing::PrintToString(lines);
}

TEST_F(Admin, ExpiredForgedAndForeignInvitationsAreRefused) {
    write_user("OttoMeier", "Ich bin Otto.", hash_of("otto-kennwort-7"));
    start_wiki();
    std::string code = code_in(act({{"action", "create"}, {"user", "HansMeier"}}).body);
    ASSERT_EQ(code.size(), 32u);
    // A reset hands out a code just as a creation does. This gives the table below a code that is
    // valid, but for another user.
    std::string otto = code_in(act({{"action", "reset"}, {"user", "OttoMeier"}}).body);
    ASSERT_EQ(otto.size(), 32u);
    size_t before = audit_count();

    struct Case {
        std::string what, user, code;
    } cases[] = {
        {"forged", "HansMeier", std::string(32, 'a')},
        {"empty", "HansMeier", ""},
        {"another's", "HansMeier", otto},
        {"for a name without one", "ErnaSchulz", code},
        {"for nobody", "NiemandDa", code},
    };
    for (const Case &c : cases) {
        HttpResponse shown = get("/Invitation/" + c.user + "?code=" + c.code);
        EXPECT_EQ(shown.status, 403) << c.what;
        EXPECT_TRUE(has(shown.body, "ung\xC3\xBCltig")) << c.what << "\n" << shown.body;
        HttpResponse r = choose(c.user, c.code, GOOD_PASSWORD);
        EXPECT_EQ(r.status, 403) << c.what;
        EXPECT_TRUE(r.cookies().empty()) << c.what;
    }
    // Each of the five cases is refused once when the link is opened and once when the password is
    // posted, which makes 2 * 5 = 10 audit lines.
    EXPECT_EQ(audit(before).size(), 2 * std::size(cases));
    EXPECT_TRUE(login("HansMeier", GOOD_PASSWORD).empty());
    EXPECT_TRUE(login("ErnaSchulz", GOOD_PASSWORD).empty());

    // Expired: its expiry set into the past while the wiki is stopped.
    stop();
    // Only the number before the blank is changed, to 1000 seconds after the start of 1970. The
    // hash behind it stays, so the code still matches and the refusal can only come from the
    // expiry, as the message "abgelaufen" confirms.
    std::string meta = read_file(pagedir + "/HansMeier.met");
    meta = std::regex_replace(meta, std::regex("invitation: [0-9]+ "), "invitation: 1000 ");
    write_file(pagedir + "/HansMeier.met", meta);
    ASSERT_TRUE(start()) << stderr_text();
    // Counted again after the restart. The check below expects exactly one line, so the
    // administrator logs in only after it.
    before = audit_count();
    HttpResponse late = choose("HansMeier", code, GOOD_PASSWORD);
    EXPECT_EQ(late.status, 403);
    EXPECT_TRUE(has(late.body, "abgelaufen")) << late.body;
    EXPECT_EQ(audit(before),
              std::vector<std::string>{"HansMeier invitation-refused HansMeier expired"});
    EXPECT_TRUE(login("HansMeier", GOOD_PASSWORD).empty());
    admin = login("WikiAdmin", "geheim");
    EXPECT_TRUE(has(get("/Admin/Users", admin).body, "Einladung abgelaufen"));
}

TEST_F(Admin, ResetEndsThePasswordAndEveryLogin) {
    start_wiki();
    std::string erna = login("ErnaSchulz", "erna-kennwort-7");
    // A second login stands for another browser. The reset has to end both, which it could not do
    // by expiring the cookies of one answer.
    std::string elsewhere = login("ErnaSchulz", "erna-kennwort-7");
    std::string feed = feed_address("ErnaSchulz", erna);
    ASSERT_FALSE(feed.empty());
    ASSERT_TRUE(logged_in(erna));

    HttpResponse r = act({{"action", "reset"}, {"user", "ErnaSchulz"}});
    ASSERT_EQ(r.status, 200) << r.body;
    std::string code = code_in(r.body);
    ASSERT_EQ(code.size(), 32u) << r.body;
    EXPECT_FALSE(logged_in(erna));
    EXPECT_FALSE(logged_in(elsewhere));
    EXPECT_TRUE(login("ErnaSchulz", "erna-kennwort-7").empty());
    EXPECT_TRUE(login("ErnaSchulz", "geheim").empty());
    // The feed address is made from a token that a page without a password does not have, so the
    // reset closes it along with the logins.
    EXPECT_EQ(get(feed).status, 404);
    // Her pages and her home page stay hers.
    EXPECT_TRUE(has(read_file(pagedir + "/ErnaSchulz.met"), "owner: ErnaSchulz\n"));
    EXPECT_EQ(read_file(pagedir + "/ErnasSeite.wik"), "Von Erna.\n");

    ASSERT_EQ(choose("ErnaSchulz", code, "Ernas-Neues-Kennwort").status, 303);
    EXPECT_FALSE(login("ErnaSchulz", "Ernas-Neues-Kennwort").empty());
    std::vector<std::string> lines = audit();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "WikiAdmin password-reset ErnaSchulz -"),
              lines.end())
        << testing::PrintToString(lines);
}

TEST_F(Admin, DisabledUserCannotLogInByAnyWayAndKeepsThePages) {
    start_wiki();
    std::string erna = login("ErnaSchulz", "erna-kennwort-7");
    std::string feed = feed_address("ErnaSchulz", erna);
    ASSERT_FALSE(feed.empty());
    ASSERT_EQ(get(feed).status, 200);
    // Taken after Erna's first login, so that the full list at the end holds only what follows.
    size_t before = audit_count();

    ASSERT_EQ(act({{"action", "disable"}, {"user", "ErnaSchulz"}}).status, 200);
    HttpResponse old = get("/Wiki/StartPage", erna);
    EXPECT_TRUE(has(old.body, "name=\"username\"")) << "the cookie ends at once";
    EXPECT_TRUE(has(old.body, "Ihr Zugang ist gesperrt")) << old.body;
    HttpResponse form = post("/Wiki/StartPage", "username=ErnaSchulz&password=erna-kennwort-7");
    // The refusal may set other cookies; what counts is that none of them is the login cookie.
    EXPECT_TRUE(form.cookies().empty() || !has(form.cookie_header(), "tarnwell-auth="));
    EXPECT_TRUE(has(form.body, "Ihr Zugang ist gesperrt")) << form.body;
    EXPECT_EQ(get(feed).status, 404);
    EXPECT_TRUE(has(get("/Admin/Users", admin).body, "deaktiviert"));
    // Her pages stay.
    EXPECT_TRUE(fs::exists(pagedir + "/ErnaSchulz.wik"));
    EXPECT_EQ(get("/Wiki/ErnasSeite", admin).status, 200);
    EXPECT_TRUE(has(get("/Wiki/ErnasSeite", admin).body, "Von Erna."));

    ASSERT_EQ(act({{"action", "enable"}, {"user", "ErnaSchulz"}}).status, 200);
    // The cookie of before stays ended; a new login works.
    EXPECT_FALSE(logged_in(erna));
    std::string again = login("ErnaSchulz", "erna-kennwort-7");
    EXPECT_TRUE(logged_in(again));
    // The list is exact and in order. Only the form attempt is recorded as login-disabled; the
    // requests with the ended cookie and with the feed address add no line.
    EXPECT_EQ(audit(before), (std::vector<std::string>{"WikiAdmin account-disable ErnaSchulz -",
                                                       "ErnaSchulz login-disabled - -",
                                                       "WikiAdmin account-enable ErnaSchulz -",
                                                       "ErnaSchulz login - -"}));
}

TEST_F(Admin, GroupChangesAreSavesOfTheGroupPage) {
    // Replaces the group page from SetUp before the server reads it. HansMeier shares a line with
    // another member and also occurs inside the longer word HansMeiers, so a removal by line or by
    // plain text search would show.
    write_page("ProjektGruppe",
               "Mitglieder:\nErnaSchulz\nHansMeier OttoMeier\nSiehe HansMeiers Seite.\n",
               "title: Projekt Gruppe\npagetype: grouppage\nowner: WikiAdmin\n");
    write_user("HansMeier", "Ich bin Hans.", hash_of("hans-kennwort-7"));
    start_wiki();
    size_t before = audit_count();
    HttpResponse removed =
        act({{"action", "groupremove"}, {"user", "HansMeier"}, {"group", "ProjektGruppe"}});
    ASSERT_EQ(removed.status, 200) << removed.body;
    // The plain name goes; the longer word that contains it stays.
    EXPECT_EQ(read_file(pagedir + "/ProjektGruppe.wik"),
              "Mitglieder:\nErnaSchulz\n OttoMeier\nSiehe HansMeiers Seite.\n");
    // The second removal finds no such member and is refused before any save, so it adds neither a
    // revision nor an audit line.
    HttpResponse twice =
        act({{"action", "groupremove"}, {"user", "HansMeier"}, {"group", "ProjektGruppe"}});
    EXPECT_EQ(twice.status, 400);
    EXPECT_TRUE(has(twice.body, "kein Mitglied")) << twice.body;

    ASSERT_EQ(
        act({{"action", "groupadd"}, {"user", "HansMeier"}, {"group", "ProjektGruppe"}}).status,
        200);
    EXPECT_EQ(read_file(pagedir + "/ProjektGruppe.wik"),
              "Mitglieder:\nErnaSchulz\n OttoMeier\nSiehe HansMeiers Seite.\nHansMeier\n");
    EXPECT_TRUE(has(get("/Admin/Users", admin).body, "ProjektGruppe</td>"));
    std::string rcs = rcs_text("ProjektGruppe");
    // The removal made revision 1.2 and the addition 1.3; the refused second removal made none.
    EXPECT_TRUE(has(rcs, "head\t1.3;")) << rcs;
    EXPECT_EQ(act({{"action", "groupadd"}, {"user", "HansMeier"}, {"group", "ErnasSeite"}}).status,
              400);
    EXPECT_EQ(audit(before),
              (std::vector<std::string>{"WikiAdmin group-remove ProjektGruppe HansMeier",
                                        "WikiAdmin group-add ProjektGruppe HansMeier"}));
}

TEST_F(Admin, OnlyAdministratorsWithTheFormTokenAct) {
    start_wiki();
    std::string erna = login("ErnaSchulz", "erna-kennwort-7");
    HttpResponse page = get("/Admin/Users", erna);
    EXPECT_EQ(page.status, 403);
    EXPECT_TRUE(has(page.body, "nur f\xC3\xBCr Administratoren")) << page.body;
    // The token is Erna's own and valid for her login, taken from her home page. The 403 therefore
    // comes from her missing rights and not from the token.
    HttpResponse p =
        post("/Admin/Users",
             form_body({{"action", "create"},
                        {"user", "OttoNeu"},
                        {"formtoken", field_of(get("/Wiki/ErnaSchulz", erna).body, "formtoken")}}),
             erna);
    EXPECT_EQ(p.status, 403);
    EXPECT_FALSE(fs::exists(pagedir + "/OttoNeu.wik"));
    // Without a login: the login page.
    EXPECT_TRUE(has(get("/Admin/Users").body, "name=\"username\""));

    // The administrator's own request needs its token.
    for (const std::string &token : {std::string(), std::string(32, '0')}) {
        // Tried with no token and with one of the right length that does not belong to this login.
        // The checks after the loop prove that the account was in fact not disabled.
        HttpResponse r =
            post("/Admin/Users",
                 form_body({{"action", "disable"}, {"user", "ErnaSchulz"}, {"formtoken", token}}),
                 admin);
        EXPECT_EQ(r.status, 403) << token;
    }
    EXPECT_TRUE(logged_in(erna));
    EXPECT_FALSE(has(read_file(pagedir + "/ErnaSchulz.met"), "disabled"));
}

TEST_F(Admin, FirstWikiAdminLoginMustChooseANewPassword) {
    // Without a seeded WikiAdmin the configured initial password applies. The test calls start
    // itself because start_wiki would log in with the seeded password.
    seed_wikiadmin = false;
    config["General"]["initialpassword"] = "Anfangs-Kennwort-1";
    ASSERT_TRUE(start()) << stderr_text();
    std::string cookies = login("WikiAdmin", "Anfangs-Kennwort-1");
    ASSERT_TRUE(has(cookies, "tarnwell-auth=")) << cookies;
    // Every page of that login asks for the new password, and nothing else happens.
    for (const char *path :
         {"/Wiki/StartPage", "/Admin/Users", "/Edit/StartPage", "/Wiki/WikiAdmin"}) {
        HttpResponse r = get(path, cookies);
        EXPECT_TRUE(has(r.body, "name=\"mustchange\"")) << path << "\n" << r.body;
    }
    HttpResponse saved = save(cookies, {{"page", "NeueSeite"}, {"text", "Text"}});
    EXPECT_TRUE(has(saved.body, "name=\"mustchange\""));
    EXPECT_FALSE(fs::exists(pagedir + "/NeueSeite.wik"));

    // Taken before the change and used for all attempts: the refusals leave login and stored hash
    // as they are, so the token stays valid until the change succeeds.
    std::string token = field_of(get("/Wiki/StartPage", cookies).body, "formtoken");
    auto change = [&](const std::string &pw, const std::string &tok) {
        return post(
            "/Wiki/StartPage",
            form_body(
                {{"formtoken", tok}, {"mustchange", "1"}, {"password", pw}, {"password2", pw}}),
            cookies);
    };
    struct Bad {
        // Apart from "kurz" every password is long enough to reach its own rule: "Wiki Admin" and
        // "qwertyuiop" have exactly 10 characters.
        const char *pw, *says;
    } bad[] = {{"kurz", "zu kurz"},
               {"Anfangs-Kennwort-1", "anderes als das Anfangspasswort"},
               {"Wiki Admin", "nicht Ihr Benutzername"},
               {"qwertyuiop", "zu verbreitet"}};
    for (const Bad &b : bad) {
        HttpResponse r = change(b.pw, token);
        EXPECT_TRUE(has(r.body, b.says)) << b.pw << "\n" << r.body;
        EXPECT_TRUE(has(r.body, "name=\"mustchange\"")) << b.pw;
    }
    // The password is the one accepted just below, so only the missing token can be the cause. The
    // stored mark must survive the refusal, or the next request would let the user pass with the
    // initial password.
    EXPECT_TRUE(has(change("Admin-Kennwort-42", "").body, "ung\xC3\xBCltig"));
    EXPECT_TRUE(has(read_file(pagedir + "/WikiAdmin.met"), "\nmustchange: yes\n"));

    HttpResponse done = change("Admin-Kennwort-42", token);
    ASSERT_EQ(done.status, 303) << done.raw;
    std::string renewed = done.cookie_header();
    ASSERT_TRUE(has(renewed, "tarnwell-auth="));
    HttpResponse start_page = get("/Wiki/StartPage", renewed);
    EXPECT_FALSE(has(start_page.body, "name=\"mustchange\"")) << start_page.body;
    EXPECT_FALSE(has(read_file(pagedir + "/WikiAdmin.met"), "mustchange"));
    // The initial password served its one login.
    EXPECT_TRUE(login("WikiAdmin", "Anfangs-Kennwort-1").empty());
    std::string again = login("WikiAdmin", "Admin-Kennwort-42");
    EXPECT_EQ(get("/Admin/Users", again).status, 200);
    // A restart does not hand the initial password out again.
    stop();
    // The configuration still holds the initial password here, so the start must find the account
    // already set up and leave its password alone.
    ASSERT_TRUE(start()) << stderr_text();
    EXPECT_TRUE(login("WikiAdmin", "Anfangs-Kennwort-1").empty());
    EXPECT_FALSE(login("WikiAdmin", "Admin-Kennwort-42").empty());
    std::vector<std::string> lines = audit();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "WikiAdmin password-change WikiAdmin -"),
              lines.end())
        << testing::PrintToString(lines);
}

} // namespace

namespace {

// The organisation's proxy signs a disabled user in no more than the form
// does; a signed-in user's last login is written once an hour, not per
// request.
TEST_F(Admin, ProxySignInRefusesADisabledUserAndRecordsTheLoginHourly) {
    config["General"]["address"] = "127.0.0.1";
    config["General"]["proxyuserheader"] = "X-Remote-User";
    config["General"]["proxytrusted"] = "127.0.0.1";
    start_wiki();
    // Sends no cookies, so the header is the only thing that can log this request in.
    auto signed_in = [&] {
        return request("GET /Wiki/StartPage HTTP/1.0\r\nX-Remote-User: ErnaSchulz\r\n\r\n");
    };
    HttpResponse first = signed_in();
    ASSERT_EQ(first.status, 200) << first.raw;
    ASSERT_FALSE(has(first.body, "name=\"username\""));
    std::string meta = pagedir + "/ErnaSchulz.met";
    ASSERT_TRUE(has(read_file(meta), "\nlastlogin: "));
    // The first request has just written the last login. An unchanged file time after the second
    // shows that nothing was stored again, which holds while both fall within the same hour.
    auto written = fs::last_write_time(meta);
    ASSERT_EQ(signed_in().status, 200);
    EXPECT_EQ(fs::last_write_time(meta), written) << "not rewritten within the hour";

    ASSERT_EQ(act({{"action", "disable"}, {"user", "ErnaSchulz"}}).status, 200);
    HttpResponse refused = signed_in();
    EXPECT_EQ(refused.status, 403);
    EXPECT_TRUE(has(refused.body, "Ihr Zugang ist gesperrt")) << refused.body;
    ASSERT_EQ(act({{"action", "enable"}, {"user", "ErnaSchulz"}}).status, 200);
    // Nothing has to be renewed here: each request is signed in by its header, so the user is back
    // as soon as the account is enabled, unlike a login by cookie.
    EXPECT_EQ(signed_in().status, 200);
}

} // namespace
