// Reading one request: request line, header lines, cookies, the body and the
// query string as form data (UTF-8 converted to Latin-1).
#pragma once

#include <string>
#include <string_view>

#include "base/charset.h" // request_to_iso
#include "http/http.h"

int http_read_char(httpd *server, char *cp);
// Reads a line of at most len characters into buf; 1 on a line, 0 at the end.
int http_read_line(httpd *server, std::string &buf, size_t len);
int http_read_buf(httpd *server, std::string &buf, size_t len);

enum {
    REQUEST_BAD_METHOD = -1, // neither GET, HEAD nor POST; reqBuf holds the method word
    REQUEST_TOO_LARGE = -2,  // Content-Length above HTTP_MAX_BODY (the body was not read), or
                             // header lines above HTTP_MAX_HEAD
    REQUEST_TIMEOUT = -3,    // the request did not arrive in time; drop it unanswered
    REQUEST_BAD = -4,        // conflicting Content-Length lines (400 answered)
};
// Where a request arriving in pieces stands: the bytes examined so far, read
// line by line as request_read reads them.
struct RequestFrame {
    size_t pos = 0;
    std::string line; // the current line, carriage returns dropped
    bool first = true;
    std::string path; // of the request line, for the body limit of its directory
    bool inBody = false;
    size_t headerBytes = 0;
    int contentLength = 0;
    bool lengthSeen = false;
    bool lengthConflict = false;
    std::string cookie, auth; // for the login probe
    std::string proxyUser;    // likewise, with its count as httpReq keeps them
    int proxyUserCount = 0;
    size_t bodyStart = 0;
    // The body goes to a file (bodyFd of the loop's connection) instead of
    // the buffer: only its count is kept here.
    bool bodyInFile = false;
    size_t bodyHave = 0;
};
// True once buf holds all that request_read takes of it: the request line
// and headers and the body by Content-Length, or up to where it refuses the
// request (method, size). Only the new bytes are examined on each call.
// peer is the client's address, for the login probe.
bool request_complete(httpd *server, RequestFrame &frame, const std::string &buf,
                      std::string_view peer = {});
// Whether the frame's body is all there (in the buffer, or counted in a file).
bool request_body_done(const RequestFrame &frame, const std::string &buf);

// 0 when read (also when the input ended early), else one of the codes above.
// Nothing is written to the connection here.
int request_read(httpd *server);
int request_get_method(httpd *server);
const char *request_get_methodname(httpd *server);
// Decodes the path in place ("+", "%" escapes, UTF-8 to Latin-1) and returns it.
const char *request_get_uri(httpd *server);
int request_get_length(httpd *server);
const char *request_get_type(httpd *server);
int request_get_start(httpd *server);
void request_clear(httpd *server);
// The body of a multipart request: kept in memory, or mapped from its file.
std::string_view request_body(const httpd *server);

// Exposed for tests and for the page-name rule.
// Stores the fields as variables; source says whether they came from the
// query string or the body (VarSource).
void request_store_data(httpd *server, const std::string &query, int source = VAR_QUERY);
void request_unescape(std::string &str);
int request_from_hex(char c);
std::string request_decode(const char *src);
void request_sanitise_url(std::string &url);
