/*
 * Turns the bytes of one HTTP request into the fields of srv->request and into variables for
 * cookies and form data. request_read pulls bytes through a refillable buffer in srv: the request
 * line first, then header lines up to an empty one, then as many body bytes as the declared length
 * says. request_complete walks the same grammar over a buffer that grows between calls and keeps
 * its place in a RequestFrame, so a caller can tell when request_read would have all it needs.
 * Both go through the same helpers for lines, lengths and body limits; a change to one walk has to
 * be matched in the other. Reads from the socket share one deadline, and request_clear has to end
 * each request because a mapped upload lives until then.
 */
#include "http/request.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/charset.h"
#include "base/misc.h"
#include "http/multipart.h"
#include "http/svr.h"

namespace {

// Milliseconds from now until the given get_time() reading, in the clock's
// wrapping arithmetic.
int ms_until(int when) {
    // The unsigned difference stays right when the clock wraps: a deadline of INT_MIN + 4 seen
    // from INT_MAX - 5 gives 10, not a huge negative number.
    return static_cast<int>(static_cast<unsigned>(when) - static_cast<unsigned>(get_time()));
}

// Only the first call fixes the deadline, so a client that trickles its bytes gains no time with
// each refill. A flag marks it as set because the wrapping sum may be any int, zero included.
void start_deadline(httpd *srv) {
    if (srv->readDeadlineSet) return;
    srv->readDeadline =
        static_cast<int>(static_cast<unsigned>(get_time()) +
                         static_cast<unsigned>(http_limit_ms(HTTP_REQUEST_TIMEOUT_MS)));
    srv->readDeadlineSet = true;
}

// Refills the input buffer with one read; false at the end of input, on an
// error or when the request's time is up.
bool fill_buffer(httpd *srv) {
    // Emptied before any check, so that a false return leaves nothing stale for the readers to
    // take.
    srv->readBuf.clear();
    srv->readBufPos = 0;
    srv->readBufRemain = 0;
    if (srv->clientSock < 0 || srv->readTimedOut || srv->inputEnded) return false;
    start_deadline(srv);
    for (;;) {
        // Worked out anew on each pass: a poll interrupted by a signal goes on with the time that
        // is left, not with the full wait.
        int left = ms_until(srv->readDeadline);
        if (left <= 0) {
            srv->readTimedOut = true;
            return false;
        }
        pollfd p{srv->clientSock, POLLIN, 0};
        int r = poll(&p, 1, left);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) {
            srv->readTimedOut = true;
            return false;
        }
        break;
    }
    srv->readBuf.resize(HTTP_READ_CHUNK);
    ssize_t n;
    do {
        n = read(srv->clientSock, srv->readBuf.data(), HTTP_READ_CHUNK);
    } while (n < 0 && errno == EINTR);
    // End of input and a read error look the same to the callers; only a time-out sets
    // readTimedOut, which request_read checks separately.
    if (n <= 0) {
        srv->readBuf.clear();
        return false;
    }
    srv->readBuf.resize(static_cast<size_t>(n));
    srv->readBufRemain = static_cast<int>(n);
    return true;
}

// Folds only ASCII letters, so the result does not depend on the locale. n must not exceed the
// length of name.
bool starts_nocase(const std::string &line, const char *name, size_t n) {
    if (line.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = static_cast<unsigned char>(line[i]);
        unsigned char b = static_cast<unsigned char>(name[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool equals_nocase(const std::string &word, const char *name) {
    return word.size() == std::strlen(name) && starts_nocase(word, name, word.size());
}

// The value of a header line: from the second character after the first
// colon (one blank after the colon is assumed).
std::string header_value(const std::string &line) {
    size_t colon = line.find(':');
    // For "Host: a" the colon is at 4 and the value starts at 6. "Host:" has only 5 characters,
    // and substr(6) would throw, hence the size check.
    if (colon == std::string::npos || colon + 2 > line.size()) return std::string();
    return line.substr(colon + 2);
}

std::string bounded(std::string s, size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// atoi without its undefined overflow: clamped to the int range.
int parse_int(const std::string &s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    long long n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        n = n * 10 + (s[i] - '0');
        // Leaving as soon as n passes INT_MAX keeps the next multiplication far inside long long.
        // "2147483648" gives INT_MAX, "12abc" gives 12, and text without leading digits gives 0.
        if (n > INT_MAX) return neg ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(neg ? -n : n);
}

// Every Cookie line's value, joined as one header would carry them (a
// bounded copy: the probe needs the login cookies, which come early).
void add_cookie_text(std::string &all, const std::string &line) {
    size_t colon = line.find(':');
    if (colon == std::string::npos || all.size() >= HTTP_MAX_VALUE * 4) return;
    if (!all.empty()) all += ';';
    // The check above leaves at least one free byte, which the ";" may use up, so this count can
    // reach zero but never wrap below it.
    all.append(line, colon + 1, HTTP_MAX_VALUE * 4 - all.size());
}

// A second Content-Length that disagrees with the first makes the request's
// length unknowable: it is refused, never guessed (one peer taking the
// first, another the last, is how requests are smuggled). Identical repeats
// stay harmless.
void note_length(int &length, bool &seen, bool &conflict, int value) {
    // Once set, the conflict stays: lengths 10, 12, 12 are still in conflict although the last two
    // agree. The seen flag tells a declared length of 0 from none at all.
    if (seen && value != length) conflict = true;
    seen = true;
    length = value;
}

// The body limit of a request: the URL directory's, or the login form's for
// a request without a valid login (as the probe judges it).
size_t request_body_limit(httpd *srv, const std::string &path, size_t length,
                          std::string_view cookie, std::string_view auth,
                          std::string_view proxyUser, int proxyUserCount, std::string_view peer) {
    size_t limit = svr_path_body_limit(srv, path);
    // No sign-in name, or more than one, counts as none for the probe.
    if (proxyUserCount != 1) proxyUser = {};
    // The probe is asked only when its answer can matter: a length within HTTP_ANON_BODY passes
    // the lowered limit whenever it passes the directory's.
    if (length > HTTP_ANON_BODY && srv->loginProbe &&
        !srv->loginProbe(cookie, auth, proxyUser, peer))
        limit = std::min(limit, HTTP_ANON_BODY);
    return limit;
}

// Whether the line is the proxy sign-in header ("Name:" in any case).
bool is_proxy_user_line(const httpd *srv, const std::string &line) {
    const std::string &name = srv->proxyUserHeader;
    // An empty configured name matches no line, and the size is compared before the character
    // after the name is looked at.
    return !name.empty() && line.size() > name.size() && line[name.size()] == ':' &&
           starts_nocase(line, name.c_str(), name.size());
}

// One line of the proxy sign-in header: its value without the blanks around
// it, and its values counted. A second value must be seen, not dropped: which
// one a proxy meant cannot be known.
void note_proxy_user(std::string &user, int &count, const std::string &line) {
    size_t colon = line.find(':');
    size_t begin = line.find_first_not_of(" \t", colon + 1);
    size_t end = line.find_last_not_of(" \t");
    std::string value =
        begin == std::string::npos ? std::string() : line.substr(begin, end - begin + 1);
    // "alice" adds 1 and "alice, bob" adds 2, and repeated lines add up as well; an empty value
    // still counts as one. Any total other than 1 makes request_body_limit ignore the name. This
    // must come before the value is moved away below.
    count += 1 + static_cast<int>(std::count(value.begin(), value.end(), ','));
    user = bounded(std::move(value), HTTP_MAX_VALUE);
}

void store_cookies(httpd *srv, const std::string &line) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    size_t pos = colon + 1;
    // pos may equal the size, where substr still yields an empty piece; the step past end then
    // finishes the loop.
    while (pos <= line.size()) {
        size_t end = line.find(';', pos);
        if (end == std::string::npos) end = line.size();
        std::string piece = line.substr(pos, end - pos);
        size_t eq = piece.find('=');
        // A piece without "=" (such as after a trailing ";") names nothing.
        if (eq != std::string::npos) {
            // Split at the first "=", so a value may hold more of them: "k=a=b" is k with the
            // value "a=b". The value is stored without percent-decoding, unlike form fields.
            std::string name = piece.substr(0, eq);
            size_t first = name.find_first_not_of(" \t");
            if (first != std::string::npos)
                var_set_from(srv->variables, name.c_str(), piece.c_str() + eq + 1, VAR_COOKIE);
        }
        pos = end + 1;
    }
}

void store_auth(httpd *srv, const std::string &value) {
    if (value.compare(0, 6, "Basic ") != 0) return;
    size_t blank = value.find(' ');
    std::string cred = request_decode(value.c_str() + blank + 1);
    // The full decoded length, taken before the parts are cut to size; svr_check_auth only asks
    // whether it is above zero.
    srv->request.authLength = static_cast<int>(cred.size());
    // The first colon divides the two, so a password may contain colons: "ann:x:y" gives the user
    // "ann" and the password "x:y".
    size_t colon = cred.find(':');
    if (colon != std::string::npos) {
        srv->request.authUser = bounded(cred.substr(0, colon), HTTP_MAX_AUTHPART);
        srv->request.authPassword = bounded(cred.substr(colon + 1), HTTP_MAX_AUTHPART);
    } else {
        srv->request.authUser = bounded(cred, HTTP_MAX_AUTHPART);
        srv->request.authPassword.clear();
    }
}

// The cleaned path of a request line (with its query) and its method word.
std::string request_line_path(const std::string &line, std::string &method) {
    size_t i = 0;
    while (i < line.size() && tw_isalpha(static_cast<unsigned char>(line[i])))
        ++i;
    // For "GET /a?x=1 HTTP/1.0" the letters stop at 3, which makes the method "GET" and the target
    // "/a?x=1". A line that starts with no letter gives an empty method, which the callers treat
    // as unsupported.
    method = line.substr(0, i);
    // The character that ended the method word is skipped, then blanks.
    size_t pos = i + 1;
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    std::string target;
    if (pos < line.size()) {
        // Without a further blank, as in a request line that names no version, the target runs to
        // the end of the line.
        size_t end = line.find(' ', pos);
        target = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    }
    std::string path = bounded(std::move(target), HTTP_MAX_VALUE);
    request_sanitise_url(path);
    return path;
}

void parse_request_line(httpd *srv, const std::string &line, std::string &method) {
    // Kept as it was sent, before the path is cleaned, because the combined access log quotes it.
    srv->request.requestLine = bounded(line, HTTP_MAX_VALUE);
    srv->request.path = request_line_path(line, method);
}

void parse_header_line(httpd *srv, const std::string &line) {
    httpReq &req = srv->request;
    // Each number must equal the length of its literal. The names read through header_value
    // include the blank after the colon, since that function skips one character there; "Host:x"
    // therefore matches nothing. The cookie and proxy lines find their colon themselves and need
    // no blank.
    if (starts_nocase(line, "Cookie:", 7)) {
        store_cookies(srv, line);
        add_cookie_text(req.cookieHeader, line);
    } else if (starts_nocase(line, "Authorization: ", 15)) {
        store_auth(srv, header_value(line));
        req.authHeader = bounded(header_value(line), HTTP_MAX_VALUE);
    } else if (is_proxy_user_line(srv, line)) {
        note_proxy_user(req.proxyUser, req.proxyUserCount, line);
    } else if (starts_nocase(line, "Referer: ", 9)) {
        req.referer = bounded(header_value(line), HTTP_MAX_VALUE);
    } else if (starts_nocase(line, "Origin: ", 8)) {
        req.origin = bounded(header_value(line), HTTP_MAX_VALUE);
        // The last Origin line wins; the count lets a later check notice that there was more than
        // one.
        req.originLines++;
    } else if (starts_nocase(line, "Host: ", 6)) {
        req.host = bounded(header_value(line), HTTP_MAX_VALUE);
    } else if (starts_nocase(line, "User-Agent: ", 12)) {
        // Read for the combined access log only.
        req.userAgent = bounded(header_value(line), HTTP_MAX_VALUE);
    } else if (starts_nocase(line, "If-Modified-Since: ", 19)) {
        std::string v = bounded(header_value(line), HTTP_MAX_VALUE);
        // Whatever follows a ";" is cut off because http_check_modified compares the date as exact
        // text.
        size_t semi = v.find(';');
        if (semi != std::string::npos) v.resize(semi);
        req.ifModified = std::move(v);
    } else if (starts_nocase(line, "Content-Type: ", 14)) {
        req.contentType = bounded(header_value(line), HTTP_MAX_VALUE);
    } else if (starts_nocase(line, "Content-Length: ", 16)) {
        note_length(req.contentLength, req.lengthSeen, req.lengthConflict,
                    parse_int(header_value(line)));
    }
}

const char b64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64_value(char c) {
    // strchr also finds the terminating zero of the alphabet and would return 64 for it, so a zero
    // byte is turned away first.
    if (c == '\0') return -1;
    const char *p = std::strchr(b64_alphabet, c);
    return p ? static_cast<int>(p - b64_alphabet) : -1;
}

} // namespace

// readBufPos and readBufRemain move in step, here and in http_read_buf, so that their sum stays
// the size of readBuf. When 0 is returned, *cp is left untouched.
int http_read_char(httpd *srv, char *cp) {
    if (srv->readBufRemain <= 0 && !fill_buffer(srv)) return 0;
    *cp = srv->readBuf[srv->readBufPos++];
    --srv->readBufRemain;
    return 1;
}

// Carriage returns are dropped wherever they stand. A line that reaches len is handed out as
// finished and its rest comes as the next line: with len 4, "abcdef" is read as "abcd" and "ef".
// If the input ends before a line does, the result is 0 although buf holds the fragment.
int http_read_line(httpd *srv, std::string &buf, size_t len) {
    buf.clear();
    char c;
    while (http_read_char(srv, &c)) {
        if (c == '\n') return 1;
        if (c == '\r') continue;
        buf.push_back(c);
        if (buf.size() >= len) return 1;
    }
    return 0;
}

int http_read_buf(httpd *srv, std::string &buf, size_t len) {
    buf.clear();
    buf.reserve(len);
    while (buf.size() < len) {
        if (srv->readBufRemain <= 0 && !fill_buffer(srv)) return 0;
        // Takes no more than is asked for, so later bytes stay buffered: for len 10 with refills
        // of 4 and 8 bytes it takes 4, then 6, and leaves 2.
        size_t take = std::min(len - buf.size(), static_cast<size_t>(srv->readBufRemain));
        buf.append(srv->readBuf, srv->readBufPos, take);
        srv->readBufPos += take;
        srv->readBufRemain -= static_cast<int>(take);
    }
    return 1;
}

// Expects a freshly cleared srv->request, because cookie text, header counts and length flags
// build up from what is already there. Variables are stored even for some requests that are
// refused later, since cookies are handled line by line.
int request_read(httpd *srv) {
    httpReq &req = srv->request;
    req.starttime = get_time();
    start_deadline(srv);

    std::string &line = srv->reqBuf;
    bool first = true;
    bool haveLine = false;
    // Every cookie becomes a variable: without a bound on the header lines
    // one client could fill the memory within its ten seconds.
    size_t headerBytes = 0;
    bool headerTooLarge = false;
    while (http_read_line(srv, line, HTTP_MAX_LINE)) {
        if (first) {
            first = false;
            haveLine = true;
            std::string method;
            parse_request_line(srv, line, method);
            if (equals_nocase(method, "GET")) {
                req.method = HTTP_GET;
            } else if (equals_nocase(method, "HEAD")) {
                // HEAD is handled as GET, so the same page is rendered; the flag makes
                // http_send_headers drop the body after the header block.
                req.method = HTTP_GET;
                req.head = true;
            } else if (equals_nocase(method, "POST")) {
                req.method = HTTP_POST;
            } else {
                req.path.clear();
                line = method;
                return REQUEST_BAD_METHOD;
            }
            continue;
        }
        if (line.empty()) break;
        // The extra one stands for the line end. request_complete counts in the same way, so both
        // stop at the same header line.
        headerBytes += line.size() + 1;
        if (headerBytes > HTTP_MAX_HEAD) {
            headerTooLarge = true;
            break;
        }
        parse_header_line(srv, line);
    }
    // Tested before anything else, so headers cut off by the deadline are not mistaken for a
    // complete request.
    if (srv->readTimedOut) return REQUEST_TIMEOUT;
    if (!haveLine) return 0;

    // The query is split off before the body limit is looked up, which goes by the path alone.
    size_t q = req.path.find('?');
    std::string query;
    if (q != std::string::npos) {
        query = req.path.substr(q + 1);
        req.path.resize(q);
    }
    if (headerTooLarge) return REQUEST_TOO_LARGE;
    if (req.lengthConflict) return REQUEST_BAD;

    if (req.contentLength > 0) {
        // Refused before reading, so an oversized body is never held. The
        // limit is the URL directory's: uploads may send more.
        size_t length = static_cast<size_t>(req.contentLength);
        if (length > request_body_limit(srv, req.path, length, req.cookieHeader, req.authHeader,
                                        req.proxyUser, req.proxyUserCount, srv->client_ip)) {
            req.bodyTooLarge = true;
            return REQUEST_TOO_LARGE;
        }
        std::string boundary;
        bool multipart = multipart_boundary(req.contentType, boundary);
        // The lengths must agree, since touching a mapping beyond the end of its file would fault.
        if (srv->bodyFd >= 0 && srv->bodyFdLength == static_cast<long long>(length)) {
            // The loop kept this body in a file: an upload is read from its
            // mapping, a form's fields are taken from it as from memory.
            void *m = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, srv->bodyFd, 0);
            if (m != MAP_FAILED) {
                // An upload's mapping passes to req and lasts until request_clear unmaps it; a
                // form is copied out and its mapping released at once.
                if (multipart) {
                    req.mappedBody = static_cast<const char *>(m);
                    req.mappedLength = length;
                } else {
                    request_store_data(srv, std::string(static_cast<const char *>(m), length),
                                       VAR_BODY);
                    munmap(m, length);
                }
                if (q != std::string::npos) request_store_data(srv, query);
                return 0;
            }
        }
        // A body above HTTP_MAX_BODY gets extra time in whole seconds, since the division comes
        // first: at an assumed rate of 1000 bytes a second, 2500700 bytes would add 2500 * 1000
        // ms.
        if (length > HTTP_MAX_BODY)
            srv->readDeadline =
                static_cast<int>(static_cast<unsigned>(srv->readDeadline) +
                                 static_cast<unsigned>(length / HTTP_MIN_BODY_RATE * 1000));
        std::string &body = srv->reqBuf;
        // The result is not checked: if the client closes early, the bytes that did arrive are
        // used as the body. This overwrites the last header line, as both live in reqBuf.
        http_read_buf(srv, body, length);
        if (srv->readTimedOut) return REQUEST_TIMEOUT;
        // File contents are no form fields: an upload is kept whole for its
        // handler, and none of its bytes become variables.
        if (multipart)
            req.body = std::move(body);
        else
            request_store_data(srv, body, VAR_BODY);
    }
    if (q != std::string::npos) request_store_data(srv, query);
    return 0;
}

// Between calls buf may only grow at its end, since f.pos and f.bodyStart are offsets into it. A
// line may arrive in parts: "Content-Le" waits in f.line until a later call brings "ngth: 5" and
// the line end. A true result from inside the loop means that request_read needs no more bytes,
// and the frame is not to be continued after it.
bool request_complete(httpd *srv, RequestFrame &f, const std::string &buf, std::string_view peer) {
    while (!f.inBody && f.pos < buf.size()) {
        char c = buf[f.pos++];
        if (c == '\r') continue;
        if (c != '\n') {
            f.line.push_back(c);
            // A line at the limit ends there, as http_read_line ends it.
            if (f.line.size() < HTTP_MAX_LINE) continue;
        }
        if (f.first) {
            f.first = false;
            std::string method;
            f.path = request_line_path(f.line, method);
            // Without a "?" find returns npos, the largest size_t, and min then keeps the path
            // whole.
            f.path.resize(std::min(f.path.find('?'), f.path.size()));
            if (!equals_nocase(method, "GET") && !equals_nocase(method, "HEAD") &&
                !equals_nocase(method, "POST"))
                return true;
        } else if (f.line.empty()) {
            // A conflicting, missing, zero or negative length means that no body will be read, so
            // the request is complete with its headers.
            if (f.lengthConflict || f.contentLength <= 0) return true;
            size_t length = static_cast<size_t>(f.contentLength);
            if (length > request_body_limit(srv, f.path, length, f.cookie, f.auth, f.proxyUser,
                                            f.proxyUserCount, peer))
                return true;
            // f.pos already stands behind the line feed of the empty line, so the body starts
            // exactly there, and the loop reads no further lines.
            f.inBody = true;
            f.bodyStart = f.pos;
        } else {
            f.headerBytes += f.line.size() + 1;
            if (f.headerBytes > HTTP_MAX_HEAD) return true;
            // Only the lines that decide the body's length and its limit are kept here;
            // request_read parses the others later.
            if (starts_nocase(f.line, "Content-Length: ", 16))
                note_length(f.contentLength, f.lengthSeen, f.lengthConflict,
                            parse_int(header_value(f.line)));
            else if (starts_nocase(f.line, "Cookie:", 7))
                add_cookie_text(f.cookie, f.line);
            else if (starts_nocase(f.line, "Authorization: ", 15))
                f.auth = bounded(header_value(f.line), HTTP_MAX_VALUE);
            else if (is_proxy_user_line(srv, f.line))
                note_proxy_user(f.proxyUser, f.proxyUserCount, f.line);
        }
        f.line.clear();
    }
    return f.inBody && request_body_done(f, buf);
}

bool request_body_done(const RequestFrame &f, const std::string &buf) {
    // Needs a frame that has reached its body: bodyStart and a positive contentLength are set by
    // then, and request_complete checks inBody first. The buffer may hold more than the body,
    // hence the comparison with ">=" below.
    size_t have = f.bodyInFile ? f.bodyHave : buf.size() - f.bodyStart;
    return have >= static_cast<size_t>(f.contentLength);
}

int request_get_method(httpd *srv) {
    return srv->request.method;
}

const char *request_get_methodname(httpd *srv) {
    // Static so that the returned pointer outlives the call; the next unknown method overwrites
    // the text.
    static std::string name;
    switch (srv->request.method) {
    case HTTP_GET:
        return srv->request.head ? "HEAD" : "GET";
    case HTTP_POST:
        return "POST";
    default:
        name = "Invalid method '" + std::to_string(srv->request.method) + "'";
        return name.c_str();
    }
}

const char *request_get_uri(httpd *srv) {
    // The decoded text replaces request.path, so whatever reads the path afterwards, the access
    // log included, sees the decoded form.
    request_unescape(srv->request.path);
    return srv->request.path.c_str();
}

int request_get_length(httpd *srv) {
    return srv->request.contentLength;
}

const char *request_get_type(httpd *srv) {
    return srv->request.contentType.c_str();
}

int request_get_start(httpd *srv) {
    return srv->request.starttime;
}

// The view borrows from srv->request and must not be used after request_clear. For a request that
// was not multipart it is empty, as the fields went into variables instead.
std::string_view request_body(const httpd *srv) {
    const httpReq &req = srv->request;
    if (req.mappedBody) return std::string_view(req.mappedBody, req.mappedLength);
    return req.body;
}

void request_clear(httpd *srv) {
    // Has to come before the reset, which wipes the pointer and the length that munmap needs.
    if (srv->request.mappedBody)
        munmap(const_cast<char *>(srv->request.mappedBody), srv->request.mappedLength);
    srv->request = httpReq();
}

// "a.b=1&c" stores "1" under "a_dot_b" and an empty value under "c". Values are unescaped but
// names are not. The last field has no "&" behind it, so store runs once more after the loop, for
// an empty query too, then with an empty name.
void request_store_data(httpd *srv, const std::string &query, int source) {
    std::string name;
    bool inValue = false;
    size_t valueStart = 0;
    auto store = [&](size_t end) {
        std::string value;
        if (inValue) value = query.substr(valueStart, end - valueStart);
        request_unescape(value);
        var_set_from(srv->variables, name.c_str(), value.c_str(), source);
        name.clear();
        inValue = false;
    };
    for (size_t i = 0; i < query.size(); ++i) {
        char c = query[i];
        if (c == '=') {
            inValue = true;
            valueStart = i + 1;
        } else if (c == '&') {
            store(i);
        } else if (!inValue) {
            // A "." grows to five characters, so a name one short of the limit can overshoot it by
            // four; the second check cuts it back.
            if (name.size() < HTTP_MAX_FIELDNAME) {
                if (c == '.')
                    name += "_dot_";
                else
                    name += c;
                if (name.size() > HTTP_MAX_FIELDNAME) name.resize(HTTP_MAX_FIELDNAME);
            }
        }
    }
    store(query.size());
}

int request_from_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 87 is 'a' - 10, so 'f' (102) gives 15. Characters that are no hex digits are not refused
    // here and give numbers outside 0..15.
    return static_cast<unsigned char>(c) - 87;
}

void request_unescape(std::string &str) {
    std::string out;
    out.reserve(str.size());
    for (size_t i = 0; i < str.size(); ++i) {
        char c = str[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < str.size()) {
            // A "%" without two characters after it stays as it is.
            int v = request_from_hex(str[i + 1]) * 16 + request_from_hex(str[i + 2]);
            // The mask brings the value back to one byte when the two characters were no hex
            // digits and v is negative or above 255.
            out += static_cast<char>(static_cast<unsigned>(v) & 0xFF);
            i += 2;
        } else {
            out += c;
        }
    }
    // A decoded zero byte ends the text, as it would for any C string.
    size_t nul = out.find('\0');
    if (nul != std::string::npos) out.resize(nul);
    str = std::move(out);
    // Must follow the decoding, since only then are the UTF-8 sequences whole: "%C3%A9" becomes
    // two bytes above and a single Latin-1 E9 here.
    request_to_iso(str);
}

// Decodes Base64 up to the first character outside the alphabet, such as "=" or the end of the
// string, or until HTTP_MAX_AUTH bytes are out. A null src gives an empty string.
std::string request_decode(const char *src) {
    std::string out;
    if (!src) return out;
    while (*src == ' ' || *src == '\t')
        ++src;
    unsigned long acc = 0;
    int bits = 0;
    for (; out.size() < HTTP_MAX_AUTH; ++src) {
        int v = b64_value(*src);
        if (v < 0) break;
        acc = (acc << 6) | static_cast<unsigned long>(v);
        bits += 6;
        // Each character brings 6 bits, and a byte leaves once 8 are there. For "TWFu" the count
        // goes 6, 12, 10, 8, which yields "M", "a" and "n". Bits already used stay in acc, but the
        // mask hides them; fewer than 8 left at the end are dropped.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// The passes depend on their order: "/a/./../b" must first become "/a/../b", or the ".." would
// take back the "." instead of "a".
void request_sanitise_url(std::string &url) {
    // Runs of slashes become one.
    std::string a;
    a.reserve(url.size());
    for (size_t i = 0; i < url.size(); ++i)
        if (!(url[i] == '/' && i + 1 < url.size() && url[i + 1] == '/')) a += url[i];
    // "/./" becomes "/".
    std::string b;
    b.reserve(a.size());
    for (size_t i = 0; i < a.size();) {
        if (a.compare(i, 3, "/./") == 0) {
            // Stops on the closing slash, not behind it, so that it can open the next match:
            // "/././x" shrinks to "/x".
            i += 2;
            continue;
        }
        b += a[i++];
    }
    // "/../" goes back to the last slash written; only that one is remembered.
    std::string c;
    c.reserve(b.size());
    size_t lastSlash = std::string::npos;
    for (size_t i = 0; i < b.size();) {
        if (b.compare(i, 4, "/../") == 0) {
            // For "/a/b/../c" the last slash written is at 2, so c shrinks to "/a", and the slash
            // that closes the ".." is then copied to give "/a/c". With no slash written yet, as in
            // "/../x", c is emptied and the result is "/x".
            c.resize(lastSlash == std::string::npos ? 0 : lastSlash);
            i += 3;
            continue;
        }
        if (b[i] == '/') lastSlash = c.size();
        c += b[i++];
    }
    url = std::move(c);
}
