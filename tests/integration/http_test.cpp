// The server seen from a client: static files, caching, error answers,
// refused requests, time-outs and the log lines, through the real binary.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include "support/wiki_fixture.h"

namespace {

using Http = WikiFixture;

// The not-found test compares whole bodies with this text and takes the byte count expected in the
// access log from its length, so a change to the server's page has to be made here too.
const char *const kNotFoundBody = "<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD>\n"
                                  "<BODY><H1>The request URL was not found!</H1>\n"
                                  "</BODY></HTML>\n";

TEST_F(Http, StaticFilesGetTheirContentTypeAndExactBytes) {
    struct Case {
        std::string url, file, type;
    };
    // The upper-case ".PNG" entry requires the suffix to be matched without regard to case, and
    // the image entries under /Files show that this prefix is not limited to style sheets.
    const std::vector<Case> cases = {
        {"/Files/twhtml.css", filedir + "/twhtml.css", "text/css; charset=UTF-8"},
        {"/Files/x.PNG", filedir + "/x.PNG", "image/png"},
        {"/Files/x.jpeg", filedir + "/x.jpeg", "image/jpeg"},
        {"/Images/person.png", imagedir + "/person.png", "image/png"},
        {"/Images/a.gif", imagedir + "/a.gif", "image/gif"},
        {"/Images/b.jpg", imagedir + "/b.jpg", "image/jpeg"},
        {"/Images/c.xbm", imagedir + "/c.xbm", "image/xbm"},
    };
    // Binary content with bytes the UTF-8 conversion would change.
    std::string content = std::string("\x89PNG\r\n\x1a\n\xe4\xf6\xfc", 11) + std::string(3, '\0');
    // Each file ends with its own URL, so serving the wrong file shows up in the body. For
    // "/Images/a.gif" the 14 common bytes and the 13 of the URL give a Content-Length of 27.
    for (const Case &c : cases)
        write_file(c.file, content + c.url);
    ASSERT_TRUE(start());
    for (const Case &c : cases) {
        HttpResponse r = get(c.url);
        EXPECT_EQ(r.statusLine, "HTTP/1.0 200 Output Follows") << c.url;
        EXPECT_EQ(r.header("Content-Type"), c.type) << c.url;
        EXPECT_EQ(r.body, content + c.url) << c.url;
        EXPECT_EQ(r.header("Content-Length"), std::to_string(content.size() + c.url.size()));
        EXPECT_FALSE(r.header("Last-Modified").empty());
    }
}

TEST_F(Http, HeaderBlockOrderOfAFile) {
    write_file(filedir + "/a.css", "body{}");
    ASSERT_TRUE(start());
    HttpResponse r = get("/Files/a.css");
    std::regex head(
        "Server: TarnWell\r\n"
        "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
        "img-src 'self' data:; connect-src 'self'; form-action 'self'; base-uri 'none'; "
        "frame-ancestors 'none'\r\n"
        "Referrer-Policy: same-origin\r\n"
        "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n"
        "Connection: close\r\n"
        "Content-Type: text/css; charset=UTF-8\r\n"
        "Content-Length: 6\r\n"
        "Last-Modified: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} [0-9:]{8} GMT\r\n");
    // regex_match has to consume the whole header block, so an added, missing or reordered header
    // fails the test. The pattern starts at "Server:", which is why the status line is checked
    // separately on the raw answer.
    EXPECT_TRUE(std::regex_match(r.head, head)) << r.head;
    // rfind with position 0 can only match at the very start, which makes this a "begins with"
    // test.
    EXPECT_EQ(r.raw.rfind("HTTP/1.0 200 Output Follows\r\n", 0), 0u);
}

TEST_F(Http, RelativeFileDirectoryIsTakenFromThePageDirectory) {
    // The same relative path exists below both pagedir and root, so the body tells which directory
    // the server resolved it against.
    config["Files"]["filedir"] = "files";
    write_file(pagedir + "/files/x.css", "from pagedir");
    write_file(root + "/files/x.css", "wrong place"); // root/files is the default filedir
    ASSERT_TRUE(start());
    HttpResponse r = get("/Files/x.css");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "from pagedir");
}

TEST_F(Http, NotModifiedOnlyForTheExactLastModifiedText) {
    write_file(filedir + "/a.css", "body{}");
    ASSERT_TRUE(start());
    HttpResponse first = get("/Files/a.css");
    std::string lm = first.header("Last-Modified");
    // Without a date to send back, the conditional request below would prove nothing.
    ASSERT_FALSE(lm.empty());
    HttpResponse again =
        request("GET /Files/a.css HTTP/1.0\r\nIf-Modified-Since: " + lm + "\r\n\r\n");
    EXPECT_EQ(again.statusLine, "HTTP/1.0 304 Not Modified");
    EXPECT_EQ(again.body, "");
    EXPECT_EQ(again.header("Content-Length"), "");
    HttpResponse other = request(
        "GET /Files/a.css HTTP/1.0\r\nIf-Modified-Since: Mon, 01 Jan 2001 00:00:00 GMT\r\n\r\n");
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.body, "body{}");
    // The last number is the body size, 0 here because a 304 carries no body.
    EXPECT_NE(access_log().find("GET \"/Files/a.css\" 304 0\n"), std::string::npos);
}

TEST_F(Http, NotFoundAnswersWithPageAndErrorLogLine) {
    std::filesystem::create_directories(filedir + "/sub");
    // This file and the directory "sub" really exist, so their 404s must come from the kind of
    // name or entry asked for, not from a failed lookup.
    write_file(filedir + "/.hidden", "secret");
    ASSERT_TRUE(start());
    struct Case {
        std::string url, type;
    };
    // The content type is chosen from the name before the file is looked at.
    const std::vector<Case> cases = {{"/Images/missing.png", "image/png"},
                                     {"/Images/missing.css", "text/html"},
                                     {"/Files/", "text/html"},
                                     {"/Files/sub", "text/html"},
                                     {"/Files/.hidden", "text/html"},
                                     {"/Nowhere/x", "text/html"},
                                     {"/files/x.css", "text/html"}};
    for (const Case &c : cases) {
        HttpResponse r = get(c.url);
        EXPECT_EQ(r.statusLine, "HTTP/1.0 404 Not Found") << c.url;
        EXPECT_EQ(r.header("Content-Type"), c.type) << c.url;
        EXPECT_EQ(r.body, kNotFoundBody) << c.url;
    }
    std::string err = error_log();
    // One line is checked in full, with time stamp and client address. The loop below only looks
    // for the message and URL of the other cases, as plain text that needs no escaping.
    std::regex line("\\[(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d "
                    "\\d{4}\\] \\[error\\] \\[client 127\\.0\\.0\\.1\\] File does not exist: "
                    "/Images/missing\\.png\n");
    EXPECT_TRUE(std::regex_search(err, line)) << err;
    for (const Case &c : cases)
        EXPECT_NE(err.find("File does not exist: " + c.url + "\n"), std::string::npos) << c.url;
    EXPECT_NE(access_log().find("GET \"/Images/missing.png\" 404 " +
                                std::to_string(strlen(kNotFoundBody)) + "\n"),
              std::string::npos);
}

TEST_F(Http, AccessLogLineFormat) {
    write_file(filedir + "/a.css", "body{}");
    ASSERT_TRUE(start());
    ASSERT_EQ(get("/Files/a.css").status, 200);
    ASSERT_EQ(post("/Files/a.css", "x=1").status, 200);
    std::regex lines(
        "127\\.0\\.0\\.1 - - \\[\\d\\d/"
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/\\d{4}:\\d\\d:\\d\\d:\\d\\d "
        "[A-Z]+\\] GET \"/Files/a\\.css\" 200 6\n"
        "127\\.0\\.0\\.1 - - \\[[^\\]]+\\] POST \"/Files/a\\.css\" 200 6\n");
    // The match covers the entire log: exactly these two lines in request order, with nothing
    // logged by start() itself. A POST to a static file is answered like a GET, hence 6 bytes in
    // both.
    EXPECT_TRUE(std::regex_match(access_log(), lines)) << access_log();
}

TEST_F(Http, UnknownMethodIsRefusedWith501) {
    ASSERT_TRUE(start());
    HttpResponse r = request("DELETE / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(r.raw.rfind("HTTP/1.0 501 Not Implemented\r\n", 0), 0u) << r.raw;
    EXPECT_EQ(r.header("Allow"), "GET, HEAD, POST");
    EXPECT_EQ(r.body, "<HTML><HEAD><TITLE>501 Not Implemented</TITLE></HEAD>\n"
                      "<BODY><H1>Diese Anfrageart wird nicht unterst&uuml;tzt!</H1>\n"
                      "</BODY></HTML>\n");
    EXPECT_NE(error_log().find("[error] [client 127.0.0.1] Invalid method received\n"),
              std::string::npos);
    // A refused method leaves its trace in the error log only.
    EXPECT_EQ(access_log(), "");
    EXPECT_TRUE(running());
}

// The limit is the login form's without a login, the directory's with one.
TEST_F(Http, OversizedBodyGets413AndTheLimitItselfIsRead) {
    write_file(filedir + "/a.css", "body{}");
    write_user("HansMeier", "Ich bin Hans.", hash_of("geheim"));
    ASSERT_TRUE(start());
    std::string hans = login("HansMeier", "geheim");
    // Stop here if the login failed, since the large posts below are meant to meet the limit for
    // logged-in users.
    ASSERT_FALSE(hans.empty());
    // Bodies that name a form token get none added: the sizes are exact.
    HttpResponse big = post("/Files/a.css", "formtoken=" + std::string(1024000 - 10, 'x'), hans);
    EXPECT_EQ(big.statusLine, "HTTP/1.0 413 Request Entity Too Large");
    EXPECT_NE(big.body.find("413"), std::string::npos);
    EXPECT_NE(access_log().find("POST \"/Files/a.css\" 413 "), std::string::npos) << access_log();
    // "formtoken=" is 10 characters, so this body has exactly 1023999 bytes and is accepted, while
    // the one above with 1024000 was refused.
    HttpResponse limit = post("/Files/a.css", "formtoken=" + std::string(1023999 - 10, 'x'), hans);
    EXPECT_EQ(limit.status, 200);
    EXPECT_EQ(limit.body, "body{}");
    // Without a login the edge lies between 8192 and 8193 bytes. These bodies name no form token,
    // so the sizes hold only as long as post() adds nothing when no login is passed.
    EXPECT_EQ(post("/Files/a.css", std::string(8193, 'x')).status, 413);
    HttpResponse anonymous = post("/Files/a.css", std::string(8192, 'x'));
    EXPECT_EQ(anonymous.status, 200);
    EXPECT_EQ(anonymous.body, "body{}");
}

TEST_F(Http, StalledClientIsDroppedWhileTheNextOneIsServed) {
    write_file(filedir + "/a.css", "body{}");
    scale_time_limits(5);
    ASSERT_TRUE(start());
    int fd = connect_client();
    ASSERT_GE(fd, 0);
    // Seven bytes of a request line without its line end, so the server has to keep waiting for
    // the rest.
    ASSERT_EQ(write(fd, "GET /Fi", 7), 7);
    // Gives the server time to pick up the stalled connection first; otherwise the next client
    // might simply be served before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    HttpResponse next = get("/Files/a.css");
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, "body{}");
    // The next client did not wait for the stalled one: that one is still
    // connected, then dropped after its time with no answer at all.
    pollfd p{fd, POLLIN, 0};
    // With a time-out of 0, poll reports the present state. A closed connection would also count
    // as readable, so 0 means neither data nor a hang-up has arrived. The server's time limit must
    // therefore outlast the pause and the get() above.
    EXPECT_EQ(poll(&p, 1, 0), 0);
    // Bounds the read below: if the server never drops the client, read returns -1 after 15
    // seconds and the test fails instead of hanging.
    timeval tv{15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[256];
    // 0 is an orderly end of the connection with no bytes before it; an error page would give a
    // positive count.
    EXPECT_EQ(read(fd, buf, sizeof buf), 0);
    close(fd);
    // The closing quote matters: the served request is logged as "/Files/a.css" and also contains
    // "/Fi", but not directly followed by a quote.
    EXPECT_EQ(access_log().find("/Fi\""), std::string::npos);
}

} // namespace
