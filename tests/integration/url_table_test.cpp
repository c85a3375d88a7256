// Every row of the URL table through the real binary: what a request gets
// that lacks what the row's handler needs (a login, the method, a WikiWord
// name, the page, the right to see or change it, an administrator, a body
// within the limit), in the order the checks are made, and that a request
// which has it all reaches the handler.
#include <gtest/gtest.h>

#include <string>

#include "support/wiki_fixture.h"

namespace {

// Sends a table of requests to one running server and compares each answer's status, a piece of
// its body and one header, with this substring search doing the text checks. SetUp writes the
// pages the rows name; the test then starts the server, logs both users in and keeps their cookies
// in the fixture, where each row picks them by its Who. The rows share that server and run in
// order. Oversized uploads follow, and the logoff part comes at the end because it makes the
// stored cookies of Hans useless.
bool has(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

// A failure prints the number, not the name: "POST /Wiki/OffenePage as 0" is the row without a
// login, 1 is ADMIN and 2 is HANS.
enum Who { NOBODY, ADMIN, HANS };

// Marks the login page. It arrives with status 200 like a normal page, so rows without a login are
// told from successful ones by this text alone.
const char login_form[] = "name=\"login\"";
// The two refusals share status 405; the text shows which method was turned down. They are
// compared byte for byte with the server's output.
const char no_post[] = "You cann not use a HTTP_POST here!";
const char no_get[] = "You cann not use a HTTP_GET here!";
// Shows that the start page was sent, whether asked for or given in place of a name that is no
// WikiWord.
const char start_text[] = "This is just an example startpage.";
const char not_allowed[] = "You are not allowed to view this page!";
const char no_such_file[] = "Diesen Anhang gibt es nicht!";
const char attach_missing[] = "Dateien lassen sich nur an bestehende Seiten anh";
const char attach_unseen[] = "Ihre Anh";
// Umlauts are written as their UTF-8 bytes, \xC3\xA4 for ä and \xC3\xB6 for ö. A hex escape takes
// in every hex digit that follows it, so a text where a letter from a to f comes next has to be
// split into two literals; here n and s end the escapes.
const char attach_unwritable[] = "Dateien anh\xC3\xA4ngen, ersetzen oder l\xC3\xB6schen darf nur";
const char rename_missing[] = "Umbenennen l\xC3\xA4sst sich nur eine bestehende Seite.";
const char rename_refused[] = "Sie d\xC3\xBCrfen diese Seite nicht umbenennen!";

// Owns the pages the rows refer to. Changing an owner or a flag here changes which check answers a
// row, so the table has to be changed with it.
class UrlTable : public WikiFixture {
  protected:
    // Runs before the server exists: configuration and pages have to be in place when the test
    // calls start(), and the logins can only follow after that.
    void SetUp() override {
        WikiFixture::SetUp();
        // The 413 answers near the end depend on this low limit.
        config["Files"]["uploadlimit"] = "1000";
        // The hashed password has to match the one the test logs in with, or every HANS row would
        // fail.
        write_page("HansMeier", "Ich bin Hans.",
                   "title: Hans Meier\npagetype: homepage\nowner: HansMeier\npassword: " +
                       hash_of("hanspw") + "\n");
        // Owned by WikiAdmin and without flags, so ADMIN passes the checks on the page and a row
        // gets as far as the handler's own complaint, such as 400 for an upload with an empty
        // body.
        write_page("OffenePage", "Offener Text.", "title: Offen\nowner: WikiAdmin\n");
        // Another user's: one hidden, one that others may read but not change.
        write_page("GeheimPage", "Geheimer Text.",
                   "title: Geheim\nowner: HansMeier\nhidden: yes\n");
        // Being an administrator does not lift the restriction: /Rename/FremdePage answers 403 to
        // ADMIN, while HANS, the owner, gets past that check to the 400 for the missing new name.
        write_page("FremdePage", "Fremder Text.", "title: Fremd\nowner: HansMeier\nprivate: yes\n");
    }
    // Gives an empty string for NOBODY, and for the other two as well until the test has stored
    // their logins.
    std::string cookies(Who who) const { return who == ADMIN ? admin : who == HANS ? hans : ""; }
    std::string admin, hans;
};

TEST_F(UrlTable, EachRowAnswersWhatItsHandlerLacks) {
    ASSERT_TRUE(start()) << stderr_text();
    admin = login("WikiAdmin", "geheim");
    hans = login("HansMeier", "hanspw");
    // Stops here if a login failed; with an empty cookie string the ADMIN and HANS rows would be
    // sent as if by NOBODY and fail in misleading ways.
    ASSERT_TRUE(has(admin, "tarnwell-auth=")) << admin;
    ASSERT_TRUE(has(hans, "tarnwell-auth=")) << hans;
    // The address is fetched with the administrator's login but requested by NOBODY below, which
    // shows that it works without cookies.
    const std::string feed = feed_address("WikiAdmin", admin);
    ASSERT_FALSE(feed.empty());

    // One request and its expected answer; the rows fill the fields in this order. Rows for the
    // same path show which check comes first. For /FullBackup/x.tar, NOBODY gets the login page,
    // HANS gets 405 with POST and 403 with GET, and ADMIN gets the archive with GET: login, then
    // method, then administrator. A new row should lack just one thing, or its answer may come
    // from an earlier check.
    struct Case {
        bool post;
        std::string path;
        Who who;
        int status;
        std::string piece; // in the body
    } cases[] = {
        // Without a login: the login page, before the method is looked at.
        {false, "/", NOBODY, 200, login_form},
        {true, "/Wiki/OffenePage", NOBODY, 200, login_form},
        {true, "/Edit/OffenePage", NOBODY, 200, login_form},
        {false, "/Reverse/OffenePage", NOBODY, 200, login_form},
        {false, "/Print/OffenePage", NOBODY, 200, login_form},
        {false, "/Text/OffenePage", NOBODY, 200, login_form},
        {false, "/History/OffenePage", NOBODY, 200, login_form},
        {false, "/Diff/OffenePage", NOBODY, 200, login_form},
        {false, "/Revision/OffenePage?rev=1.1", NOBODY, 200, login_form},
        {true, "/RestoreRevision/OffenePage", NOBODY, 200, login_form},
        {false, "/Richtext/OffenePage", NOBODY, 200, login_form},
        {true, "/Save/Result", NOBODY, 200, login_form},
        {false, "/Restore/OffenePage", NOBODY, 200, login_form},
        {true, "/Search/Result", NOBODY, 200, login_form},
        {true, "/Password/Result", NOBODY, 200, login_form},
        {true, "/Support/Result", NOBODY, 200, login_form},
        {false, "/FilterOff/OffenePage", NOBODY, 200, login_form},
        {false, "/Backup/pages.tar", NOBODY, 200, login_form},
        {true, "/Settings/WikiAdmin", NOBODY, 200, login_form},
        {false, "/Attachment/OffenePage?name=a.txt", NOBODY, 200, login_form},
        {true, "/Upload/OffenePage", NOBODY, 200, login_form},
        {true, "/DeleteAttachment/OffenePage", NOBODY, 200, login_form},
        {true, "/Rename/OffenePage", NOBODY, 200, login_form},
        {false, "/FullBackup/x.tar", NOBODY, 200, login_form},
        // The feed carries no login: its token or nothing.
        {false, "/Files/changes.rss", NOBODY, 404, "The request URL was not found!"},
        {true, feed, NOBODY, 405, no_post},
        {false, feed, NOBODY, 200, "<rss"},

        // The wrong method.
        {true, "/Edit/OffenePage", ADMIN, 405, no_post},
        {true, "/Reverse/OffenePage", ADMIN, 405, no_post},
        {true, "/Print/OffenePage", ADMIN, 405, no_post},
        {true, "/Text/OffenePage", ADMIN, 405, no_post},
        {true, "/History/OffenePage", ADMIN, 405, no_post},
        {true, "/Diff/OffenePage", ADMIN, 405, no_post},
        {true, "/Revision/OffenePage", ADMIN, 405, no_post},
        {true, "/Richtext/OffenePage", ADMIN, 405, no_post},
        {true, "/Backup/pages.tar", ADMIN, 405, no_post},
        {true, "/Attachment/OffenePage", ADMIN, 405, no_post},
        {true, "/FullBackup/x.tar", ADMIN, 405, no_post},
        {false, "/RestoreRevision/OffenePage", ADMIN, 405, no_get},
        {false, "/Save/Result", ADMIN, 405, no_get},
        {false, "/Restore/OffenePage", ADMIN, 405, no_get},
        {false, "/Search/Result", ADMIN, 405, no_get},
        {false, "/Password/Result", ADMIN, 405, no_get},
        {false, "/Support/Result", ADMIN, 405, no_get},
        {false, "/Settings/WikiAdmin", ADMIN, 405, no_get},
        {false, "/Upload/OffenePage", ADMIN, 405, no_get},
        {false, "/DeleteAttachment/OffenePage", ADMIN, 405, no_get},
        {false, "/Rename/OffenePage", ADMIN, 405, no_get},
        // Either method.
        {true, "/", ADMIN, 200, start_text},
        {true, "/Wiki/OffenePage", ADMIN, 200, "Offener Text."},
        {true, "/FilterOff/OffenePage", ADMIN, 200, "</html>"},

        // A name that is no WikiWord: the start page with 404 (the normal
        // view sends it as 200 and logs the 404), or the row's own answer.
        {false, "/Wiki/foo", ADMIN, 200, start_text},
        {false, "/Edit/foo", ADMIN, 404, start_text},
        {false, "/Reverse/foo", ADMIN, 404, start_text},
        {false, "/Print/foo", ADMIN, 404, start_text},
        {false, "/Text/foo", ADMIN, 404, start_text},
        {false, "/History/foo", ADMIN, 404, start_text},
        {false, "/Richtext/foo", ADMIN, 404, start_text},
        {false, "/Diff/foo", ADMIN, 404, start_text},
        {false, "/Revision/foo?rev=1.1", ADMIN, 404, start_text},
        {true, "/RestoreRevision/foo", ADMIN, 404, start_text},
        {false, "/FilterOff/foo", ADMIN, 404, start_text},
        {true, "/Restore/foo", ADMIN, 404, "Die Seite wurde nicht wiederhergestellt"},
        {true, "/Settings/foo", ADMIN, 403, "Nur der Benutzer einer Homepage"},
        {false, "/Attachment/foo?name=a.txt", ADMIN, 404, attach_missing},
        {true, "/Upload/foo", ADMIN, 404, attach_missing},
        {true, "/DeleteAttachment/foo", ADMIN, 404, attach_missing},
        {true, "/Rename/foo", ADMIN, 404, rename_missing},

        // A missing page.
        {false, "/Attachment/NeuePage?name=a.txt", ADMIN, 404, attach_missing},
        {true, "/Upload/NeuePage", ADMIN, 404, attach_missing},
        {true, "/DeleteAttachment/NeuePage", ADMIN, 404, attach_missing},
        {true, "/Rename/NeuePage", ADMIN, 404, rename_missing},
        {false, "/Revision/NeuePage?rev=1.1", ADMIN, 404, "Von einer Seite, die es nicht gibt"},
        // The revision number is judged before the page.
        {false, "/Revision/NeuePage?rev=x", ADMIN, 400, "Das ist keine Versionsnummer!"},

        // A hidden page of another user.
        {false, "/Wiki/GeheimPage", ADMIN, 403, not_allowed},
        {false, "/Attachment/GeheimPage?name=a.txt", ADMIN, 403, attach_unseen},
        {true, "/Upload/GeheimPage", ADMIN, 403, attach_unseen},
        {true, "/DeleteAttachment/GeheimPage", ADMIN, 403, attach_unseen},
        {true, "/Rename/GeheimPage", ADMIN, 403, rename_refused},
        {false, "/Revision/GeheimPage?rev=1.1", ADMIN, 403, not_allowed},

        // A page that may be seen, not changed.
        {false, "/Attachment/FremdePage?name=a.txt", ADMIN, 404, no_such_file},
        {true, "/Upload/FremdePage", ADMIN, 403, attach_unwritable},
        {true, "/DeleteAttachment/FremdePage", ADMIN, 403, attach_unwritable},
        {true, "/Rename/FremdePage", ADMIN, 403, rename_refused},

        // Administrators only, once the method is right.
        {true, "/FullBackup/x.tar", HANS, 405, no_post},
        {false, "/FullBackup/x.tar", HANS, 403, "Die vollst\xC3\xA4ndige Sicherung ist nur"},
        {false, "/FullBackup/x.tar", ADMIN, 200, "ustar"},

        // All there: the handler's own answer.
        {false, "/Print/OffenePage", ADMIN, 200, "Offener Text."},
        {false, "/Text/OffenePage", ADMIN, 200, "Offener Text."},
        {false, "/Edit/OffenePage", ADMIN, 200, "Offener Text."},
        {false, "/Richtext/OffenePage", ADMIN, 200, "{\\rtf"},
        {false, "/Reverse/OffenePage", ADMIN, 200, "These pages do point to"},
        {false, "/History/OffenePage", ADMIN, 200, "</html>"},
        {false, "/Diff/OffenePage", ADMIN, 200, "</html>"},
        {false, "/Revision/OffenePage?rev=1.1", ADMIN, 404, "Diese Version gibt es nicht!"},
        {true, "/RestoreRevision/OffenePage?rev=1.1", ADMIN, 404, "Diese Version gibt es nicht!"},
        {false, "/Backup/pages.tar", ADMIN, 200, "ustar"},
        {true, "/Save/Result", ADMIN, 406, "There is no page name in the POST data!"},
        {true, "/Restore/OffenePage", ADMIN, 404, "Die Seite wurde nicht wiederhergestellt"},
        {true, "/Search/Result", ADMIN, 200, "</html>"},
        {true, "/Password/Result", ADMIN, 200, "Kein Passwort zur"},
        {true, "/Password/Result", HANS, 200, "Nur ein Administrator kann Passw"},
        {true, "/Support/Result", ADMIN, 200, start_text},
        {true, "/Settings/HansMeier", HANS, 200, "Ich bin Hans."},
        {true, "/Settings/HansMeier", ADMIN, 403, "Nur der Benutzer einer Homepage"},
        {false, "/Attachment/OffenePage?name=a.txt", ADMIN, 404, no_such_file},
        {true, "/Upload/OffenePage", ADMIN, 400, "Die Anfrage ist fehlerhaft!"},
        {true, "/DeleteAttachment/OffenePage", ADMIN, 404, no_such_file},
        {true, "/Rename/OffenePage", ADMIN, 400, "Der neue Name ist kein WikiWort!"},
        {true, "/Rename/FremdePage", HANS, 400, "Der neue Name ist kein WikiWort!"},
    };
    // The checks inside are EXPECTs, so a failing row is reported and the rest still run.
    for (const Case &c : cases) {
        std::string who = cookies(c.who);
        // A POST row sends an empty body. That is enough to reach the handler, which then
        // complains about what is absent, as /Save/Result does with 406 for the page name.
        HttpResponse r = c.post ? post(c.path, "", who) : get(c.path, who);
        std::string what = (c.post ? "POST " : "GET ") + c.path + " as " + std::to_string(c.who);
        EXPECT_EQ(r.status, c.status) << what;
        // The status alone would not do, since 200 stands for the login page as well as for
        // success. The body is cut to 2000 characters to keep the report readable.
        EXPECT_TRUE(has(r.body, c.piece)) << what << "\n" << r.body.substr(0, 2000);
        // Every answer about an attachment, the login page included.
        bool attachment = c.path.rfind("/Attachment/", 0) == 0 ||
                          c.path.rfind("/Upload/", 0) == 0 ||
                          c.path.rfind("/DeleteAttachment/", 0) == 0;
        // Checks both directions: the three attachment paths must carry nosniff, and for all other
        // rows the header must come back empty.
        EXPECT_EQ(r.header("X-Content-Type-Options"), attachment ? "nosniff" : "") << what;
    }
    // The normal view's 404 for a name that is no WikiWord.
    EXPECT_TRUE(has(access_log(), "GET \"/Wiki/foo\" 404 ")) << access_log();

    // Above the upload's body limit: the wiki's page after a login, the
    // server's plain one before it.
    std::string big(70 * 1024, 'x');
    // Builds the request by hand with a true Content-Length of 71680. The body holds nothing but x
    // and never the boundary, so it is no valid multipart form; an answer of 413 instead of 400
    // shows that the size is judged before the content.
    auto upload = [&](Who who) {
        // HTTP/1.0 requires no Host header, so these lines make a complete request.
        std::string raw = "POST /Upload/OffenePage HTTP/1.0\r\nContent-Type: multipart/form-data; "
                          "boundary=b\r\nContent-Length: " +
                          std::to_string(big.size()) + "\r\n";
        // NOBODY sends no Cookie line at all, rather than an empty one.
        if (who != NOBODY) raw += "Cookie: " + cookies(who) + "\r\n";
        // The added line break makes the blank line that ends the headers, so it has to come after
        // the optional Cookie line.
        return request(raw + "\r\n" + big);
    };
    // ADMIN may change OffenePage, which leaves the size as the reason for the refusal.
    HttpResponse r = upload(ADMIN);
    EXPECT_EQ(r.status, 413);
    EXPECT_TRUE(has(r.body, "Die Datei ist zu gro\xC3\x9F!")) << r.body.substr(0, 2000);
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    // The same path with an empty body gave NOBODY the login page in the table; with too large a
    // body the refusal comes before the login is asked for. Both uploads answer 413, so the text
    // tells them apart.
    r = upload(NOBODY);
    EXPECT_EQ(r.status, 413);
    EXPECT_TRUE(has(r.body, "The request body is too large!")) << r.body;

    // A logoff ends every login of its user: last.
    for (const char *path : {"/Wiki/OffenePage", "/"}) {
        // Each round needs a login of its own, because the logoff of the round before has ended
        // the earlier one.
        std::string session = login("HansMeier", "hanspw");
        // Proves that the session works before the logoff; without this, the login form afterwards
        // would show nothing.
        ASSERT_TRUE(has(get("/Print/OffenePage", session).body, "Offener Text.")) << path;
        r = logoff(session, path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_TRUE(has(r.body, login_form)) << path;
        // An ASSERT, because the next line indexes the first cookie and must not run on an empty
        // list.
        ASSERT_EQ(r.cookies().size(), 2u) << path;
        // A prefix test: the first cookie has to replace the user name with "expired", whatever
        // attributes follow the semicolon.
        EXPECT_EQ(r.cookies()[0].rfind("tarnwell-user=expired;", 0), 0u) << path;
    }
    // This is the cookie from the start of the test, which was never passed to logoff itself; it
    // is dead because other sessions of the same user were logged off. Rows that need HANS
    // therefore cannot come after this part.
    EXPECT_TRUE(has(get("/Print/OffenePage", hans).body, login_form));
}

} // namespace
