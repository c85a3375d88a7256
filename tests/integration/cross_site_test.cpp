// Requests another site makes a browser send, through the real binary:
// every state-changing form needs the login's form token and an Origin (or
// Referer) of the wiki itself, the login form the origin, a logoff is
// posted, and every answer carries the content policy.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string REFUSED = "Sie kam nicht von einem Formular dieses Wikis";
const std::string POLICY = "default-src 'none'; script-src 'self'; style-src 'self'; img-src "
                           "'self' data:; connect-src 'self'; form-action 'self'; base-uri "
                           "'none'; frame-ancestors 'none'";
const std::string BOUNDARY = "----CrossSiteBoundary";

bool have_rcs() {
    return !program_path("ci").empty() && !program_path("rlog").empty();
}

class CrossSite : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        write_user("HansMeier", "Ich bin Hans.", hash_of("hanspw"));
        write_user("ErnaSchulz", "Ich bin Erna.", hash_of("ernapw"));
        write_page("SomePage", "Alter Text.", "title: Some Page\nowner: HansMeier\n");
        write_page("AltSeite", "Wird umbenannt.", "title: Alt Seite\nowner: HansMeier\n");
        write_page("WegSeite", "Wird geloescht.", "title: Weg Seite\nowner: HansMeier\n");
    }

    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "hanspw");
        admin = login("WikiAdmin", "geheim");
        ASSERT_FALSE(hans.empty());
        ASSERT_FALSE(admin.empty());
    }

    std::string own() const { return "http://127.0.0.1:" + std::to_string(port); }

    // A form posted as a browser posts it: Host, the cookies, the body
    // (multipart when parts are given) and the extra header lines.
    HttpResponse send(const std::string &path, const std::string &body, const std::string &cookies,
                      const std::string &extra = "", bool multipart = false) {
        std::string raw = "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\n" + extra;
        raw += multipart ? "Content-Type: multipart/form-data; boundary=" + BOUNDARY + "\r\n"
                         : "Content-Type: application/x-www-form-urlencoded\r\n";
        raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        if (!cookies.empty()) raw += "Cookie: " + cookies + "\r\n";
        return request(raw + "\r\n" + body);
    }

    // Every file under the page directory with its content.
    std::map<std::string, std::string> disk() const {
        std::map<std::string, std::string> files;
        for (const auto &e : fs::recursive_directory_iterator(pagedir))
            if (e.is_regular_file())
                files[fs::relative(e.path(), pagedir).string()] = read_file(e.path().string());
        return files;
    }

    std::string hans, admin;
};

std::string multipart_body(const std::string &token, const std::string &filename,
                           const std::string &data) {
    std::string body;
    if (!token.empty())
        body += "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"formtoken\"\r\n\r\n" +
                token + "\r\n";
    return body + "--" + BOUNDARY +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
           "\"\r\nContent-Type: text/plain\r\n\r\n" + data + "\r\n--" + BOUNDARY + "--\r\n";
}

// Each state-changing URL, refused three ways and changing nothing, then
// taken from the wiki's own page. In table order: the later rows build on
// what the earlier ones did (the upload is deleted, the save made the
// revisions to restore, the logoff ends the login).
TEST_F(CrossSite, EveryStateChangingUrlNeedsTheTokenAndTheOwnOrigin) {
    begin();
    // A deleted page for the restore.
    ASSERT_EQ(save(hans, {{"page", "WegSeite"}, {"seqno", "99"}}).status, 200);
    ASSERT_FALSE(fs::exists(pagedir + "/WegSeite.wik"));
    // The built-in editor page is made at its first showing, whoever asks.
    ASSERT_EQ(get("/Wiki/NochNichtDa", hans).status, 200);
    struct Row {
        std::string path, fields; // urlencoded, without the token
        bool admin = false;
        bool multipart = false; // fields is then the file's content
        bool rcs = false;       // needs the RCS programs
    };
    const std::vector<Row> rows = {
        {"/Save/Result", "page=SomePage&text=Neuer+Text&seqno=99"},
        {"/Settings/HansMeier", "settings=1"},
        {"/Settings/HansMeier", "renewfeed=1"},
        {"/Upload/SomePage", "Inhalt der Datei", false, true},
        {"/DeleteAttachment/SomePage", "name=notiz.txt"},
        {"/Rename/AltSeite", "newname=NeuSeite"},
        {"/Restore/WegSeite", ""},
        {"/RestoreRevision/SomePage", "rev=1.1&seqno=99", false, false, true},
        {"/Admin/Users", "action=create&user=NeuerNutzer&fullname=Neuer+Nutzer", true},
        {"/Admin/Users", "action=disable&user=ErnaSchulz", true},
        {"/Admin/Users", "action=enable&user=ErnaSchulz", true},
        {"/Password/Result", "pwreset=ErnaSchulz", true},
        {"/Wiki/StartPage", "logoff=yes"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path + " " + row.fields);
        if (row.rcs && !have_rcs()) continue;
        const std::string &cookies = row.admin ? admin : hans;
        std::string token = form_token(cookies);
        ASSERT_EQ(token.size(), 32u);
        auto body = [&](const std::string &t) {
            if (row.multipart) return multipart_body(t, "notiz.txt", row.fields);
            std::string b = row.fields;
            if (!t.empty()) b += (b.empty() ? "" : "&") + std::string("formtoken=") + t;
            return b;
        };
        struct Try {
            const char *what;
            std::string token, headers;
        } refused[] = {
            {"no token", "", "Origin: " + own() + "\r\n"},
            {"a wrong token", std::string(32, 'a'), ""},
            {"a foreign Origin", token, "Origin: http://evil.example\r\n"},
            {"a foreign Referer", token, "Referer: http://evil.example/seite.html\r\n"},
            {"another port", token, "Origin: http://127.0.0.1:1\r\n"},
        };
        std::map<std::string, std::string> before = disk();
        for (const Try &t : refused) {
            HttpResponse r = send(row.path, body(t.token), cookies, t.headers, row.multipart);
            EXPECT_EQ(r.status, 403) << t.what;
            // A save without its token keeps the typed text in the editor.
            if (row.path == "/Save/Result" && t.token != token)
                EXPECT_TRUE(has(r.body, "Neuer Text")) << t.what << r.body;
            else
                EXPECT_TRUE(has(r.body, REFUSED)) << t.what << r.body;
            std::map<std::string, std::string> after = disk();
            for (const auto &[name, content] : after)
                EXPECT_EQ(before[name], content) << t.what << ": " << name;
            EXPECT_EQ(after.size(), before.size()) << t.what;
        }
        HttpResponse ok =
            send(row.path, body(token), cookies,
                 "Origin: " + own() + "\r\nReferer: http://evil.example/\r\n", row.multipart);
        EXPECT_LT(ok.status, 400) << ok.raw.substr(0, 2000);
        EXPECT_FALSE(has(ok.body, REFUSED));
        EXPECT_FALSE(disk() == before) << "the accepted request changed nothing";
    }
    // The refusals went to both logs.
    EXPECT_TRUE(has(error_log(), "Cross-site request refused (foreign origin): /Rename/AltSeite "
                                 "from http://evil.example"))
        << error_log();
    EXPECT_TRUE(has(read_file(root + "/audit.log"),
                    "HansMeier\t127.0.0.1\tcross-site-refused\t/Settings/HansMeier\tno token"))
        << read_file(root + "/audit.log");
}

// An invitation is used before any login, so it carries no form token:
// its code is the secret, and another site's copy of the form is refused
// by its origin before the code is looked at.
TEST_F(CrossSite, AnInvitationFromAnotherSiteIsRefused) {
    begin();
    HttpResponse made =
        post("/Admin/Users", "action=create&user=NeuerNutzer&fullname=Neuer+Nutzer", admin);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(made.body, m, std::regex("\\?code=([0-9a-f]{32})"))) << made.body;
    const std::string form =
        "code=" + m[1].str() + "&password=Lange-Wanderung-7&password2=Lange-Wanderung-7";
    std::string met = read_file(pagedir + "/NeuerNutzer.met");
    HttpResponse r = send("/Invitation/NeuerNutzer", form, "", "Origin: http://evil.example\r\n");
    EXPECT_EQ(r.status, 403);
    EXPECT_TRUE(has(r.body, REFUSED)) << r.body;
    EXPECT_TRUE(r.cookies().empty());
    EXPECT_EQ(read_file(pagedir + "/NeuerNutzer.met"), met);
    HttpResponse own_form = send("/Invitation/NeuerNutzer", form, "", "Origin: " + own() + "\r\n");
    EXPECT_EQ(own_form.status, 303) << own_form.raw.substr(0, 2000);
}

// Another site's login form would sign the browser in to an account of
// the attacker's choosing: refused before the password is looked at.
TEST_F(CrossSite, TheLoginFormOfAnotherSiteIsRefused) {
    ASSERT_TRUE(start()) << stderr_text();
    const std::string form = "username=HansMeier&password=hanspw";
    for (const char *from : {"Origin: http://evil.example\r\n", "Origin: null\r\n",
                             "Referer: https://evil.example/login\r\n"}) {
        HttpResponse r = send("/Wiki/StartPage", form, "", from);
        EXPECT_EQ(r.status, 403) << from;
        EXPECT_TRUE(has(r.body, REFUSED)) << from;
        EXPECT_TRUE(r.cookies().empty()) << from;
    }
    EXPECT_FALSE(has(read_file(root + "/audit.log"), "\tlogin\t"));
    HttpResponse own_form = send("/Wiki/StartPage", form, "", "Origin: " + own() + "\r\n");
    EXPECT_EQ(own_form.status, 303) << own_form.raw;
    EXPECT_FALSE(own_form.cookie_header().empty());
    // A client that sends neither header (no browser) is judged as before.
    EXPECT_EQ(send("/Wiki/StartPage", form, "").status, 303);
}

TEST_F(CrossSite, OnlyAPostedLogoffWithItsTokenEndsTheLogin) {
    begin();
    const std::string logged_in = "Homepage von Hans Meier";
    // A link, as another site or a mail could carry it, shows the page.
    HttpResponse link = get("/Wiki/StartPage?logoff=yes", hans);
    EXPECT_TRUE(has(link.body, logged_in)) << link.body;
    EXPECT_TRUE(link.cookies().empty());
    HttpResponse wrong =
        post("/Wiki/StartPage", "logoff=yes&formtoken=" + std::string(32, '0'), hans);
    EXPECT_EQ(wrong.status, 403);
    EXPECT_TRUE(has(get("/Wiki/StartPage", hans).body, logged_in));
    // The menu bar's button posts the form below the bar.
    std::string page = get("/Wiki/SomePage", hans).body;
    EXPECT_TRUE(has(page, "<button type=\"submit\" form=\"logoff\" class=\"logoff\" "
                          "title=\"Logoff\"><img src=\"/Files/logoff.png\" alt=\"Logoff\">"));
    EXPECT_TRUE(has(page, "<form id=\"logoff\" method=\"post\""));
    HttpResponse off = logoff(hans);
    EXPECT_EQ(off.status, 200);
    EXPECT_TRUE(has(off.body, "name=\"login\""));
    EXPECT_FALSE(has(get("/Wiki/StartPage", hans).body, logged_in));
}

// With baseurl set, the origin is that address whatever Host says, the
// scheme's own port may be written or not, and case does not matter.
TEST_F(CrossSite, TheOriginIsComparedBySchemeHostAndPort) {
    config["General"]["baseurl"] = "https://wiki.example.org/";
    begin();
    struct {
        const char *origin;
        bool taken;
    } cases[] = {
        {"https://wiki.example.org", true},
        {"https://WIKI.Example.org:443", true},
        {"http://wiki.example.org", false},
        {"https://wiki.example.org:8443", false},
        {"https://wiki.example.org.evil.example", false},
        {"https://evil.example@wiki.example.org", false},
        {"null", false},
        {"", false},
    };
    for (const auto &c : cases) {
        HttpResponse r = send("/Settings/HansMeier", "settings=1&formtoken=" + form_token(hans),
                              hans, "Origin: " + std::string(c.origin) + "\r\n");
        EXPECT_EQ(r.status == 403, !c.taken) << c.origin << " " << r.status;
    }
    // Two Origin lines are no origin of the wiki.
    HttpResponse two = send("/Settings/HansMeier", "settings=1&formtoken=" + form_token(hans), hans,
                            "Origin: https://wiki.example.org\r\nOrigin: https://evil.example\r\n");
    EXPECT_EQ(two.status, 403);
    // A Referer of the wiki's own pages does.
    EXPECT_EQ(send("/Settings/HansMeier", "settings=1&formtoken=" + form_token(hans), hans,
                   "Referer: https://wiki.example.org/Wiki/HansMeier\r\n")
                  .status,
              200);
}

// A form from before the login changed (a password change in another tab)
// carries a stale token: the save is not done, the text is not lost.
TEST_F(CrossSite, AStaleTokenOnASaveKeepsTheText) {
    begin();
    std::string stale = form_token(hans);
    std::string renewed = save(hans, {{"page", "HansMeier"},
                                      {"text", "Ich bin Hans."},
                                      {"seqno", "99"},
                                      {"pagetype", "Homepage"},
                                      {"oldpassword", "hanspw"},
                                      {"password", "Neues-Kennwort-42"},
                                      {"password2", "Neues-Kennwort-42"}})
                              .cookie_header();
    ASSERT_FALSE(renewed.empty());
    ASSERT_NE(form_token(renewed), stale);
    HttpResponse r = post("/Save/Result",
                          form_body({{"page", "SomePage"},
                                     {"text", "Lange getippt & nicht verloren"},
                                     {"seqno", "99"},
                                     {"formtoken", stale}}),
                          renewed);
    EXPECT_EQ(r.status, 403);
    EXPECT_TRUE(has(r.body, "Ihre \xC3\x84nderungen wurden nicht gespeichert")) << r.body;
    EXPECT_TRUE(has(r.body, "Lange getippt &amp; nicht verloren</textarea>")) << r.body;
    EXPECT_EQ(read_file(pagedir + "/SomePage.wik"), "Alter Text.");
    // The editor shown again carries the new token: sent again, it saves.
    std::string fresh = form_token_in(r.body);
    EXPECT_EQ(fresh, form_token(renewed));
    EXPECT_EQ(post("/Save/Result",
                   form_body({{"page", "SomePage"},
                              {"text", "Lange getippt & nicht verloren"},
                              {"seqno", "99"},
                              {"formtoken", fresh}}),
                   renewed)
                  .status,
              200);
    EXPECT_EQ(read_file(pagedir + "/SomePage.wik"), "Lange getippt & nicht verloren");
}

// A page body is kept for later views; the forms around it are each
// viewer's, with that viewer's token only.
TEST_F(CrossSite, EachViewerGetsOnlyTheirOwnToken) {
    begin();
    const std::string mark = "name=\"formtoken\" value=\"";
    for (int round = 0; round < 2; round++) {
        for (const std::string *cookies : {&hans, &admin}) {
            std::string body = get("/Wiki/SomePage", *cookies).body;
            std::string own_token = form_token(*cookies);
            int forms = 0;
            for (size_t at = body.find(mark); at != std::string::npos;
                 at = body.find(mark, at + 1), forms++)
                EXPECT_EQ(body.substr(at + mark.size(), 32), own_token) << round;
            // The logoff, the upload and the rename form.
            EXPECT_GE(forms, 3) << body;
        }
    }
    EXPECT_NE(form_token(hans), form_token(admin));
}

TEST_F(CrossSite, EveryKindOfAnswerCarriesTheContentPolicy) {
    write_file(filedir + "/a.css", "body{}");
    config["General"]["publicfeed"] = "yes";
    begin();
    ASSERT_EQ(upload_file("SomePage", "n.txt", "Notiz", hans).status, 200);
    struct {
        const char *what;
        HttpResponse r;
    } answers[] = {
        {"login page", get("/Wiki/StartPage")},
        {"page", get("/Wiki/SomePage", hans)},
        {"editor", get("/Edit/SomePage", hans)},
        {"error page", get("/Attachment/SomePage?name=fehlt.txt", hans)},
        {"refusal", post("/Settings/HansMeier", "settings=1&formtoken=x", hans)},
        {"303", post("/Wiki/StartPage", "username=HansMeier&password=hanspw")},
        {"attachment", get("/Attachment/SomePage?name=n.txt", hans)},
        {"static file", get("/Files/a.css")},
        {"missing file", get("/Files/fehlt.css")},
        {"feed", get("/Files/changes.rss")},
        {"script", get("/Files/tarnwell.js")},
    };
    for (const auto &a : answers) {
        EXPECT_EQ(a.r.header("Content-Security-Policy"), POLICY) << a.what << "\n" << a.r.head;
        EXPECT_EQ(a.r.header("Referrer-Policy"), "same-origin") << a.what;
        // No page runs an inline script, handler or style.
        for (const char *inline_code : {"<script>", "<script type", " onload=", " onLoad=",
                                        " ondblclick=", " onsubmit=", " style=\"", "<style"})
            EXPECT_FALSE(has(a.r.body, inline_code)) << a.what << ": " << inline_code;
    }
    // The one script: served by the wiki, with its type, kept for long.
    const HttpResponse &js = answers[10].r;
    EXPECT_EQ(js.status, 200);
    EXPECT_EQ(js.header("Content-Type"), "text/javascript; charset=UTF-8");
    EXPECT_TRUE(has(js.header("Cache-Control"), "max-age=31536000"));
    EXPECT_TRUE(has(js.body, "data-edit"));
    EXPECT_TRUE(has(answers[1].r.body, "<script src=\"/Files/tarnwell.js?v="));
    EXPECT_TRUE(has(answers[0].r.body, "autofocus"));
}

} // namespace
