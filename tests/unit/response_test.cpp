/*
 * These tests drive the server's response side in memory and compare the bytes it produces. A
 * Capture supplies an httpd, a request text is fed in and read, response functions write to it,
 * and take() or body() hands back the output for comparison with literal text. The locale and the
 * global server pointer are state shared by the whole process, so a test that changes one relies
 * on a scoped object to put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <memory>
#include <regex>
#include <string>

#include "http/request.h"
#include "http/svr.h"
#include "support/capture.h"

namespace {

// Checks only the form of a date: exactly three letters for weekday and month, not whether the
// names exist. It has no capture groups or anchors, so it can be pasted into a larger pattern.
const char date_re[] = "[A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT";

// Runs the test body under a German locale when one is installed, so English
// date names are really checked.
struct GermanLocale {
    // Must be declared before active: members are initialised in declaration order, and active
    // already changes the locale. The string copy is needed because a later setlocale call may
    // overwrite the returned text.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    // The second name is tried only if the first returns null. A failed setlocale changes nothing,
    // so with active false the test runs under the locale it found.
    bool active =
        std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "de_DE.ISO-8859-1");
    ~GermanLocale() { std::setlocale(LC_ALL, saved.c_str()); }
};

// Reads a plain request, which also resets the response.
void start(Capture &c) {
    c.feed("GET / HTTP/1.0\r\n\r\n");
    // A failing ASSERT returns from start() only; the calling test goes on.
    ASSERT_EQ(svr_read_request(c.srv()), 0);
}

} // namespace

TEST(Response, DefaultHeaderBlockAndUtf8Output) {
    Capture c;
    start(c);
    // The Latin-1 byte E4 leaves as the two bytes C3 A4. The length checked below is therefore 2:
    // it counts body bytes after conversion and leaves out the header block.
    svr_puts(c.srv(), "\xE4");
    std::string out = c.take();
    std::regex want(std::string("HTTP/1\\.0 200 Output Follows\r\nServer: TarnWell\r\nDate: ") +
                    date_re + "\r\nConnection: close\r\nContent-Type: text/html\r\n\r\n\xC3\xA4");
    EXPECT_TRUE(std::regex_match(out, want)) << out;
    EXPECT_EQ(c.srv()->response.length, 2);
}

TEST(Response, Utf8OffAndZeroBytes) {
    Capture c;
    start(c);
    svr_use_utf8(false);
    svr_puts(c.srv(), "\xE4");
    svr_putc(c.srv(), '\0');
    // The explicit size 2 keeps the zero byte in the expected string; without it the literal would
    // end after E4.
    EXPECT_EQ(c.body(), std::string("\xE4\0", 2));

    Capture d;
    start(d);
    svr_putc(d.srv(), '\0');
    svr_putc(d.srv(), '\xFC');
    // With conversion on, the zero byte is dropped and not counted, while FC becomes C3 BC, which
    // gives the length of 2.
    EXPECT_EQ(d.body(), "\xC3\xBC");
    EXPECT_EQ(d.srv()->response.length, 2);
}

TEST(Response, BareStatusGetsItsReasonPhraseAndLineEnd) {
    const struct {
        const char *status, *line;
    } cases[] = {
        {"404", "HTTP/1.0 404 Not Found"},
        {"403 ", "HTTP/1.0 403 Forbidden"},
        {"409\n", "HTTP/1.0 409 Conflict"},
        {"405", "HTTP/1.0 405 Method Not Allowed"},
        {"500", "HTTP/1.0 500 Internal Server Error"},
        {"418", "HTTP/1.0 418 Client Error"},
        {"403 Permission Denied\n", "HTTP/1.0 403 Permission Denied"},
        {"200 Output Follows\n", "HTTP/1.0 200 Output Follows"},
        {"", "HTTP/1.0 500 Internal Server Error"},
    };
    // The phrase is filled in when only a number is given, even with a trailing blank or line
    // feed. A status with its own phrase keeps it, 418 gets a general client error phrase, and an
    // empty status becomes 500.
    for (const auto &t : cases) {
        Capture c;
        start(c);
        svr_set_response(c.srv(), t.status);
        svr_send_headers(c.srv());
        svr_send_headers(c.srv()); // only once
        std::string out = c.take();
        EXPECT_EQ(out.rfind(std::string(t.line) + "\r\nServer: TarnWell\r\nDate: ", 0), 0u) << out;
        // The search starts at 1 to skip the status line at position 0, so a hit would mean the
        // second call had sent another block.
        EXPECT_EQ(out.find("HTTP/1.0", 1), std::string::npos);
    }
}

TEST(Response, CookiesInOrderWithAttributes) {
    Capture c;
    start(c);
    svr_set_cookie(c.srv(), "tarnwell-user", "Hans");
    svr_set_cookie(c.srv(), "tarnwell-auth", "x=y");
    svr_expire_cookie(c.srv(), "tarnwell-category");
    svr_puts(c.srv(), "x");
    // The first svr_puts has already sent the headers, so this cookie comes too late and must not
    // appear, neither as a header nor in the body.
    svr_set_cookie(c.srv(), "late", "1");
    svr_puts(c.srv(), "y");
    std::string out = c.take();

    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    // tm_year counts from 1900; the further 1 is there because the cookies expire in the following
    // calendar year.
    std::string year = std::to_string(tm.tm_year + 1900 + 1);
    std::string exp = "expires=[A-Z][a-z]{2}, \\d\\d-[A-Z][a-z]{2}-" + year +
                      " \\d\\d:\\d\\d:\\d\\d GMT; HttpOnly; SameSite=Lax\r\n";
    std::regex want("HTTP/1\\.0 200 Output Follows\r\nServer: TarnWell\r\n"
                    "Set-Cookie: tarnwell-user=Hans; path=/; " +
                    exp + "Set-Cookie: tarnwell-auth=x=y; path=/; " + exp +
                    "Set-Cookie: tarnwell-category=expired; path=/; expires=Mon, 01-Jan-2001 "
                    "00:00:00 GMT; HttpOnly; SameSite=Lax\r\n"
                    "Date: [^\r\n]*\r\nConnection: close\r\nContent-Type: text/html\r\n\r\nxy");
    EXPECT_TRUE(std::regex_match(out, want)) << out;
}

TEST(Response, HeaderLinesThatDoNotFitAreDroppedWhole) {
    Capture c;
    start(c);
    // Each line is 8 + 90 = 98 characters, or 99 with the line feed that svr_add_header supplies.
    std::string line = "X-Fill: " + std::string(90, 'f');
    for (int i = 0; i < 20; ++i)
        svr_add_header(c.srv(), line.c_str());
    // At 10 bytes this line can still fit after a 99-byte line was dropped, so one refusal must
    // not close the block to later lines.
    svr_add_header(c.srv(), "X-Last: 1\n");
    const std::string &h = c.srv()->response.headers;
    EXPECT_LT(h.size(), HTTP_MAX_HEADERS);
    EXPECT_EQ(h.back(), '\n');
    // Every line is whole: Server line, then only complete fill lines.
    size_t fills = (h.size() - 17 - 10) / (line.size() + 1);
    // The count of fill lines comes from the size: 17 bytes are the Server line and 10 the X-Last
    // line. The division rounds down, so a partly stored line would make the rebuilt text differ.
    EXPECT_EQ(
        h, "Server: TarnWell\n" + [&] {
            std::string s;
            for (size_t i = 0; i < fills; ++i)
                s += line + "\n";
            return s;
        }() + "X-Last: 1\n");
}

// Values that reach a header line from outside must not end the line early
// (forged header lines) or add cookie attributes.
TEST(Response, HeaderLinesWithLineBreaksOrCookiesWithSemicolonsAreRefused) {
    Capture c;
    start(c);
    svr_add_header(c.srv(), "X-One: 1\r\nSet-Cookie: forged=1");
    svr_add_header(c.srv(), "X-Two: 2\nX-Forged: 1\n");
    // Even a lone carriage return at the end is refused, whereas the single closing line feed of
    // X-Kept below is accepted.
    svr_add_header(c.srv(), "X-Three: 3\r");
    svr_set_cookie(c.srv(), "tarnwell-category", "Sport\r\nX-Forged: 1");
    svr_set_cookie(c.srv(), "tarnwell-category", "Sport; Domain=example.org");
    svr_set_cookie(c.srv(), "a;b", "1");
    svr_add_header(c.srv(), "X-Kept: 4\n");
    svr_add_header(c.srv(), "X-Kept-Too: 5");
    // The block is held with bare line feeds; CR LF appears only in what is sent. A refused call
    // leaves no trace, and later good lines are still added.
    EXPECT_EQ(c.srv()->response.headers, "Server: TarnWell\nX-Kept: 4\nX-Kept-Too: 5\n");
}

TEST(Response, LongTextsAreWrittenWhole) {
    Capture c;
    start(c);
    svr_use_utf8(false);
    std::string big(2000000, 'z');
    svr_printf(c.srv(), "%s!", big.c_str());
    svr_puts(c.srv(), big);
    std::string body = c.body();
    EXPECT_EQ(body.size(), 2 * big.size() + 1);
    // Index 2000000 is the first byte after the formatted run of z, so a '!' there shows that
    // svr_printf cut nothing.
    EXPECT_EQ(body[big.size()], '!');
    EXPECT_EQ(c.srv()->response.length, static_cast<long>(body.size()));
}

TEST(Response, DatesUseEnglishNames) {
    GermanLocale de;
    EXPECT_EQ(http_get_timestr(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_TRUE(std::regex_match(http_get_timestr(0), std::regex(date_re)));
    // The checks above have run in either case; the skip only reports that they did not run under
    // German names.
    if (!de.active) GTEST_SKIP() << "no German locale installed";
}

TEST(Response, NotModifiedTestComparesTheText) {
    Capture c;
    c.srv()->request.ifModified = "Sun, 06 Nov 1994 08:49:37 GMT";
    EXPECT_EQ(http_check_modified(c.srv(), 784111777), 0);
    EXPECT_EQ(http_check_modified(c.srv(), 784111778), 1);
    c.srv()->request.ifModified = "Sunday, 06-Nov-94 08:49:37 GMT";
    // This names the same second in another notation and still counts as modified, because the
    // header is compared as text and not parsed as a time.
    EXPECT_EQ(http_check_modified(c.srv(), 784111777), 1);
    c.srv()->request.ifModified.clear();
    EXPECT_EQ(http_check_modified(c.srv(), 784111777), 1);
}

TEST(Response, HeaderBlockWithLengthAndModTime) {
    Capture c;
    start(c);
    svr_set_contenttype(c.srv(), "image/png");
    http_send_headers(c.srv(), 12, 784111777);
    std::string out = c.take();
    EXPECT_NE(out.find("\r\nContent-Type: image/png\r\nContent-Length: 12\r\n"
                       "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n"),
              std::string::npos)
        << out;
}

TEST(Response, UrlEscaping) {
    EXPECT_EQ(http_escape("a/b c+d"), "a/b c%2Bd");
    // Here a space becomes '+', while http_escape leaves it alone. A real plus must be %2B in
    // both, or it would be read back as a space.
    EXPECT_EQ(svr_encode_url("a/b c+d"), "a/b+c%2Bd");
    EXPECT_EQ(http_escape("*-._@Zz09~%\x7F\xE4\t"), "*-._@Zz09%7E%25%7F%E4%09");
}

TEST(Response, BasicAuthAnswers) {
    Capture c;
    start(c);
    // The 0 means refused, and the complete 401 answer has already been written by then.
    EXPECT_EQ(svr_check_auth(c.srv(), "Wiki"), 0);
    std::string out = c.take();
    EXPECT_EQ(out.rfind("HTTP/1.0 401 Please Authenticate\r\nServer: TarnWell\r\n"
                        "WWW-Authenticate: Basic realm=\"Wiki\"\r\nDate: ",
                        0),
              0u)
        << out;
    EXPECT_EQ(out.substr(out.size() - 3), "\r\n\n");

    Capture d;
    d.feed("GET / HTTP/1.0\r\nAuthorization: Basic YTpi\r\n\r\n");
    svr_read_request(d.srv());
    EXPECT_EQ(svr_check_auth(d.srv(), "Wiki"), 1);
    // An accepted login writes nothing, so the caller can still choose status and headers.
    EXPECT_EQ(d.take(), "");
}

TEST(Response, LogLineFormats) {
    GermanLocale de;
    Capture c;
    MemLog access, error;
    svr_set_accesslog(c.srv(), access.fp);
    svr_set_errorlog(c.srv(), error.fp);
    c.feed("POST /Wiki/X HTTP/1.0\r\n\r\n");
    svr_read_request(c.srv());
    svr_set_response(c.srv(), "204");
    svr_write_accesslog(c.srv());
    svr_write_errorlog(c.srv(), "error", "Something");
    // Without an address the whole client part is left out of the error line, not written empty.
    c.srv()->client_ip.clear();
    svr_write_errorlog(c.srv(), "error", "No client");
    EXPECT_TRUE(std::regex_match(access.text(),
                                 std::regex("127\\.0\\.0\\.1 - - \\[\\d\\d/(Jan|Feb|Mar|Apr|May|"
                                            "Jun|Jul|Aug|Sep|Oct|Nov|Dec)/\\d{4}:\\d\\d:\\d\\d:"
                                            "\\d\\d [^\\]]+\\] POST \"/Wiki/X\" 204 0\n")))
        << access.text();
    std::string when =
        "\\[(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d "
        "\\d{4}\\] ";
    EXPECT_TRUE(
        std::regex_match(error.text(), std::regex(when +
                                                  "\\[error\\] \\[client 127\\.0\\.0\\.1\\] "
                                                  "Something\n" +
                                                  when + "\\[error\\] No client\n")))
        << error.text();
}

// The logged path is the decoded one: a line feed in it must not make a
// forged line of its own.
TEST(Response, AccessLogWritesControlCharactersOfThePathEscaped) {
    Capture c;
    MemLog access;
    svr_set_accesslog(c.srv(), access.fp);
    c.feed("GET /Wiki/X%0A1.2.3.4%20-%20-%20%5Bx%5D%20%22GET%20%2F%22%09200%200 HTTP/1.0\r\n\r\n");
    svr_read_request(c.srv());
    request_get_uri(c.srv());
    svr_write_accesslog(c.srv());
    std::string log = access.text();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // The decoded line feed and tab appear as \x0a and \x09, while quotes, brackets and blanks of
    // the path stay as they are.
    EXPECT_NE(log.find(" GET \"/Wiki/X\\x0a1.2.3.4 - - [x] \"GET /\"\\x09200 0\" 200 0\n"),
              std::string::npos)
        << log;
}

TEST(Response, FileBytesAreSentUnconverted) {
    char name[] = "/tmp/tw_resp_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // E4 would become C3 A4 if file bytes went through the conversion that svr_puts applies, and
    // the length would be 3 instead of 2.
    ASSERT_EQ(write(fd, "\xE4\n", 2), 2);
    close(fd);
    Capture c;
    start(c);
    http_send_headers(c.srv(), 0, 0);
    http_send_file(c.srv(), name);
    // A file that cannot be opened adds nothing to the body or the length.
    http_send_file(c.srv(), "/nonexistent/file");
    EXPECT_EQ(c.body(), "\xE4\n");
    EXPECT_EQ(c.srv()->response.length, 2);
    unlink(name);
}

// The capture helper itself: every response test builds on it.
TEST(Response, CaptureStartsResetAndSplitsAtTheHeaderBlock) {
    Capture c;
    // The text contains blank lines of both kinds, so a split anywhere but at the first header end
    // would lose part of the body.
    svr_puts(c.srv(), "a\r\n\r\nb\n\nc");
    std::string out = c.take();
    EXPECT_EQ(out.rfind("HTTP/1.0 200 Output Follows\r\nServer: TarnWell\r\n", 0), 0u) << out;
    EXPECT_NE(out.find("\r\nContent-Type: text/html\r\n\r\na\r\n\r\nb\n\nc"), std::string::npos)
        << out;

    Capture d;
    svr_puts(d.srv(), "a\r\n\r\nb\n\nc");
    EXPECT_EQ(d.body(), "a\r\n\r\nb\n\nc");
    Capture e;
    svr_send_text(e.srv(), "no\n\nheaders");
    EXPECT_EQ(e.body(), "no\n\nheaders");
}

TEST(Response, ReplacedCaptureLeavesServerOnTheNewOne) {
    httpd *before = server;
    {
        auto cap = std::make_unique<Capture>();
        // The new object is built while server still points to the old one, then the old one is
        // destroyed. Its destructor must not set server back over its successor.
        cap = std::make_unique<Capture>(); // the old one ends after the new one began
        EXPECT_EQ(server, cap->srv());
        svr_puts(server, "x");
        EXPECT_EQ(cap->body(), "x");
        auto inner = std::make_unique<Capture>();
        cap.reset(); // an older one ending first hands on what it saved
        EXPECT_EQ(server, inner->srv());
    }
    // Holds only if inner took over the pointer cap had saved; otherwise it would restore the
    // server of a destroyed Capture.
    EXPECT_EQ(server, before);
}
