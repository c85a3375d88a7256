#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/charset.h"
#include "base/log.h"
#include "base/misc.h"
#include "http/request.h"
#include "http/spool.h"
#include "http/svr.h"

namespace {

int ms_since(int start) {
    return static_cast<int>(static_cast<unsigned>(get_time()) - static_cast<unsigned>(start));
}

// Writes all bytes to the connection; a client that takes nothing for the
// write time-out is given up, and the rest of the response is dropped.
void write_out(httpd *srv, const char *data, size_t len) {
    if (srv->writeFailed || srv->clientSock < 0) return;
    int start = get_time();
    bool plain = false; // not a socket: plain blocking write
    while (len > 0) {
        ssize_t n;
        if (plain)
            n = write(srv->clientSock, data, len);
        else
            n = send(srv->clientSock, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            srv->response.sent += n;
            len -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOTSOCK && !plain) {
            plain = true;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int left = http_limit_ms(HTTP_WRITE_TIMEOUT_MS) - ms_since(start);
            if (left > 0) {
                pollfd p{srv->clientSock, POLLOUT, 0};
                int r = poll(&p, 1, left);
                if (r > 0 || (r < 0 && errno == EINTR)) continue;
            }
        }
        srv->writeFailed = true;
        return;
    }
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

std::string bounded(const char *s, size_t n) {
    std::string r = s ? s : "";
    if (r.size() > n) r.resize(n);
    return r;
}

// Most pieces of a page are words and blanks of plain ASCII, the same bytes
// in UTF-8.
bool is_ascii(std::string_view text) {
    const char *p = text.data();
    size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (w & 0x8080808080808080ull) return false;
    }
    for (; n > 0; p++, n--)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

// Body text: converted while the response is in UTF-8 mode, counted, and
// preceded by the header block on first use.
void put_text(httpd *srv, std::string_view text) {
    if (!srv->response.headersSent) http_send_headers(srv, 0, 0);
    if (srv->response.utf8 && !is_ascii(text)) {
        // One buffer for every call: the page goes out in many small pieces.
        static std::string conv;
        http_to_utf(conv, text);
        srv->response.length += static_cast<long>(conv.size());
        http_write(srv, conv.data(), conv.size());
        if (conv.capacity() > HTTP_OUT_BUFFER) std::string().swap(conv);
    } else {
        srv->response.length += static_cast<long>(text.size());
        http_write(srv, text.data(), text.size());
    }
}

void answer_auth(httpd *srv, const char *realm) {
    svr_set_response(srv, "401 Please Authenticate");
    std::string line = format("WWW-Authenticate: Basic realm=\"%s\"\n", realm ? realm : "");
    if (line.size() > HTTP_MAX_AUTH_HEADER) line.resize(HTTP_MAX_AUTH_HEADER);
    svr_add_header(srv, line.c_str());
    svr_puts(srv, "\n");
}

// The body bytes of an answer that reached the client: all of them once the
// answer is out, fewer when its sending was given up.
long long body_taken(long long sent, long long headerBytes, long long length) {
    return std::clamp(sent - headerBytes, 0LL, std::max(length, 0LL));
}

// Characters 32..127 left as they are by URL escaping (bit 2 of the table).
bool is_acceptable(unsigned char c) {
    return c == ' ' || c == '*' || c == '-' || c == '.' || c == '/' || (c >= '0' && c <= '9') ||
           c == '@' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The text with the value of every "token" field of a query masked as "*":
// a personal feed address opens the feed to whoever reads it, a log
// included. A field begins after "?" or "&", also percent-encoded (a path
// may quote a URL), and its value runs to the next "&", blank or the end.
std::string without_token(std::string_view text) {
    static constexpr std::string_view field = "token=";
    auto opens_field = [text](size_t at) {
        if (at >= 1 && (text[at - 1] == '?' || text[at - 1] == '&')) return true;
        if (at < 3 || text[at - 3] != '%') return false;
        char hi = text[at - 2], lo = static_cast<char>(text[at - 1] | 0x20);
        return (hi == '3' && lo == 'f') || (hi == '2' && lo == '6');
    };
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(field); at != std::string_view::npos;
         at = text.find(field, at + 1)) {
        if (!opens_field(at)) continue;
        size_t value = at + field.size();
        size_t end = std::min(text.find_first_of("& ", value), text.size());
        out.append(text.substr(from, value - from));
        out += '*';
        from = end;
        at = end - 1;
    }
    if (from == 0) return std::string(text);
    out.append(text.substr(from));
    return out;
}

// host ident user [time] "request line" status bytes "referer" "user agent",
// as log analysers read it. The wiki's logins are no HTTP authentication, so
// ident and user stay "-".
void combined_line(const httpd *srv, std::string &head, std::string &tail) {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    std::string when = tw_strftime_c("%d/%b/%Y:%T %z", &tm);
    const httpReq &req = srv->request;
    head = (srv->client_ip.empty() ? std::string("-") : srv->client_ip) + " - - [" + when + "] \"" +
           log_field(without_token(req.requestLine)) + "\" " +
           std::to_string(std::atoi(srv->response.response.c_str())) + " ";
    tail =
        " \"" + log_field(without_token(req.referer)) + "\" \"" + log_field(req.userAgent) + "\"\n";
}

// The line of the wiki's own format.
void plain_line(httpd *srv, std::string &head, std::string &tail) {
    // The path is decoded by then: a "%0A" in it must not start a forged
    // log line.
    std::string path = log_text(without_token(srv->request.path));
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    std::string when = tw_strftime_c("%d/%b/%Y:%T %Z", &tm);
    head = srv->client_ip + " - - [" + when + "] " + request_get_methodname(srv) + " \"" + path +
           "\" " + std::to_string(std::atoi(srv->response.response.c_str())) + " ";
    tail = "\n";
}

void put_log_line(FILE *log, const httpSpool &s, long long bytes) {
    std::string count = s.logDash && bytes == 0 ? std::string("-") : std::to_string(bytes);
    std::fputs((s.logHead + count + s.logTail).c_str(), log);
    std::fflush(log);
}

// The reason phrase for a status given as its bare code: strict clients
// refuse a status line without one.
const char *reason_phrase(int code) {
    switch (code) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 413:
        return "Request Entity Too Large";
    case 414:
        return "Request-URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        break;
    }
    switch (code / 100) {
    case 1:
        return "Informational";
    case 2:
        return "Success";
    case 3:
        return "Redirection";
    case 4:
        return "Client Error";
    default:
        return "Server Error";
    }
}

// "404", "404 " or "404\n" become "404 Not Found"; a status that has its
// text already is kept as it is (without its line end).
std::string status_line(std::string status) {
    while (!status.empty() && (status.back() == '\n' || status.back() == '\r'))
        status.pop_back();
    size_t digits = 0;
    while (digits < status.size() && status[digits] >= '0' && status[digits] <= '9')
        ++digits;
    if (digits != 3 || status.find_first_not_of(' ', digits) != std::string::npos) {
        // Nothing at all would leave the line without its code.
        return status.empty() ? std::string("500 Internal Server Error") : status;
    }
    status.resize(3);
    return status + " " + reason_phrase(std::atoi(status.c_str()));
}

} // namespace

void http_write(httpd *srv, const char *data, size_t len) {
    if (len == 0) return;
    if (srv->response.capture) srv->response.capture->append(data, len);
    if (srv->response.dropBody) return;
    if (srv->conn) {
        // A connection of the event loop: the answer is kept until the client
        // takes it; whatever it takes now goes at once, and a client that
        // went away ends the rendering.
        if (srv->writeFailed) return;
        httpSpool &s = srv->spool;
        if (!spool_add(s, data, len)) {
            s.abandoned = true;
            srv->writeFailed = true;
            return;
        }
        if (spool_pending(s) >= static_cast<long long>(HTTP_OUT_BUFFER)) svr_flush(srv);
        return;
    }
    std::string &buf = srv->spool.buf;
    if (buf.size() + len > HTTP_OUT_BUFFER) svr_flush(srv);
    if (len >= HTTP_OUT_BUFFER) {
        write_out(srv, data, len);
        return;
    }
    buf.append(data, len);
}

void svr_flush(httpd *srv) {
    httpSpool &s = srv->spool;
    if (srv->conn) {
        if (srv->writeFailed || srv->clientSock < 0 || spool_pending(s) == 0) return;
        int r = spool_send(s, srv->clientSock);
        if (r < 0) {
            srv->writeFailed = true;
        } else if (r == 0 && spool_now() - s.lastProgress > http_limit_ms(HTTP_WRITE_TIMEOUT_MS)) {
            s.abandoned = true;
            srv->writeFailed = true;
        }
        return;
    }
    if (s.buf.empty()) return;
    write_out(srv, s.buf.data(), s.buf.size());
    s.buf.clear();
}

void svr_set_response(httpd *srv, const char *msg) {
    srv->response.response = bounded(msg, HTTP_MAX_STATUS);
}

void svr_set_contenttype(httpd *srv, const char *type) {
    srv->response.contentType = bounded(type, HTTP_MAX_STATUS);
}

void svr_add_header(httpd *srv, const char *msg) {
    if (!msg) return;
    std::string line = msg;
    if (line.empty() || line.back() != '\n') line += '\n';
    // A line break inside would end the line early and let the rest forge
    // header lines of its own: such a line is refused whole.
    if (line.find_first_of("\r\n") != line.size() - 1) return;
    // A line that no longer fits is dropped whole, never cut.
    if (srv->response.headers.size() + line.size() >= HTTP_MAX_HEADERS) return;
    srv->response.headers += line;
}

void svr_set_cookie(httpd *srv, const char *name, const char *value) {
    // A ";" would add cookie attributes of the sender's choosing.
    if ((name && std::strchr(name, ';')) || (value && std::strchr(value, ';'))) return;
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    tm.tm_year += 1;
    time_t then = timegm(&tm);
    gmtime_r(&then, &tm);
    std::string expires = tw_strftime_c("%a, %d-%b-%Y %H:%M:%S GMT", &tm);
    std::string line =
        format("Set-Cookie: %s=%s; path=/; expires=%s; HttpOnly; SameSite=Lax%s", name ? name : "",
               value ? value : "", expires.c_str(), srv->secureCookies ? "; Secure" : "");
    svr_add_header(srv, line.c_str());
}

void svr_expire_cookie(httpd *srv, const char *name) {
    std::string line = format("Set-Cookie: %s=expired; path=/; expires=Mon, 01-Jan-2001 "
                              "00:00:00 GMT; HttpOnly; SameSite=Lax%s",
                              name ? name : "", srv->secureCookies ? "; Secure" : "");
    svr_add_header(srv, line.c_str());
}

void svr_send_headers(httpd *srv) {
    http_send_headers(srv, 0, 0);
}

void svr_use_utf8(bool val) {
    svr_use_utf8(server, val);
}

void svr_use_utf8(httpd *srv, bool val) {
    if (srv) srv->response.utf8 = val;
}

void svr_puts(httpd *srv, const char *msg) {
    if (!msg) return;
    put_text(srv, std::string_view(msg));
}

void svr_puts(httpd *srv, std::string_view msg) {
    put_text(srv, msg);
}

void svr_printf(httpd *srv, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    put_text(srv, s);
}

void svr_putc(httpd *srv, char ch) {
    if (ch == '\0' && srv->response.utf8) {
        // A zero byte converts to nothing.
        http_send_headers(srv, 0, 0);
        return;
    }
    put_text(srv, std::string_view(&ch, 1));
}

void svr_set_accesslog(httpd *srv, FILE *fp) {
    srv->accessLog = fp;
}

void svr_set_errorlog(httpd *srv, FILE *fp) {
    srv->errorLog = fp;
}

void svr_write_accesslog(httpd *srv) {
    if (!srv->accessLog) return;
    httpSpool &s = srv->spool;
    if (srv->combinedLog)
        combined_line(srv, s.logHead, s.logTail);
    else
        plain_line(srv, s.logHead, s.logTail);
    s.logDash = srv->combinedLog;
    // A HEAD answer's body was counted, for its Content-Length, but not sent.
    s.logBody = srv->request.head ? 0 : srv->response.length;
    s.logHeaderBytes = srv->response.headerBytes;
    s.logPending = true;
    // An answer the event loop still sends is logged once it is out or
    // given up, with the bytes the client took by then.
    if (srv->conn && !srv->writeFailed && spool_pending(s) > 0) return;
    long long sent = s.logHeaderBytes + s.logBody;
    if (srv->writeFailed) sent = srv->conn ? s.sent : srv->response.sent;
    svr_write_pending_accesslog(srv, s, sent);
}

void svr_write_pending_accesslog(httpd *srv, httpSpool &s, long long sent) {
    if (!s.logPending) return;
    s.logPending = false;
    if (srv->accessLog)
        put_log_line(srv->accessLog, s, body_taken(sent, s.logHeaderBytes, s.logBody));
    s.logHead.clear();
    s.logTail.clear();
}

void svr_write_errorlog(httpd *srv, const char *level, const char *message) {
    if (!srv->errorLog) return;
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    std::string when = tw_strftime_c("%a %b %d %T %Y", &tm);
    // Messages carry request paths and page names, and may quote a URL.
    std::string lvl = log_text(level ? level : "");
    std::string msg = log_text(without_token(message ? message : ""));
    if (srv->client_ip.empty())
        std::fprintf(srv->errorLog, "[%s] [%s] %s\n", when.c_str(), lvl.c_str(), msg.c_str());
    else
        std::fprintf(srv->errorLog, "[%s] [%s] [client %s] %s\n", when.c_str(), lvl.c_str(),
                     srv->client_ip.c_str(), msg.c_str());
    std::fflush(srv->errorLog);
}

int svr_check_auth(httpd *srv, const char *realm) {
    if (srv->request.authLength > 0) return 1;
    answer_auth(srv, realm);
    return 0;
}

void svr_force_auth(httpd *srv, const char *realm) {
    answer_auth(srv, realm);
}

void http_send_headers(httpd *srv, long contentLength, time_t modTime) {
    httpRes &res = srv->response;
    if (res.headersSent) return;
    res.headersSent = true;
    // Status and header lines are kept with "\n" endings and sent with
    // CRLF, as HTTP asks: strict clients refuse a bare line feed.
    std::string block = "HTTP/1.0 " + status_line(res.response) + "\n";
    block += res.headers;
    block += srv->everyAnswerHeaders;
    block += "Date: " + http_get_timestr(0) + "\n";
    block += "Connection: close\n";
    block += "Content-Type: " + res.contentType + "\n";
    if (contentLength > 0) {
        block += "Content-Length: " + std::to_string(contentLength) + "\n";
        block += "Last-Modified: " + http_get_timestr(modTime) + "\n";
    }
    block += "\n";
    std::string crlf;
    crlf.reserve(block.size() + 16);
    for (char ch : block) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    res.headerBytes = static_cast<long>(crlf.size());
    http_write(srv, crlf.data(), crlf.size());
    if (srv->request.head) res.dropBody = true;
}

std::string http_get_timestr(time_t clock) {
    if (clock == 0) clock = time(nullptr);
    struct tm tm;
    gmtime_r(&clock, &tm);
    return tw_strftime_c("%a, %d %b %Y %T GMT", &tm);
}

int http_check_modified(httpd *srv, time_t modTime) {
    return http_get_timestr(modTime) == srv->request.ifModified ? 0 : 1;
}

void http_send_fd(httpd *srv, int fd) {
    // One buffer for the process: a fresh one per file cost more than the file.
    static std::string piece(HTTP_OUT_BUFFER, '\0');
    for (;;) {
        ssize_t n = read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        srv->response.length += n;
        http_write(srv, piece.data(), static_cast<size_t>(n));
    }
}

void http_send_file(httpd *srv, const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    http_send_fd(srv, fd);
    close(fd);
}

std::string http_escape(const char *str) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    if (!str) return out;
    for (const char *p = str; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 32 && c < 127 && is_acceptable(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
