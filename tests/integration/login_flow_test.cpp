// The login through the real binary: the login page carries the address that
// was asked for, a successful login answers See Other to it, and nothing but
// a local path is ever sent back as a Location.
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

} // namespace
