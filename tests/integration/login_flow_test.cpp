// The login through the real binary: the login page carries the address that
// was asked for, a successful login answers See Other to it, and nothing but
// a local path is ever sent back as a Location. A new password must be long,
// not the name and not a common one, and a change needs the old password.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace {

class LoginFlow : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        write_user("HansMeier", "Ich bin Hans.", hash_of("geheim"));
        write_page("SomePage", "Alter Text.", "title: Some Page\nowner: HansMeier\n");
    }
    HttpResponse form_login(const std::string &password, const std::string &returnto) {
        return post(
            "/Wiki/StartPage",
            form_body({{"username", "HansMeier"}, {"password", password}, {"returnto", returnto}}));
    }
    static std::string hidden(const std::string &value) {
        return "<input type=\"hidden\" name=\"returnto\" value=\"" + value + "\">";
    }
};

// A deep link asked for without a login comes back after it, query and
// all; the login's own answer is the See Other alone, so reloading what
// follows is a GET that sends no password.
TEST_F(LoginFlow, DeepLinkSurvivesTheLoginAndTheAnswerIsSeeOther) {
    ASSERT_TRUE(start()) << stderr_text();
    HttpResponse asked = get("/Edit/SomePage?a=1&b=%C3%A4");
    EXPECT_TRUE(has(asked.body, "name=\"login\""));
    EXPECT_TRUE(has(asked.body, hidden("/Edit/SomePage?a=1&amp;b=%C3%A4"))) << asked.body;

    HttpResponse in = form_login("geheim", "/Edit/SomePage?a=1&b=%C3%A4");
    EXPECT_EQ(in.statusLine, "HTTP/1.0 303 See Other");
    EXPECT_EQ(in.header("Location"), "/Edit/SomePage?a=1&b=%C3%A4");
    EXPECT_FALSE(has(in.body, "Alter Text.")) << in.body;
    std::string cookies = in.cookie_header();
    ASSERT_TRUE(has(cookies, "tarnwell-auth=")) << in.head;

    HttpResponse there = get(in.header("Location"), cookies);
    EXPECT_EQ(there.status, 200);
    EXPECT_TRUE(has(there.body, "Alter Text.")) << there.body;

    // A login posted without the field (an old form) returns to the
    // address it was posted to.
    HttpResponse bare = post("/Wiki/SomePage", "username=HansMeier&password=geheim");
    EXPECT_EQ(bare.status, 303);
    EXPECT_EQ(bare.header("Location"), "/Wiki/SomePage");
}

// Only a path of this wiki is a return address: anything that a browser
// would take to another site, or that could split the header, gives the
// start page, after a good login and in the form shown again after a bad one.
TEST_F(LoginFlow, ForeignOrBrokenReturnAddressesGiveTheStartPage) {
    ASSERT_TRUE(start()) << stderr_text();
    const std::vector<std::string> bad = {"//evil.example/x",
                                          "/\\evil.example",
                                          "http://evil.example/",
                                          "https:evil.example",
                                          "javascript:alert(1)",
                                          "Wiki/SomePage",
                                          "",
                                          " /Wiki/SomePage",
                                          "/Wiki/SomePage\r\nSet-Cookie: x=1",
                                          "/Wiki/Some\nPage",
                                          "/Wiki/Some\tPage",
                                          "/Wiki/Some\x7fPage",
                                          "/Wiki/Some\\Page",
                                          "/Wiki/Some Page",
                                          "/Wiki/S\xe4ite",
                                          "/" + std::string(1100, 'a')};
    for (const std::string &target : bad) {
        HttpResponse in = form_login("geheim", target);
        EXPECT_EQ(in.status, 303) << target;
        EXPECT_EQ(in.header("Location"), "/Wiki/StartPage") << target;
        EXPECT_FALSE(has(in.head, "x=1")) << target;

        HttpResponse failed = form_login("falsch", target);
        EXPECT_EQ(failed.status, 200) << target;
        EXPECT_TRUE(has(failed.body, hidden("/Wiki/StartPage"))) << target;
        EXPECT_TRUE(failed.cookies().empty()) << target;
    }
    // A GET's address is offered as the server read it, its slashes joined.
    EXPECT_TRUE(has(get("//Wiki//SomePage?//y").body, hidden("/Wiki/SomePage?//y")));
}

// A wrong password shows the form again with its message and keeps the
// address; the next, right one still gets there.
TEST_F(LoginFlow, FailedLoginKeepsTheReturnAddress) {
    ASSERT_TRUE(start()) << stderr_text();
    HttpResponse failed = form_login("falsch", "/Info/SomePage");
    EXPECT_EQ(failed.status, 200);
    EXPECT_TRUE(has(failed.body, "<p class=\"failed\">Anmeldung fehlgeschlagen")) << failed.body;
    EXPECT_TRUE(has(failed.body, hidden("/Info/SomePage"))) << failed.body;
    EXPECT_TRUE(failed.cookies().empty());
    EXPECT_EQ(form_login("geheim", "/Info/SomePage").header("Location"), "/Info/SomePage");
}

// Behind a proxy the Location names the public address, as HTTP/1.0 wants
// it absolute; a request that already carries a login is no login by form,
// whatever fields it has.
TEST_F(LoginFlow, PublicAddressAndLoggedInFormsWithAUserName) {
    config["General"]["baseurl"] = "https://wiki.example.org";
    ASSERT_TRUE(start()) << stderr_text();
    HttpResponse in = form_login("geheim", "/Wiki/SomePage");
    EXPECT_EQ(in.header("Location"), "https://wiki.example.org/Wiki/SomePage");

    std::string admin = login("WikiAdmin", "geheim");
    ASSERT_FALSE(admin.empty());
    HttpResponse page = post("/Wiki/SomePage", "username=HansMeier&password=geheim", admin);
    EXPECT_EQ(page.status, 200) << page.head;
    EXPECT_TRUE(has(page.body, "Alter Text.")) << page.body;
}

class PasswordChange : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        write_user("HansMeier", "Ich bin Hans.", hash_of("geheim"));
    }
    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "geheim");
        ASSERT_FALSE(hans.empty());
    }
    HttpResponse change(const char *old_password, const std::string &password) {
        std::vector<std::pair<std::string, std::string>> fields = {{"page", "HansMeier"},
                                                                   {"text", "Ich bin Hans."},
                                                                   {"seqno", "99"},
                                                                   {"password", password},
                                                                   {"password2", password}};
        if (old_password) fields.push_back({"oldpassword", old_password});
        return save(hans, fields);
    }
    std::string hans;
};

// Each refusal names its reason, keeps the old password and every login,
// and still saves the text.
TEST_F(PasswordChange, WeakNewOrWrongOldPasswordsAreRefused) {
    begin();
    EXPECT_TRUE(has(get("/Edit/HansMeier", hans).body,
                    "<label><b>Altes Passwort:</b> <input type=\"password\" size=\"15\" "
                    "name=\"oldpassword\" value=\"\"></label>\n"));
    const std::string kept = "Ihr Passwort bleibt, wie es war. Die Seite wurde gespeichert.";
    const struct {
        const char *old_password;
        std::string password;
        std::string says; // UTF-8
    } cases[] = {
        {"geheim", "kurz12345", "zu kurz: Es braucht mindestens 10 Zeichen."},
        {"geheim", "hans meier", "darf nicht Ihr Benutzername sein."},
        {"geheim", "Reiem Snah", "darf nicht Ihr Benutzername sein."},
        {"geheim", "Passwort123", "zu verbreitet und leicht zu erraten"},
        {"geheim", "QWERTZUIOP", "zu verbreitet"},
        {"geheim", "Thomas1985", "zu verbreitet"},
        {"geheim", "1234567890", "zu verbreitet"},
        {"falsch", "Wanderschuh-im-Regen", "Das alte Passwort ist falsch."},
        {"", "Wanderschuh-im-Regen", "Bitte geben Sie zur \xC3\x84nderung Ihr altes Passwort an."},
        {nullptr, "Wanderschuh-im-Regen", "altes Passwort an."},
    };
    for (const auto &c : cases) {
        HttpResponse r = change(c.old_password, c.password);
        EXPECT_EQ(r.status, 200) << c.password;
        EXPECT_TRUE(has(r.body, "Ihr Passwort wurde nicht ge\xC3\xA4ndert: ")) << c.password;
        EXPECT_TRUE(has(r.body, c.says)) << c.password << "\n" << r.body;
        EXPECT_TRUE(has(r.body, kept)) << c.password;
        EXPECT_TRUE(r.cookies().empty()) << c.password;
        EXPECT_FALSE(has(get("/Wiki/StartPage", hans).body, "name=\"login\"")) << c.password;
    }
    EXPECT_TRUE(login("HansMeier", "Wanderschuh-im-Regen").empty());
    EXPECT_FALSE(login("HansMeier", "geheim").empty());
}

// A good change is stored with the named hash method; the old short
// password logged in until then.
TEST_F(PasswordChange, GoodChangeIsHashedWithYescrypt) {
    begin();
    HttpResponse r = change("geheim", "Wanderschuh-im-Regen");
    EXPECT_TRUE(has(r.body, "Ihr Passwort wurde ge\xC3\xA4ndert.")) << r.body;
    EXPECT_TRUE(has(read_file(pagedir + "/HansMeier.met"), "$y$j9T$"));
    EXPECT_FALSE(login("HansMeier", "Wanderschuh-im-Regen").empty());
    EXPECT_TRUE(login("HansMeier", "geheim").empty());
}

// Guessing the old password counts against the login's failure limit: once
// it refuses, the login form and the change are refused alike.
TEST_F(PasswordChange, WrongOldPasswordsCountAsFailedLogins) {
    begin();
    // Five are free, as at the login form; the refusals that follow take
    // no hashing, so they come well within the first delay.
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(has(change("falsch", "Wanderschuh-im-Regen").body, "alte Passwort ist falsch"));
    EXPECT_EQ(post("/Wiki/StartPage", "username=HansMeier&password=geheim").status, 429);
    HttpResponse r = change("geheim", "Wanderschuh-im-Regen");
    EXPECT_TRUE(has(r.body, "Zu viele fehlgeschlagene Anmeldungen.")) << r.body;
    EXPECT_TRUE(r.cookies().empty());
    EXPECT_TRUE(has(error_log(), "Login failed for user HansMeier"));
}

} // namespace
