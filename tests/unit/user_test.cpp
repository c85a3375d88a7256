// Users and login: name normalisation, form and cookie login, passwords,
// administrators, the reset, the cookie secret and the login page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <crypt.h>

#include "store_env.h"
#include "users/html.h"

namespace {

// Each test starts with two pages: HansMeier with the password "hans" and StartPage without one. A
// test builds a request with request(), lets user_is_authenticated() judge it, and reads the
// cookies set in the answer through headers(). token() computes the cookie value that a valid
// login should have.
class UserTest : public StoreEnv {
  public:
    void SetUp() override {
        StoreEnv::SetUp();
        // The failure counts do not belong to the fixture; without this, failed logins of one test
        // could get the same name refused in the next.
        user_forget_failures();
        load();
        as(nullptr);
        // HansMeier's own home page with the password "hans".
        var_set(server->variables, "tarnwell-user", "HansMeier");
        // The page is created without a password and gets one in the second edit, with Hans as the
        // logged-in user for both.
        ASSERT_TRUE(page_edit("HansMeier", "", "Hans", "", "HansMeier", "", "", "", "Homepage", 0,
                              false, false));
        ASSERT_TRUE(page_edit("HansMeier", "", "Hans", "", "HansMeier", "", "hans", "", "", 1,
                              false, false));
        ASSERT_TRUE(
            page_edit("StartPage", "", "Start", "", "HansMeier", "", "", "", "", 0, false, false));
        // Drops the request that carried Hans's name, so a test begins with nobody logged in.
        as(nullptr);
    }
    // A fresh POST request carrying these variables (name, value pairs): the
    // login cookies as cookies, the rest as fields of the body.
    void request(std::initializer_list<std::pair<const char *, const char *>> vars,
                 int fields = VAR_BODY) {
        // as() replaces the whole request, so the method and the variables have to be set after
        // it, and nothing of an earlier request() remains.
        as(nullptr);
        server->request.method = HTTP_POST;
        for (auto &[n, v] : vars)
            var_set_from(server->variables, n, v,
                         std::string(n).rfind("tarnwell-", 0) == 0 ? VAR_COOKIE : fields);
    }
    // Read from the response record itself, so the answer need not be sent or taken first.
    std::string headers() { return cap->srv()->response.headers; }
    std::string token(const char *user) {
        // The page is looked up at each call, so the token follows the current password hash and
        // generation. The user must have a password: after a reset there is none to dereference,
        // which is why tests take the old token beforehand.
        Page *p = find(user);
        return user_auth_token(user, p->password->c_str(), p->generation);
    }
};

// Blanks and tabs vanish and the letter after them becomes a capital, as does the first one. Other
// letters keep their case, so "ANNA maria" becomes "ANNAMaria" and not "AnnaMaria". The string is
// changed in place, and an empty one stays empty.
TEST_F(UserTest, NameNormalisation) {
    struct Case {
        const char *in, *out;
    } cases[] = {{"hans meier", "HansMeier"},
                 {"   otto", "Otto"},
                 {"ANNA maria", "ANNAMaria"},
                 {"erna\tschulz ", "ErnaSchulz"},
                 {"", ""}};
    for (const Case &c : cases) {
        std::string s = c.in;
        user_to_wikiword(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST_F(UserTest, FormLoginSetsCookiesForTheNormalisedName) {
    request({{"username", "hans meier"}, {"password", "hans"}});
    ASSERT_TRUE(user_is_authenticated(cap->answer()));
    EXPECT_STREQ(user_get_logname(cap->answer()), "HansMeier");
    EXPECT_NE(headers().find("Set-Cookie: tarnwell-user=HansMeier;"), std::string::npos);
    // The token is computed for the page name, so this also shows that the login used the
    // normalised name and not the typed "hans meier".
    std::string auth = "Set-Cookie: tarnwell-auth=" + token("HansMeier") + ";";
    EXPECT_NE(headers().find(auth), std::string::npos);
    // The cookie carries no part of the stored hash.
    EXPECT_EQ(headers().find(*find("HansMeier")->password), std::string::npos);
    EXPECT_EQ(token("HansMeier").size(), 64u);
}

TEST_F(UserTest, CookieLoginSendsNothing) {
    std::string t = token("HansMeier");
    // With a valid cookie pair there is nothing to renew, so the answer must not set the cookies
    // again.
    request({{"tarnwell-user", "HansMeier"}, {"tarnwell-auth", t.c_str()}});
    EXPECT_TRUE(user_is_authenticated(cap->answer()));
    EXPECT_EQ(headers().find("Set-Cookie"), std::string::npos);
    EXPECT_STREQ(user_get_logname(cap->answer()), "HansMeier");
}

TEST_F(UserTest, RefusedLogins) {
    // The table below holds bare pointers into these three strings, so they have to live until the
    // loop is done.
    std::string hash = *find("HansMeier")->password;
    std::string t = token("HansMeier");
    // 63 of the 64 characters, all of them right: a comparison that stopped at the end of the
    // shorter string would let this in.
    std::string cut = t.substr(0, 63);
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, const char *>> vars;
    } cases[] = {
        {"nothing", {}},
        {"wrong password", {{"username", "HansMeier"}, {"password", "falsch"}}},
        {"no password", {{"username", "HansMeier"}}},
        {"unknown user", {{"username", "Niemand Da"}, {"password", "hans"}}},
        {"page without password", {{"username", "StartPage"}, {"password", ""}}},
        {"stored hash as cookie",
         {{"tarnwell-user", "HansMeier"}, {"tarnwell-auth", hash.c_str()}}},
        {"token of another user", {{"tarnwell-user", "WikiAdmin"}, {"tarnwell-auth", t.c_str()}}},
        {"cut token", {{"tarnwell-user", "HansMeier"}, {"tarnwell-auth", cut.c_str()}}},
    };
    for (const Case &c : cases) {
        as(nullptr);
        server->request.method = HTTP_POST;
        // Sorts names into cookies and body fields as request() does; that one takes an
        // initializer list and cannot be given the vectors of the table.
        for (auto &[n, v] : c.vars)
            var_set_from(server->variables, n, v,
                         std::string(n).rfind("tarnwell-", 0) == 0 ? VAR_COOKIE : VAR_BODY);
        EXPECT_FALSE(user_is_authenticated(cap->answer())) << c.what;
        EXPECT_EQ(headers().find("Set-Cookie"), std::string::npos) << c.what;
    }
}

TEST_F(UserTest, StaleCookieStillAllowsFormLogin) {
    // Taken before the change, because token() would afterwards compute the value for the new
    // hash.
    std::string old = token("HansMeier");
    user_set_password(find("HansMeier"), "neu");
    request({{"tarnwell-user", "HansMeier"}, {"tarnwell-auth", old.c_str()}});
    EXPECT_FALSE(user_is_authenticated(cap->answer())); // the change ended the old login
    // The outdated cookies come along with a correct form, as a browser would send them. They must
    // not decide the matter before the form is looked at.
    request({{"tarnwell-user", "HansMeier"},
             {"tarnwell-auth", old.c_str()},
             {"username", "HansMeier"},
             {"password", "neu"}});
    EXPECT_TRUE(user_is_authenticated(cap->answer()));
}

TEST_F(UserTest, TraditionalHashesStillWork) {
    Page *p = find("HansMeier");
    // The two characters "qu" are the salt of the traditional scheme. Where crypt does not support
    // it, the result is null or starts with an asterisk, and the test is skipped.
    const char *des = crypt("alt", "qu");
    if (!des || *des == '*') GTEST_SKIP() << "crypt(3) here has no traditional DES";
    p->password = des;
    request({{"username", "HansMeier"}, {"password", "alt"}});
    EXPECT_TRUE(user_is_authenticated(cap->answer()));
    // Traditional DES looks at the first eight characters only; both passwords are shorter, so the
    // extra digit must make a difference.
    request({{"username", "HansMeier"}, {"password", "alt2"}});
    EXPECT_FALSE(user_is_authenticated(cap->answer()));
}

// Flooding the failure table with more other names than it holds (from many
// addresses, so no address is refused) cleared it, and with it a name that
// was refused. The least troubled entries go first: a name being refused
// stays refused, and one with a few failures keeps them.
TEST_F(UserTest, FloodedFailureTableKeepsItsRefusals) {
    // Counts a failure directly, without a login attempt, for any name and address.
    auto fail = [&](const std::string &name, const std::string &ip) {
        cap->srv()->client_ip = ip;
        user_count_failed_login(cap->answer(), name.c_str());
    };
    // True only if the login was turned away with status 429; a wrong password alone does not
    // count. The address is set after request(), which starts a new record. It is one that fail()
    // does not use here, so the refusal must come from the name.
    auto refused = [&](const char *name, const char *password) {
        request({{"username", name}, {"password", password}});
        cap->srv()->client_ip = "10.9.9.9";
        bool in = user_is_authenticated(cap->answer());
        return !in && cap->srv()->response.response.rfind("429", 0) == 0;
    };
    // Five failures bring HansMeier to the limit, while four leave ErnaSchulz one short of it.
    for (int i = 0; i < 5; i++)
        fail("HansMeier", "10.0.0.1");
    for (int i = 0; i < 4; i++)
        fail("ErnaSchulz", "10.0.0.2");
    // Each of the 4100 names fails once and from an address of its own, so these are less troubled
    // than the two names above.
    for (int i = 0; i < 4100; i++)
        fail("Niemand" + std::to_string(i),
             "10.1." + std::to_string(i / 16) + "." + std::to_string(i % 16));
    EXPECT_TRUE(refused("HansMeier", "hans")); // not even the right password is checked
    // The fifth failure leads to a refusal only if the four from before the flood are still
    // counted; from an emptied table this would be her first.
    fail("ErnaSchulz", "10.0.0.2");
    EXPECT_TRUE(refused("ErnaSchulz", "egal"));
}

TEST_F(UserTest, NewHashesAreSalted) {
    Page *a = find("HansMeier");
    Page *b = pagelist_insert_page("OttoMeier", 0);
    user_set_password(a, "gleich");
    user_set_password(b, "gleich");
    EXPECT_NE(*a->password, *b->password);
    // The stored string begins with its own salt and settings, so crypt with it as the second
    // argument must give the same string again.
    EXPECT_EQ(*a->password, crypt("gleich", a->password->c_str()));
}

TEST_F(UserTest, AdministratorsFromTheConfiguration) {
    // The key is an arbitrary word: what makes HansMeier an administrator is the value in this
    // section.
    cfg_add_str(w->cfg, "Administration", "irgendwas", "HansMeier");
    struct Case {
        const char *user;
        bool admin;
    } cases[] = {{"WikiAdmin", true},
                 {"HansMeier", true},
                 {"wikiadmin", false},
                 {"OttoMeier", false},
                 {nullptr, false}};
    for (const Case &c : cases) {
        as(c.user);
        EXPECT_EQ(user_is_admin(cap->answer()), c.admin) << (c.user ? c.user : "(nobody)");
    }
}

TEST_F(UserTest, PasswordResetMakesAnInvitation) {
    std::string old = token("HansMeier");
    // The name goes in as typed and comes back normalised; code receives the invitation.
    std::string name = "hans meier", code;
    as("HansMeier"); // no administrator
    EXPECT_FALSE(user_reset_password(cap->answer(), name, code));
    // The refused attempt left the password as it was, since the token depends on its hash.
    EXPECT_EQ(token("HansMeier"), old);

    // No initial password is needed: nobody gets a shared one.
    cfg_replace_str(w->cfg, "General", "initialpassword", "");
    as("WikiAdmin");
    // There is no page of that name, so even an administrator gets no invitation for it.
    name = "niemand";
    EXPECT_FALSE(user_reset_password(cap->answer(), name, code));
    name = "hans meier";
    ASSERT_TRUE(user_reset_password(cap->answer(), name, code));
    EXPECT_EQ(name, "HansMeier");
    EXPECT_EQ(code.size(), 32u);
    const Page *hans = find("HansMeier");
    EXPECT_FALSE(user_has_password(hans));
    EXPECT_TRUE(user_invitation_valid(hans, code.c_str()));
    // A wrong code of the right length, so the refusal does not come from the length alone.
    EXPECT_FALSE(user_invitation_valid(hans, std::string(32, '0').c_str()));
    // Only a hash of the code is kept.
    EXPECT_EQ(read("HansMeier.met").find(code), std::string::npos);
    EXPECT_NE(read("HansMeier.met").find("invitation: "), std::string::npos);

    // The old cookie and the old password end at once.
    request({{"tarnwell-user", "HansMeier"}, {"tarnwell-auth", old.c_str()}});
    EXPECT_FALSE(user_is_authenticated(cap->answer()));
    request({{"username", "HansMeier"}, {"password", "hans"}});
    EXPECT_FALSE(user_is_authenticated(cap->answer()));
}

TEST_F(UserTest, LogoffExpiresBothCookies) {
    user_logoff(cap->answer());
    size_t u = headers().find("Set-Cookie: tarnwell-user=expired;");
    size_t a = headers().find("Set-Cookie: tarnwell-auth=expired;");
    ASSERT_NE(u, std::string::npos);
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(u, a);
}

TEST_F(UserTest, SecretSurvivesARestart) {
    struct stat st {};
    ASSERT_EQ(stat((dir + "/.tarnwell-secret").c_str(), &st), 0);
    // The mask leaves out the file type bits; only the owner may read or write the secret.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string before = token("HansMeier");
    // Dropping the pages and loading them again plays the restart. An equal token means that the
    // secret, the password hash and the generation all came back as they were; with a new secret
    // every login cookie would end here.
    pagelist_exit();
    load();
    EXPECT_EQ(token("HansMeier"), before);
    EXPECT_FALSE(user_remove_userid("HansMeier"));
}

TEST_F(UserTest, LoginPageBytes) {
    // Compared byte by byte, so any change to the markup has to be repeated here. The input names
    // username and password are the fields that the form login reads, as the requests above send
    // them.
    html_login_page(cap->answer());
    EXPECT_EQ(cap->body(),
              "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
              "<html lang=\"de\">\n"
              "  <head>\n"
              "    <link rel=\"stylesheet\" type=\"text/css\" href=\"/Files/twlogin.css\">\n"
              "    <link rel=\"icon\" href=\"/Files/tarnwell.ico\" type=\"image/ico\">\n"
              "    <link rel=\"shortcut icon\" href=\"/Files/tarnwell.ico\">\n"
              "    <meta http-equiv=\"content-type\" content=\"text/html;charset=UTF-8\">\n"
              "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
              "    <meta http-equiv=\"cache-control\" content=\"no-store\" >\n"
              "    <meta http-equiv=\"pragma\" content=\"no-cache\" >\n"
              "    <meta http-equiv=\"expires\" content=\"0\" >\n"
              "    <meta name=\"robots\" content=\"noindex\">\n"
              "    <meta name=\"generator\" content=\"TarnWell\">\n"
              "    <title>Login</title>\n"
              "  </head>\n\n\n"
              "  <body>\n"
              "    <div class=\"login\">\n"
              "      <form method=\"post\" accept-charset=\"UTF-8\" action=\"/Wiki/StartPage\" "
              "name=\"login\">\n"
              "        <input type=\"hidden\" name=\"returnto\" value=\"/Wiki/StartPage\">\n"
              "        TarnWell - Bitte melden Sie sich an!\n"
              "        <table>\n"
              "          <tr>\n"
              "            <td><label for=\"username\">Username:</label></td>\n"
              "            <td><input id=\"username\" name=\"username\" type=\"text\" size=\"40\" "
              "maxlength=\"40\" autofocus></td>\n"
              "          </tr>\n"
              "          <tr>\n"
              "            <td><label for=\"password\">Password:</label></td>\n"
              "            <td><input id=\"password\" name=\"password\" type=\"password\" "
              "size=\"40\" "
              "maxlength=\"40\"></td>\n"
              "          </tr>\n"
              "        </table>\n"
              "        <input type=\"submit\" class=\"button\" value=\" Login \">\n"
              "        <input type=\"reset\" class=\"button\" value=\" Clear \">\n"
              "      </form>\n"
              "    </div>\n"
              "  </body>\n"
              "</html>\n");
}

} // namespace
