#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "http/request.h"
#include "support/capture.h"

namespace {

// Reads one request fed whole into a fresh capture.
struct Read {
    Capture c;
    int result;
    explicit Read(const std::string &bytes) {
        c.feed(bytes);
        result = request_read(c.srv());
    }
    httpReq &req() { return c.srv()->request; }
    const Var *var(const char *name) { return var_get(c.srv()->variables, name); }
    std::string val(const char *name) {
        const Var *v = var(name);
        return v ? v->value : "<none>";
    }
};

} // namespace

TEST(Request, PathCleanUp) {
    struct {
        const char *in, *out;
    } cases[] = {
        {"//Wiki///StartPage", "/Wiki/StartPage"},
        {"/Files/../Wiki/x", "/Wiki/x"},
        {"/../../x", "/x"},
        {"/a/./b", "/a/b"},
        {"/././b", "/b"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/../../c", "/a/c"},
        {"/a/..", "/a/.."},
        {"/a/.", "/a/."},
        {"/Files/../secret", "/secret"},
        {"/a//b?x=//y", "/a/b?x=/y"},
    };
    for (const auto &t : cases) {
        std::string s = t.in;
        request_sanitise_url(s);
        EXPECT_EQ(s, t.out) << t.in;
    }
}

TEST(Request, RequestLineMethodAndTarget) {
    Read r("get //Wiki//Page?a=1 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.req().method, HTTP_GET);
    EXPECT_EQ(r.req().path, "/Wiki/Page");
    EXPECT_EQ(r.val("a"), "1");

    Read bare("GET\n\n");
    EXPECT_EQ(bare.result, 0);
    EXPECT_EQ(bare.req().method, HTTP_GET);
    EXPECT_EQ(bare.req().path, "");

    Read post("POST /Save/X HTTP/1.0\n\n");
    EXPECT_EQ(post.req().method, HTTP_POST);
    EXPECT_STREQ(request_get_methodname(post.c.srv()), "POST");

    // HEAD is read as a GET that is marked as such.
    Read head("head /x?a=1 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(head.result, 0);
    EXPECT_EQ(head.req().method, HTTP_GET);
    EXPECT_TRUE(head.req().head);
    EXPECT_EQ(head.req().path, "/x");
    EXPECT_STREQ(request_get_methodname(head.c.srv()), "HEAD");
    EXPECT_FALSE(r.req().head);

    Read put("PUT / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(put.result, REQUEST_BAD_METHOD);
    EXPECT_EQ(put.c.srv()->reqBuf, "PUT");
    EXPECT_STREQ(request_get_methodname(put.c.srv()), "Invalid method '0'");

    // Input ending inside the request line sets nothing.
    Read cut("GET /x");
    EXPECT_EQ(cut.result, 0);
    EXPECT_EQ(cut.req().method, 0);
    EXPECT_EQ(cut.req().path, "");
}

TEST(Request, LongPathIsBounded) {
    Read r("GET /" + std::string(3000, 'a') + " HTTP/1.0\n\n");
    EXPECT_EQ(r.req().path.size(), HTTP_MAX_VALUE);
}

TEST(Request, FormDecoding) {
    struct {
        const char *query;
        std::map<std::string, std::string> expect; // "<none>": not stored
    } cases[] = {
        {"a=1&b=2&a=3", {{"a", "3"}, {"b", "2"}}},
        {"a=b=c", {{"a", "c"}}},
        {"abc=1&d&e=2", {{"abc", "1"}, {"d", ""}, {"e", "2"}}},
        {"a=1&", {{"a", "1"}, {"", ""}}},
        {"", {{"", ""}}},
        {"x=a+b%2Bc", {{"x", "a b+c"}}},
        {"x=%41%4a%4A", {{"x", "AJJ"}}},
        {"text=Gr%C3%BC%C3%9Fe",
         {{"text", "Gr\xFC\xDF"
                   "e"}}},
        {"text=Gr%FC%DFe",
         {{"text", "Gr\xFC\xDF"
                   "e"}}},
        // Windows-1252 for the euro sign, a reference beyond it, and a typed
        // "&#" kept apart from references; C1 controls are no characters.
        {"t=%E2%82%AC1",
         {{"t", "\x80"
                "1"}}},
        {"t=%E2%86%92", {{"t", "&#8594;"}}},
        {"t=%26%238594%3B", {{"t", "&#38;#8594;"}}},
        {"t=a%C2%85b", {{"t", "a_b"}}},
        {"t=%C3%A4%C3x%C3%A4", {{"t", "\xE4\xC3x\xC3\xA4"}}},
        {"go.x=5", {{"go_dot_x", "5"}, {"go.x", "<none>"}}},
        {"n+m%41=1", {{"n+m%41", "1"}}},
        {"p=50%", {{"p", "50%"}}},
        {"p=%4", {{"p", "%4"}}},
        {"p=a%00b", {{"p", "a"}}},
    };
    for (const auto &t : cases) {
        Capture c;
        request_store_data(c.srv(), t.query);
        for (const auto &[name, value] : t.expect) {
            const Var *v = var_get(c.srv()->variables, name.c_str());
            EXPECT_EQ(v ? v->value : "<none>", value) << t.query << " / " << name;
        }
    }
    Capture c;
    request_store_data(c.srv(), std::string(60, 'n') + "=1");
    ASSERT_NE(c.srv()->variables, nullptr);
    EXPECT_EQ(c.srv()->variables->name.size(), HTTP_MAX_FIELDNAME);
}

TEST(Request, ToIsoReportsWhereItStopped) {
    std::string s = "\xC3\xA4";
    EXPECT_TRUE(request_to_iso(s));
    EXPECT_EQ(s, "\xE4");
    s = "a\xE0\x80\x80";
    EXPECT_FALSE(request_to_iso(s)); // overlong three-byte form
    EXPECT_EQ(s, "a\xE0\x80\x80");
    s = "\xF0\x9F\x98\x80!";
    EXPECT_TRUE(request_to_iso(s));
    EXPECT_EQ(s, "&#128512;!");
    s = "\xED\xA0\x80!"; // a surrogate is no character
    EXPECT_TRUE(request_to_iso(s));
    EXPECT_EQ(s, "_!");
    s = "\xE4&#8594;"; // stopped: the typed "&#" is still kept apart
    EXPECT_FALSE(request_to_iso(s));
    EXPECT_EQ(s, "\xE4&#38;#8594;");
}

TEST(Request, Cookies) {
    Read r("GET / HTTP/1.0\r\n"
           "cookie:tarnwell-user=SomeUser\r\n"
           "Cookie: a=1; b=x=y; ; junk;  c=%41 ;\r\n\r\n");
    EXPECT_EQ(r.val("tarnwell-user"), "SomeUser");
    EXPECT_EQ(r.val("a"), "1");
    EXPECT_EQ(r.val("b"), "x=y");
    EXPECT_EQ(r.val("c"), "%41 ");
    EXPECT_EQ(r.var("junk"), nullptr);
    EXPECT_EQ(r.var(""), nullptr);
    EXPECT_EQ(r.var(" junk"), nullptr);
}

TEST(Request, HeaderRecognition) {
    Read r("POST /x HTTP/1.0\r\n"
           "Referer: http://h/a\r\n"
           "If-Modified-Since: Sat, 29 Oct 1994 19:43:31 GMT; length=34843\r\n"
           "content-type: application/x-www-form-urlencoded\r\n"
           "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
           "Content-Length:  3\r\n\r\na=1");
    EXPECT_EQ(r.req().referer, "http://h/a");
    EXPECT_EQ(r.req().ifModified, "Sat, 29 Oct 1994 19:43:31 GMT");
    EXPECT_STREQ(request_get_type(r.c.srv()), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.req().authUser, "Aladdin");
    EXPECT_EQ(r.req().authPassword, "open sesame");
    EXPECT_EQ(r.req().authLength, 11 + 1 + 7);
    EXPECT_EQ(request_get_length(r.c.srv()), 3);
    EXPECT_EQ(r.val("a"), "1");

    // Without the blank after the colon the name does not match.
    Read nob("POST /x HTTP/1.0\r\nContent-length:3\r\nReferer:x\r\n\r\na=1");
    EXPECT_EQ(nob.req().contentLength, 0);
    EXPECT_EQ(nob.req().referer, "");
    EXPECT_EQ(nob.var("a"), nullptr);

    Read lower("GET / HTTP/1.0\r\nAuthorization: basic QWxhZGRpbg==\r\n\r\n");
    EXPECT_EQ(lower.req().authLength, 0);
}

TEST(Request, Base64) {
    EXPECT_EQ(request_decode("  QWxhZGRpbg=="), "Aladdin");
    EXPECT_EQ(request_decode("YQ"), "a");
    EXPECT_EQ(request_decode("YWI*Yw"), "ab");
    EXPECT_EQ(request_decode(std::string(400, 'Q').c_str()).size(), HTTP_MAX_AUTH);
}

TEST(Request, QueryOverBodyOverCookie) {
    Read r("POST /x?v=q HTTP/1.0\r\nCookie: v=c; w=c\r\nContent-Length: 7\r\n\r\nv=b&w=b");
    EXPECT_EQ(r.val("v"), "q");
    EXPECT_EQ(r.val("w"), "b");
    Read noq("POST /x HTTP/1.0\r\nCookie: v=c\r\nContent-Length: 3\r\n\r\nv=b");
    EXPECT_EQ(noq.val("v"), "b");
}

TEST(Request, ShortBodyIsDecodedAsFarAsItCame) {
    Read r("POST /x HTTP/1.0\r\nContent-Length: 100\r\n\r\na=1&b=2");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.val("b"), "2");
}

TEST(Request, OversizedBodyIsRefusedUnread) {
    Read r("POST /x?q=1 HTTP/1.0\r\nContent-Length: 1024000\r\n\r\na=1");
    EXPECT_EQ(r.result, REQUEST_TOO_LARGE);
    EXPECT_EQ(r.var("a"), nullptr);
    EXPECT_EQ(r.req().path, "/x");

    std::string body = "a=" + std::string(HTTP_MAX_BODY - 2, 'x');
    Read fits("POST /x HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
              body);
    EXPECT_EQ(fits.result, 0);
    EXPECT_EQ(fits.val("a").size(), HTTP_MAX_BODY - 2);
}

// Every cookie becomes a variable, so the header lines together are
// bounded; a longest line and the usual ones still fit.
TEST(Request, OversizedHeaderIsRefused) {
    std::string cookies;
    while (cookies.size() <= HTTP_MAX_HEAD)
        cookies += "Cookie: a=b; c=d\n";
    Read r("GET /x?q=1 HTTP/1.0\r\n" + cookies + "Cookie: last=1\r\n\r\n");
    EXPECT_EQ(r.result, REQUEST_TOO_LARGE);
    EXPECT_EQ(r.var("last"), nullptr);
    EXPECT_EQ(r.var("q"), nullptr);
    EXPECT_EQ(r.req().path, "/x");

    Read fits("GET /x HTTP/1.0\r\nReferer: " + std::string(HTTP_MAX_LINE - 10, 'r') +
              "\r\nHost: localhost\r\nCookie: last=1\r\n\r\n");
    EXPECT_EQ(fits.result, 0);
    EXPECT_EQ(fits.val("last"), "1");
}

TEST(Request, OverlongLineComesBackAsNextLine) {
    Capture c;
    c.feed(std::string(10, 'x') + "\nrest\n");
    std::string line;
    EXPECT_EQ(http_read_line(c.srv(), line, 4), 1);
    EXPECT_EQ(line, "xxxx");
    EXPECT_EQ(http_read_line(c.srv(), line, 100), 1);
    EXPECT_EQ(line, "xxxxxx");
    EXPECT_EQ(http_read_line(c.srv(), line, 100), 1);
    EXPECT_EQ(line, "rest");
    EXPECT_EQ(http_read_line(c.srv(), line, 100), 0);
}

// A client that sends half a request line and then nothing is dropped once
// the request's time is up.
TEST(Request, StalledClientTimesOut) {
    // The limit a tenth as long, as the test knob makes it.
    struct Scaled {
        Scaled() { http_time_scale = 10; }
        ~Scaled() { http_time_scale = 1; }
    } scaled;
    const double limit = http_limit_ms(HTTP_REQUEST_TIMEOUT_MS) / 1000.0;
    Capture c;
    c.feed("GET /Wiki/Sta", false);
    auto t0 = std::chrono::steady_clock::now();
    int r = request_read(c.srv());
    auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r, REQUEST_TIMEOUT);
    EXPECT_GT(secs, 0.8 * limit);
    EXPECT_LT(secs, 5 * limit);
    EXPECT_EQ(c.take(), "");
}

// The event loop hands a request over once request_complete says it is
// whole: that must be exactly where request_read stops taking bytes, for
// every way a request can be cut into lines, limits and bodies.
TEST(Request, CompleteWhereTheReaderStops) {
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {
        "GET /a HTTP/1.0",
        "POST /Save/X HTTP/1.0",
        "HEAD / HTTP/1.0",
        "G\rET /x",
        "\r\n",
        "\n",
        "\r",
        "Content-Length: 5",
        "content-length: 12",
        "Content-Length: -3",
        "Content-Length: 99999999",
        "Cookie: a=1",
        "X: y",
        "body=text&more",
        " ",
        "ab",
    };
    for (int round = 0; round < 3000; round++) {
        std::string bytes;
        int n = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < n; i++)
            bytes += pieces[rng() % pieces.size()];
        Capture c;
        httpd *srv = c.srv();
        srv->readBuf = bytes;
        srv->readBufRemain = static_cast<int>(bytes.size());
        srv->inputEnded = true;
        request_read(srv);
        size_t consumed = bytes.size() - static_cast<size_t>(srv->readBufRemain);
        var_exit(srv->variables);

        RequestFrame f;
        std::string seen;
        size_t done = std::string::npos;
        for (size_t i = 0; i < bytes.size() && done == std::string::npos; i++) {
            seen += bytes[i];
            if (request_complete(srv, f, seen)) done = seen.size();
        }
        // Complete exactly where the reader stopped, or never when the
        // reader ran out of input.
        if (done == std::string::npos)
            EXPECT_EQ(consumed, bytes.size()) << testing::PrintToString(bytes);
        else
            EXPECT_EQ(done, consumed) << testing::PrintToString(bytes);
    }
}
