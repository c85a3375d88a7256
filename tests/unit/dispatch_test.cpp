/*
 * Takes requests through the HTTP server from raw text to answer bytes and checks which entry
 * answered, the status, headers and body, and the log lines. The fixture sets up directories,
 * handlers and in-memory logs, and its get() feeds a request, reads and dispatches it, takes the
 * output and then resets the request state so that the same capture can serve the next one.
 * Handlers leave their trace in a shared string that is emptied in SetUp but not between requests,
 * so it names the last handler that ran. The final test uses real sockets to cover accepting,
 * timing out and closing.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "http/request.h"
#include "http/svr.h"
#include "support/capture.h"
#include "support/file_modes.h"

namespace fs = std::filesystem;

namespace {

std::string handled; // which handler answered, and with which path

void root_handler(httpd *s) {
    handled = "root " + s->request.path;
    svr_puts(s, "root");
}
// Writes nothing on purpose for the log check: such a request is still logged as 200, with a size
// of 0.
void wiki_handler(httpd *s) {
    handled = "wiki " + s->request.path;
}
void rss_handler(httpd *s) {
    handled = "rss";
    svr_puts(s, "feed");
}

// A server with the wiki's kind of URL table over a temporary file directory.
class Dispatch : public testing::Test {
  protected:
    fs::path dir;
    Capture c;
    MemLog access, error;

    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/tw_dispatch_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::create_directory(dir / "files");
        fs::create_directory(dir / "files" / "sub");
        write("files/x.PNG", "png-bytes");
        write("files/x.jpeg", "jpeg");
        write("files/a.css", "body{}");
        // The percent sign is part of the file name. A request for a%20b.png must find this file,
        // which shows that file paths are looked up without decoding.
        write("files/a%20b.png", "escaped");
        write("files/.hidden", "secret");
        // Lies beside the served directory and not in it; its text in an answer would mean that a
        // path had led out of there.
        write("secret", "outside");
        httpd *s = c.srv();
        svr_set_filebase(s, dir.c_str());
        svr_set_accesslog(s, access.fp);
        svr_set_errorlog(s, error.fp);
        svr_register_dirhandler(s, "/", nullptr, root_handler);
        svr_register_dirhandler(s, "/Wiki", nullptr, wiki_handler);
        // "files" is relative to the file base set above, while /Images names the same directory
        // by its absolute path.
        svr_register_dir(s, "/Files", nullptr, "files");
        svr_register_dir(s, "/Images", nullptr, (dir / "files").c_str());
        // No file of this name exists in the directory, so "feed" can come from the handler alone.
        svr_register_filehandler(s, "/Files", "changes.rss", 0, nullptr, rss_handler);
        handled.clear();
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const char *name, const char *text) { std::ofstream(dir / name) << text; }

    // Feeds one request, runs the cycle of the main loop and returns the answer.
    std::string get(const std::string &target, const std::string &headers = "") {
        // The connection stays open, so one capture serves several requests.
        c.feed("GET " + target + " HTTP/1.0\r\n" + headers + "\r\n", false);
        // Dispatch happens just for a request that was read completely. For a refused one the
        // reading has already written the answer.
        if (svr_read_request(c.srv()) == 0) svr_process_request(c.srv());
        std::string out = c.take();
        // Reset by hand because svr_end_request would close the client connection, and the capture
        // is needed for further requests. The output must be taken before this.
        var_exit(c.srv()->variables);
        request_clear(c.srv());
        c.srv()->readDeadlineSet = false;
        return out;
    }
};

std::string status_line(const std::string &out) {
    return out.substr(0, out.find("\r\n"));
}
std::string header(const std::string &out, const std::string &name) {
    size_t p = out.find("\r\n" + name + ": ");
    if (p == std::string::npos) return "<none>";
    p += name.size() + 4;
    return out.substr(p, out.find("\r\n", p) - p);
}
std::string body(const std::string &out) {
    size_t p = out.find("\r\n\r\n");
    return p == std::string::npos ? "<none>" : out.substr(p + 4);
}

const char not_found[] = "<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD>\n"
                         "<BODY><H1>The request URL was not found!</H1>\n"
                         "</BODY></HTML>\n";

} // namespace

TEST_F(Dispatch, FilesAndContentTypes) {
    // A missing .png keeps its image type although the body is the HTML page, while a missing .css
    // gets text/html. The upper case .PNG must still be known as an image. Names with a leading
    // dot, directories and a second level under /Wiki give 404, and /wiki doesn't match /Wiki.
    struct {
        const char *target, *status, *type, *body;
    } cases[] = {
        {"/Files/x.PNG", "HTTP/1.0 200 Output Follows", "image/png", "png-bytes"},
        {"/Files/x.jpeg", "HTTP/1.0 200 Output Follows", "image/jpeg", "jpeg"},
        {"/Files/a.css", "HTTP/1.0 200 Output Follows", "text/css; charset=UTF-8", "body{}"},
        {"/Files/a%20b.png", "HTTP/1.0 200 Output Follows", "image/png", "escaped"},
        {"/Images/missing.png", "HTTP/1.0 404 Not Found", "image/png", not_found},
        {"/Images/missing.css", "HTTP/1.0 404 Not Found", "text/html", not_found},
        {"/Files/.hidden", "HTTP/1.0 404 Not Found", "text/html", not_found},
        {"/Files/..", "HTTP/1.0 404 Not Found", "text/html", not_found},
        {"/Files/sub", "HTTP/1.0 404 Not Found", "text/html", not_found},
        {"/Files/", "HTTP/1.0 404 Not Found", "text/html", not_found},
        {"/Wiki/A/B", "HTTP/1.0 404 Not Found", "text/html", not_found},
        {"/wiki/StartPage", "HTTP/1.0 404 Not Found", "text/html", not_found},
    };
    for (const auto &t : cases) {
        std::string out = get(t.target);
        EXPECT_EQ(status_line(out), t.status) << t.target;
        EXPECT_EQ(header(out, "Content-Type"), t.type) << t.target;
        EXPECT_EQ(body(out), t.body) << t.target;
        if (std::string(t.status).find("200") != std::string::npos) {
            EXPECT_EQ(header(out, "Content-Length"), std::to_string(std::strlen(t.body)));
            EXPECT_NE(header(out, "Last-Modified"), "<none>");
        }
    }
    // The handler for "/" must not step in for paths that match nothing else.
    EXPECT_TRUE(handled.empty()) << handled;
    EXPECT_NE(error.text().find("] [error] [client 127.0.0.1] File does not exist: "
                                "/Images/missing.png\n"),
              std::string::npos)
        << error.text();
}

TEST_F(Dispatch, HandlersAndPrecedence) {
    EXPECT_EQ(body(get("/Files/changes.rss")), "feed");
    EXPECT_EQ(handled, "rss");
    get("/Files/../secret");
    // The path is shortened to /secret before the lookup, so it no longer belongs to /Files and
    // goes to the root handler instead of the file.
    EXPECT_EQ(handled, "root /secret");
    get("/");
    EXPECT_EQ(handled, "root /");
    get("/Wiki/StartPage?x=1");
    // The query part is split off before the handler sees the path.
    EXPECT_EQ(handled, "wiki /Wiki/StartPage");
    // The access log has one line per dispatched request, after the handler.
    std::string log = access.text();
    // The number after the status is the body size: 4 bytes of "feed".
    EXPECT_NE(log.find("] GET \"/Files/changes.rss\" 200 4\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] GET \"/Wiki/StartPage\" 200 0\n"), std::string::npos) << log;
}

TEST_F(Dispatch, NotModifiedOnEchoedDate) {
    std::string first = get("/Files/x.PNG");
    std::string lm = header(first, "Last-Modified");
    std::string again = get("/Files/x.PNG", "If-Modified-Since: " + lm + "\r\n");
    EXPECT_EQ(status_line(again), "HTTP/1.0 304 Not Modified");
    EXPECT_EQ(body(again), "");
    // A 304 has no body, so it must not announce a length either.
    EXPECT_EQ(header(again, "Content-Length"), "<none>");
}

TEST_F(Dispatch, UnreadableFileGets404) {
    write("files/locked.txt", "x");
    chmod((dir / "files" / "locked.txt").c_str(), 0);
    // Root can read a file whatever its mode, so without this the request would be answered with
    // 200 when the tests run as root.
    HeldToFileModes held; // root too
    ASSERT_TRUE(held.ok());
    std::string out = get("/Files/locked.txt");
    EXPECT_EQ(status_line(out), "HTTP/1.0 404 Not Found");
    EXPECT_EQ(body(out), not_found);
}

TEST_F(Dispatch, PathWithoutSlashIsNotAnswered) {
    // The complaint about a bad path goes to standard output and not to a log, so the stream is
    // captured around the request.
    testing::internal::CaptureStdout();
    std::string out = get("foo");
    std::string printed = testing::internal::GetCapturedStdout();
    // Not even a status line is sent, and the access log stays empty too.
    EXPECT_EQ(out, "");
    EXPECT_EQ(printed, "Invalid request path 'foo'\n");
    EXPECT_EQ(access.text(), "");
}

TEST_F(Dispatch, RefusedMethodGets501WithItsPage) {
    // Fed directly and not through get(), which would hide the return value. The page below is
    // compared in full, so it must not contain the requested path.
    c.feed("PUT /<script> HTTP/1.0\r\n\r\n");
    EXPECT_EQ(svr_read_request(c.srv()), -1);
    std::string out = c.take();
    EXPECT_EQ(status_line(out), "HTTP/1.0 501 Not Implemented");
    EXPECT_EQ(header(out, "Allow"), "GET, HEAD, POST");
    EXPECT_EQ(header(out, "Content-Type"), "text/html");
    EXPECT_EQ(body(out), "<HTML><HEAD><TITLE>501 Not Implemented</TITLE></HEAD>\n"
                         "<BODY><H1>Diese Anfrageart wird nicht unterst&uuml;tzt!</H1>\n"
                         "</BODY></HTML>\n");
    EXPECT_NE(error.text().find("] [error] [client 127.0.0.1] Invalid method received\n"),
              std::string::npos);
    // The request is refused while being read and so never reaches the dispatch that writes the
    // access log. A body that is too large is treated differently and does get a line.
    EXPECT_EQ(access.text(), "");
}

TEST_F(Dispatch, OversizedBodyGets413AndALogLine) {
    // Just 100000 of the announced 5000000 bytes are there. The refusal has to follow from the
    // announced length, without waiting for the rest.
    c.feed("POST /Save/X HTTP/1.0\r\nContent-Length: 5000000\r\n\r\n" + std::string(100000, 'a'));
    EXPECT_EQ(svr_read_request(c.srv()), -2);
    std::string out = c.take();
    EXPECT_EQ(status_line(out), "HTTP/1.0 413 Request Entity Too Large");
    EXPECT_EQ(body(out), "<HTML><HEAD><TITLE>413 Request Entity Too Large</TITLE></HEAD>\n"
                         "<BODY><H1>The request body is too large!</H1>\n"
                         "</BODY></HTML>\n");
    EXPECT_NE(
        access.text().find("] POST \"/Save/X\" 413 " + std::to_string(body(out).size()) + "\n"),
        std::string::npos)
        << access.text();
    // Nothing of the refused body may have been turned into form variables.
    EXPECT_EQ(c.srv()->variables, nullptr);
}

TEST_F(Dispatch, StaticStringEntries) {
    static const char text[] = "hello \xE4";
    // The text has 7 bytes, and the last one becomes two in UTF-8, which makes the announced
    // length 8.
    svr_register_string(c.srv(), "/s", "t", 1, nullptr, text);
    std::string out = get("/s/t");
    // The announced length is that of the bytes sent, after conversion.
    EXPECT_EQ(header(out, "Content-Length"), "8");
    EXPECT_EQ(body(out), "hello \xC3\xA4");
    EXPECT_EQ(body(get("/s/")), "hello \xC3\xA4"); // index flag
    std::string again = get("/s/t", "If-Modified-Since: " + header(out, "Last-Modified") + "\r\n");
    EXPECT_EQ(status_line(again), "HTTP/1.0 304 Not Modified");
}

TEST_F(Dispatch, PreloadCanStopTheEntry) {
    svr_register_filehandler(
        c.srv(), "/p", "x", 0,
        [](httpd *s) {
            // The status set by the preload function is what gets logged. Its -1 keeps the main
            // handler from running, hence the empty trace and the size of 0.
            svr_set_response(s, "403");
            return -1;
        },
        rss_handler);
    get("/p/x");
    EXPECT_TRUE(handled.empty());
    EXPECT_NE(access.text().find("] GET \"/p/x\" 403 0\n"), std::string::npos);
}

// A global, because the handler is registered as a plain function and the test cases have no other
// way to pass it a setting.
bool binary_headers_first = false;
void binary_handler(httpd *s) {
    if (binary_headers_first) svr_send_headers(s);
    svr_send_binary(s, "ab", 2);
    svr_send_binary(s, "cd", 2);
}

// Bytes built in memory are sent piece by piece; the not-modified answer is
// only possible while nothing has been sent.
TEST_F(Dispatch, BinaryPiecesAndNotModified) {
    // The same second as the date in the header below. Content built in memory counts as changed
    // at server start, so this makes the two dates equal.
    c.srv()->startTime = 784111777;
    svr_register_filehandler(c.srv(), "/b", "x", 0, nullptr, binary_handler);
    const std::string ims = "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
    // With equal dates the first piece turns into a 304 and the second piece is dropped as well.
    // Once the headers are out, the 200 stands and both pieces are sent, 2 + 2 = 4 bytes.
    struct {
        bool headersFirst;
        std::string headers, status, body, log;
    } cases[] = {
        {false, "", "HTTP/1.0 200 Output Follows", "abcd", "200 4"},
        {false, ims, "HTTP/1.0 304 Not Modified", "", "304 0"},
        {true, ims, "HTTP/1.0 200 Output Follows", "abcd", "200 4"},
    };
    for (const auto &t : cases) {
        binary_headers_first = t.headersFirst;
        std::string out = get("/b/x", t.headers);
        EXPECT_EQ(status_line(out), t.status) << t.headersFirst << t.headers;
        EXPECT_EQ(body(out), t.body) << t.headersFirst << t.headers;
        // The pieces go out one at a time, so the total isn't known when the headers are sent.
        EXPECT_EQ(header(out, "Content-Length"), "<none>");
        std::string log = access.text();
        // The log grows over the cases, so the last closing quote is searched; what follows it is
        // status and size of the newest line.
        EXPECT_EQ(log.substr(log.rfind("\" ") + 2), t.log + "\n");
    }
}

TEST(Connection, AcceptTimeoutAndEnd) {
    // Port 0 lets the system pick a free port, which getsockname then reports.
    httpd *s = svr_new(nullptr, 0);
    ASSERT_NE(s, nullptr);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(s->serverSock, reinterpret_cast<sockaddr *>(&addr), &len), 0);

    timeval tv{0, 50000};
    EXPECT_EQ(svr_get_connection(s, &tv), 0);
    EXPECT_EQ(s->clientSock, -1);
    // The caller's timeout must come back unchanged, since select may write the remaining time
    // into the value it is given.
    EXPECT_EQ(tv.tv_usec, 50000);

    // The listening socket takes both families; the port is at the same place.
    int cl = socket(AF_INET, SOCK_STREAM, 0);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(cl, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(send(cl, "GET /a?x=1 HTTP/1.0\r\n\r\n", 23, 0), 23);
    tv = {5, 0};
    ASSERT_EQ(svr_get_connection(s, &tv), 1);
    // An IPv4 client on a socket for both families must be shown in plain dotted form, without the
    // IPv6 prefix of a mapped address.
    EXPECT_EQ(s->client_ip, "127.0.0.1");
    ASSERT_EQ(svr_read_request(s), 0);
    // Set so that the check after svr_end_request can tell that the response status survives while
    // the request and its variables are cleared.
    svr_set_response(s, "204");
    svr_end_request(s);
    EXPECT_EQ(s->clientSock, -1);
    EXPECT_EQ(s->request.method, 0);
    EXPECT_EQ(s->request.path, "");
    EXPECT_EQ(s->variables, nullptr);
    EXPECT_EQ(s->response.response, "204");
    char b;
    EXPECT_EQ(recv(cl, &b, 1, 0), 0); // closed without an answer
    close(cl);

    // A failing accept is no connection, and it is not retried at once.
    int p[2];
    // The read end of a pipe with a byte waiting counts as ready, but accept fails on it because
    // it is no socket. That brings about the error without touching the real listener.
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(::write(p[1], "x", 1), 1);
    int listener = s->serverSock;
    s->serverSock = p[0];
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(svr_get_connection(s, &tv), -1);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    // The failure has to be followed by a pause, or a lasting error would keep the main loop
    // spinning. Half the delay is asked for, to leave room for timer inaccuracy.
    EXPECT_GE(ms, HTTP_ACCEPT_RETRY_MS / 2);
    EXPECT_EQ(s->clientSock, -1);
    EXPECT_EQ(s->client_ip, "");
    // The real listener goes back in before svr_del, so that the server is taken down with its own
    // socket and the pipe is closed here.
    s->serverSock = listener;
    close(p[0]);
    close(p[1]);
    svr_del(s);
}
