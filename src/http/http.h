// The server records: the server itself, the request being served, the
// response being written and the tree of URL directories.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "base/answer.h"
#include "base/var.h"

// Limits a client can observe, applied where the text enters.
constexpr size_t HTTP_MAX_LINE = 1023999;      // one request or header line
constexpr size_t HTTP_MAX_VALUE = 1023;        // path and header values
constexpr size_t HTTP_MAX_BODY = 1023999;      // request body
constexpr size_t HTTP_MAX_HEAD = 2048000;      // all header lines: two of the longest
constexpr size_t HTTP_MAX_FIELDNAME = 49;      // form field name after "." -> "_dot_"
constexpr size_t HTTP_MAX_AUTH = 99;           // decoded Basic credentials
constexpr size_t HTTP_MAX_AUTHPART = 127;      // user name, password of Basic credentials
constexpr size_t HTTP_MAX_HEADERS = 1024;      // the extra header lines of a response
constexpr size_t HTTP_CLIENT_IP = 45;          // IPv6 text, or dotted decimal IPv4
constexpr int HTTP_REQUEST_TIMEOUT_MS = 10000; // whole request must arrive within
constexpr int HTTP_WRITE_TIMEOUT_MS = 10000;   // a stalled reader is given up after
constexpr size_t HTTP_READ_CHUNK = 4096;       // bytes taken from the connection at once
constexpr size_t HTTP_OUT_BUFFER = 65536;      // response bytes collected before a write
constexpr size_t HTTP_MAX_STATUS = 1023;       // status text and content type
constexpr size_t HTTP_MAX_AUTH_HEADER = 254;   // the WWW-Authenticate line
constexpr int HTTP_ACCEPT_RETRY_MS = 1000;     // pause after a failed accept
// A body above HTTP_MAX_BODY (allowed only where a directory raised its
// limit, for uploads) gets this much more reading time per byte.
constexpr size_t HTTP_MIN_BODY_RATE = 100 * 1024; // bytes per second

// The event loop's bounds.
constexpr size_t HTTP_SPOOL_MEMORY = 262144;  // unsent answer kept in memory, then in a file
constexpr long long HTTP_MAX_SPOOL = 1 << 30; // unsent answer beyond which it is given up
constexpr int HTTP_LISTEN_QUEUE = 1024;       // clients waiting beyond the connection cap
constexpr size_t HTTP_MAX_CONNECTIONS = 8192; // open at once, at most
constexpr int HTTP_FD_RESERVE = 64;           // descriptors kept for pages, logs and RCS
constexpr int HTTP_SHUTDOWN_MS = 10000;       // after a stop, open connections may finish within
// Request bytes held in memory by all connections together (the default of
// [General] requestmemory), and what each connection may always hold of it,
// so that a small request is still answered while floods hold the rest.
constexpr size_t HTTP_REQUEST_MEMORY = 64u << 20;
constexpr size_t HTTP_FIRST_ALLOWANCE = 16384;
// A body above this goes to an unlinked temporary file as it arrives.
constexpr size_t HTTP_BODY_MEMORY = 65536;
// The body limit of a request without a valid login: the login form's.
constexpr size_t HTTP_ANON_BODY = 8192;
// Connections of one address at most (the default of [General]
// connectionsperaddress); never more than half of the connection cap.
constexpr size_t HTTP_CONNECTIONS_PER_ADDRESS = 512;
// A reader is kept while it takes at least this much of its answer in every
// write time-out (or the rest of it).
constexpr long long HTTP_MIN_WRITE_PROGRESS = 1024;

// For tests only: the time limits a client or a stop is held to (request,
// write, shutdown, and the wiki's wait for a connection) are divided by
// this, so that a test of them waits a fraction of the real time.
// svr_init() takes it from TARNWELL_TEST_TIME_SCALE; 1 otherwise.
inline int http_time_scale = 1;
// A time limit in milliseconds as it holds in this process.
inline int http_limit_ms(int ms) {
    return ms / http_time_scale;
}

struct httpd;
struct httpLoop;
struct httpConn;
using HttpHandler = void (*)(httpd *);
using HttpPreload = int (*)(httpd *);
// Tells from a request's Cookie and Authorization header values (each empty
// when absent), the proxy sign-in header's value (empty unless it came once,
// with one value) and the peer's address whether it carries a valid login;
// installed by the application, as this layer knows no users. Called before
// a body is read.
using HttpLoginProbe = bool (*)(std::string_view cookie, std::string_view authorization,
                                std::string_view proxyUser, std::string_view peer);

enum {
    CONTENT_FILE = 1,
    CONTENT_FILE_HANDLER = 2,
    CONTENT_STRING = 4,
    CONTENT_DIR = 5,
    CONTENT_DIR_HANDLER = 6,
};

struct httpContent {
    std::string name; // empty for the two kinds that answer every name
    bool hasName = false;
    int type = 0;
    int indexFlag = 0;
    HttpHandler function = nullptr;
    const char *data = nullptr; // the caller's text, not copied
    std::string path;
    HttpPreload preload = nullptr;
    std::unique_ptr<httpContent> next;
};

struct httpDir {
    std::string name;
    // Largest request body for a URL of this directory; 0 is HTTP_MAX_BODY.
    size_t bodyLimit = 0;
    // Answers a body above bodyLimit in place of the server's 413 page.
    HttpHandler tooLarge = nullptr;
    std::unique_ptr<httpDir> children;
    std::unique_ptr<httpDir> next;
    std::unique_ptr<httpContent> entries;
};

struct httpReq {
    int method = 0;
    // A HEAD request: read and dispatched as GET (method is HTTP_GET), and
    // its answer goes out without the body.
    bool head = false;
    int contentLength = 0;
    int authLength = 0;
    std::string path;
    std::string userAgent;
    std::string referer;
    // The Origin and Host header values (the last of each), for the
    // application's same-origin check; originLines counts the Origin lines.
    std::string origin;
    int originLines = 0;
    std::string host;
    std::string ifModified;
    std::string contentType;
    std::string authUser;
    std::string authPassword;
    std::string requestLine; // the first line as sent, for the combined log
    // A multipart/form-data body is kept whole here for its handler instead
    // of being decoded into variables.
    std::string body;
    // A body that arrived in a temporary file (an upload above
    // HTTP_BODY_MEMORY) is mapped read-only here instead; request_body()
    // gives either.
    const char *mappedBody = nullptr;
    size_t mappedLength = 0;
    // The raw Cookie and Authorization values, for the login probe.
    std::string cookieHeader;
    std::string authHeader;
    // The proxy sign-in header (httpd::proxyUserHeader), as sent: its last
    // value, blanks around it dropped, and how many values came (repeated
    // lines and comma-separated lists both count), so the application can
    // refuse an ambiguous one. 0: not sent.
    std::string proxyUser;
    int proxyUserCount = 0;
    bool lengthSeen = false;
    bool lengthConflict = false; // two Content-Length lines that disagree
    bool bodyTooLarge = false;   // refused for its Content-Length (not its header lines)
    int starttime = 0;           // get_time() reading when reading began, milliseconds
};

struct httpRes {
    long length = 0;      // body bytes after UTF-8 conversion
    long sent = 0;        // bytes the connection took, header block included
    long headerBytes = 0; // size of the header block
    httpContent *content = nullptr;
    bool utf8 = true;
    bool headersSent = false;
    // The header block of a HEAD answer is out: body bytes are counted but
    // not sent.
    bool dropBody = false;
    std::string headers;
    std::string response;
    std::string contentType;
    // Numbers the responses of the process (0: none begun, as in tests that
    // write into a server record by hand): work whose result cannot change
    // while one answer is written is done once per serial.
    unsigned long serial = 0;
    // While set, every byte written is copied here as well (a page body
    // being kept for later views); owned by whoever set it.
    std::string *capture = nullptr;
};

// An answer on its way out: bytes in memory first, then (once the memory
// bound is passed) an unlinked temporary file, sent from with sendfile.
struct httpSpool {
    std::string buf;
    size_t pos = 0; // first unsent byte of buf
    int fd = -1;    // the file part, or -1
    long long fileSent = 0;
    long long fileLen = 0;
    long long sent = 0;         // bytes that reached the connection
    long long lastProgress = 0; // monotonic milliseconds of the last byte taken
    // The answer cannot be completed (no room for it, or the client took
    // nothing for the write time-out): the connection is reset, not closed.
    bool abandoned = false;
    // The access-log line of the answer, around its byte count, until the
    // bytes the client took are known.
    std::string logHead, logTail;
    long long logBody = 0, logHeaderBytes = 0;
    bool logDash = false; // "-" for no bytes
    bool logPending = false;
};

struct httpd {
    int port = 0;
    int serverSock = -1;
    int clientSock = -1;
    int readBufRemain = 0;
    int startTime = 0;
    std::string client_ip;
    std::string fileBasePath;
    std::string readBuf; // input buffer of the connection
    size_t readBufPos = 0;
    std::string host; // empty: every local address
    httpReq request;
    httpRes response;
    VarList variables;
    std::unique_ptr<httpDir> content;
    FILE *accessLog = nullptr;
    FILE *errorLog = nullptr;
    // Cookies get the Secure attribute (the wiki is reached over https).
    bool secureCookies = false;
    // Access-log lines in the combined log format of other web servers.
    bool combinedLog = false;

    // Output of the response; written when full and when the request ends
    // (or, for a connection of the event loop, as the client takes it).
    httpSpool spool;
    // Wall-clock deadline (get_time() milliseconds) for reading the request,
    // counted from the accept.
    int readDeadline = 0;
    bool readDeadlineSet = false;
    bool readTimedOut = false;
    // Once a write failed or timed out, the rest of the response is dropped.
    bool writeFailed = false;
    // The request buffer: the line being examined, later the body. After a
    // refused method it holds the method word.
    std::string reqBuf;
    // The whole request is in readBuf already (the event loop read it): the
    // reader takes no more from the connection.
    bool inputEnded = false;
    // After the answer, read away what the client still sends (a refused body).
    bool drainAfter = false;
    // The event loop's connections; conn is the one being served, null when
    // clientSock was set by hand (tests, benchmarks).
    httpLoop *loop = nullptr;
    httpConn *conn = nullptr;
    // The body of the current request in an unlinked temporary file (the
    // loop wrote it there), or -1; request_read maps it.
    int bodyFd = -1;
    long long bodyFdLength = 0;
    // Set by the application before the first connection.
    HttpLoginProbe loginProbe = nullptr;
    // The header a proxy in front signs its users in with; empty: none is
    // kept. Compared without regard to case.
    std::string proxyUserHeader;
    // Header lines ("Name: value\n" each) that every answer carries, error
    // pages and files included; set by the application.
    std::string everyAnswerHeaders;
    size_t requestMemory = HTTP_REQUEST_MEMORY;
    size_t connectionsPerAddress = HTTP_CONNECTIONS_PER_ADDRESS;
};

// The one server of the process (made by the application core at start-up).
extern httpd *server;
