// The bytes on the wire: every status and header line ends in CRLF, so a
// strict HTTP parser (Node's) takes every kind of answer the wiki gives.
#include <string>
#include <vector>

#include "support/wiki_fixture.h"

namespace {

using Wire = WikiFixture;

// Every line of the head (status line included) ends in "\r\n", and the
// head ends with an empty "\r\n" line.
void expect_crlf_head(const HttpResponse &r, const std::string &what) {
    // Only the part before the first blank line is examined, so bare line feeds in a body do no
    // harm. The ASSERT leaves this helper only; the calling test goes on.
    size_t end = r.raw.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << what << ": " << r.raw.substr(0, 300);
    // The + 2 keeps the CRLF of the last header line and drops that of the blank line: for "A: b",
    // CRLF, CRLF, end is 4 and head has 6 bytes.
    std::string head = r.raw.substr(0, end + 2);
    for (size_t i = 0; i < head.size(); i++) {
        if (head[i] != '\n') continue;
        EXPECT_TRUE(i > 0 && head[i - 1] == '\r') << what << " at " << i;
    }
    // The loop looks only at line feeds. This catches a lone CR that stands before the first CRLF.
    EXPECT_EQ(head.find('\r'), head.find("\r\n")) << what;
}

// Quotes a string for the JSON given to Node. Quote, backslash and control bytes are escaped, the
// rest is copied as it is, so non-ASCII text must already be UTF-8.
std::string json_string(const std::string &s) {
    std::string out = "\"";
    // As unsigned char, bytes from 0x80 up cannot turn negative and pass for control characters.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Each case is sent twice, first as raw bytes through request(), then by Node from a JSON array
// that the same loop builds. The statuses Node reports are compared with the expected ones as one
// text.
TEST_F(Wire, EveryKindOfAnswerEndsItsHeaderLinesInCrlfAndAStrictParserTakesIt) {
    write_file(filedir + "/a.css", "body{}");
    write_page("StartPage", "Willkommen bei [WikiName].");
    ASSERT_TRUE(start()) << stderr_text();
    std::string admin = login("WikiAdmin", "geheim");
    ASSERT_FALSE(admin.empty());
    // The 304 case sends this date back unchanged, so it matches the file whatever time it was
    // written.
    std::string lm = get("/Files/a.css").header("Last-Modified");
    ASSERT_FALSE(lm.empty());

    struct Case {
        std::string what, method, path, cookie, extra, body;
        int status;
    };
    // A new page each time: the second client would find the first one's page.
    int saved = 0;
    // The counter moves on with each call: the raw request saves ErsteSeite, the one for Node
    // ZweiteSeite. A third call would give ZweiteSeite again.
    auto save = [&] {
        std::string page = saved++ ? "ZweiteSeite" : "ErsteSeite";
        return form_body({{"page", page},
                          {"title", page},
                          {"text", "Ein Text."},
                          {"pagetype", "normal"},
                          {"formtoken", form_token(admin)}});
    };
    const std::vector<Case> cases = {
        {"login page", "GET", "/", "", "", "", 200},
        {"login by form", "POST", "/Wiki/StartPage", "", "", "username=WikiAdmin&password=geheim",
         303},
        {"page", "GET", "/Wiki/StartPage", admin, "", "", 200},
        {"no page name", "GET", "/Print/kein-wort", admin, "", "", 404},
        {"save", "POST", "/Save/Result", admin, "", "", 200},
        {"file with length", "GET", "/Files/a.css", "", "", "", 200},
        {"not modified", "GET", "/Files/a.css", "", "If-Modified-Since: " + lm, "", 304},
        {"missing file", "GET", "/Files/fehlt.css", "", "", "", 404},
        {"feed", "GET", feed_address("WikiAdmin", admin), "", "", "", 200},
        {"feed without token", "GET", "/Files/changes.rss", "", "", "", 404},
        {"backup", "GET", "/Backup/pages.tar", admin, "", "", 200},
        {"rtf", "GET", "/Richtext/StartPage", admin, "", "", 200},
    };

    std::string json = "[";
    std::string want;
    for (const Case &c : cases) {
        std::string raw = c.method + " " + c.path + " HTTP/1.0\r\n";
        if (!c.cookie.empty()) raw += "Cookie: " + c.cookie + "\r\n";
        if (!c.extra.empty()) raw += c.extra + "\r\n";
        // The case is recognised by its name "save", because its body has to be made anew for each
        // client. Renaming the row would send its empty body instead.
        std::string body = c.what == "save" ? save() : c.body;
        if (c.method == "POST")
            raw += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n";
        HttpResponse r = request(raw + "\r\n" + body);
        EXPECT_EQ(r.status, c.status) << c.what;
        expect_crlf_head(r, c.what);

        // json starts as "[", so its size is 1 only before the first case, which gets no comma.
        if (json.size() > 1) json += ",";
        json += "{\"method\":" + json_string(c.method) + ",\"path\":" + json_string(c.path) +
                ",\"headers\":{";
        std::string sep;
        if (!c.cookie.empty()) {
            json += "\"Cookie\":" + json_string(c.cookie);
            sep = ",";
        }
        if (!c.extra.empty()) {
            // The first ": " ends the header's name; later colons, as in the time of a date, stay
            // in the value. For If-Modified-Since colon is 17 and the value starts at 19.
            size_t colon = c.extra.find(": ");
            json += sep + json_string(c.extra.substr(0, colon)) + ":" +
                    json_string(c.extra.substr(colon + 2));
        }
        // The comma is needed only if a header was written before this one. Both branches close
        // the headers object and the request object.
        if (c.method == "POST")
            json += std::string(c.cookie.empty() && c.extra.empty() ? "" : ",") +
                    "\"Content-Type\":\"application/x-www-form-urlencoded\"},\"body\":" +
                    json_string(c.what == "save" ? save() : c.body) + "}";
        else
            json += "}}";
        want += c.what + ": " + std::to_string(c.status) + "\n";
    }
    json += "]";

    std::string out, err;
    int st =
        run_program({"node", std::string(TW_SOURCE_DIR) + "/tests/integration/strict_client.mjs",
                     std::to_string(port), json},
                    &out, &err);
    // A non-zero exit means there is no output worth comparing, so the test ends here with what
    // Node wrote to stderr.
    ASSERT_EQ(st, 0) << err;
    // Node prints "<status> <bytes>" or "error <code>" per request.
    std::string got;
    size_t pos = 0;
    for (const Case &c : cases) {
        size_t eol = out.find('\n', pos);
        std::string line = out.substr(pos, eol == std::string::npos ? eol : eol - pos);
        // Once the output runs out, pos stays at out.size(), where substr still gives an empty
        // string instead of throwing. A missing answer thus shows as an empty status in got.
        pos = eol == std::string::npos ? out.size() : eol + 1;
        // The byte count is cut off at the blank: "200 1234" becomes "200".
        got += c.what + ": " + line.substr(0, line.find(' ')) + "\n";
        EXPECT_EQ(line.rfind("error", 0), std::string::npos) << c.what << ": " << line;
    }
    EXPECT_EQ(got, want) << out << err;
}

// The request reader's own answers (413) are headers of the same kind.
TEST_F(Wire, RefusedBodyAnswerEndsItsLinesInCrlf) {
    scale_time_limits(5); // the rest of the body may be waited for
    ASSERT_TRUE(start());
    // The head announces 2000000 bytes but only one follows, so the refusal has to come from the
    // announced length.
    HttpResponse r = request("POST /Save/X HTTP/1.0\r\nContent-Length: 2000000\r\n\r\nx");
    EXPECT_EQ(r.status, 413);
    expect_crlf_head(r, "413");
}

} // namespace
