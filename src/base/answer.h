// The answer record: what the layers below the server write a response to
// and read of its request. app makes one for each request whose sink
// forwards to the connection (so the bytes on the wire are the server's
// own); tests and tools make one that collects into a string.
//
// All text handed in is Latin-1; the sink converts it to UTF-8 while the
// answer's UTF-8 switch is on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/var.h"

// The request methods, as the request reader numbers them.
enum { HTTP_GET = 1, HTTP_POST = 2 };

// Where an answer goes. Every operation takes the answer's ctx.
struct AnswerSink {
    // Body text: the first write sends the status line and the headers,
    // then the text (converted while in UTF-8 mode) is counted and sent.
    void (*puts)(void *ctx, std::string_view text);
    // One character; a zero byte in UTF-8 mode sends the headers only.
    void (*putc)(void *ctx, char ch);
    // Bytes that are already in their final form (a kept body): counted in
    // the length, never converted, no header block.
    void (*put_final)(void *ctx, std::string_view bytes);
    void (*set_utf8)(void *ctx, bool on);
    bool (*utf8)(const void *ctx);
    // The status text ("404", "200 Output Follows"), set before the first byte.
    void (*set_status)(void *ctx, const char *status);
    const char *(*status)(const void *ctx);
    void (*set_contenttype)(void *ctx, const char *type);
    void (*add_header)(void *ctx, const char *line);
    void (*set_cookie)(void *ctx, const char *name, const char *value);
    void (*expire_cookie)(void *ctx, const char *name);
    void (*send_headers)(void *ctx);
    bool (*headers_sent)(const void *ctx);
    // Body bytes counted so far (after the conversion).
    long (*length)(const void *ctx);
    // The client has gone: whatever is still written is dropped, and a
    // renderer may stop.
    bool (*gone)(const void *ctx);
    // While set, every byte written (after the conversion) is copied there
    // as well; owned by whoever set it; null ends it.
    void (*set_capture)(void *ctx, std::string *copy);
    bool (*capturing)(const void *ctx);
    // One line of the error log, with the request's client address.
    void (*log)(void *ctx, const char *level, const char *message);
};

struct Answer {
    const AnswerSink *sink = nullptr;
    void *ctx = nullptr;

    // The request as the renderers read it. values are the request
    // variables (cookies, body and query fields, and what the login adds),
    // owned by the request; null for none.
    VarList *values = nullptr;
    int method = 0; // HTTP_GET, HTTP_POST, else 0
    // A HEAD request (method is HTTP_GET): answered as a GET, but it must
    // change nothing, as link checkers and monitors send it.
    bool head = false;
    std::string client_ip; // empty when unknown
    int start_ms = 0;      // get_time() reading when the request began
    // Numbers the answers of the process (0: none, as for a string sink):
    // work whose result cannot change while one answer is written is done
    // once per serial.
    unsigned long serial = 0;
    // The user a trusted proxy in front signed the request in as (Latin-1),
    // and how many values its header carried: 0 when it sent none, or when
    // the peer is not one the wiki trusts (the header is then ignored).
    std::string proxy_user;
    int proxy_values = 0;

    // What the handler hands to the page it renders. Unset, a request
    // variable of the same name stands in, as it always has.
    std::optional<std::string> page;
    std::optional<std::string> errormsg;
    std::optional<std::string> errordsc;
};

// Output. All are no-ops on an answer without a sink. Inline: a page goes
// out in many small pieces.
inline void answer_puts(Answer &a, std::string_view text) {
    if (a.sink) a.sink->puts(a.ctx, text);
}
inline void answer_puts(Answer &a, const char *text) { // nothing for null
    if (text && a.sink) a.sink->puts(a.ctx, std::string_view(text));
}
void answer_printf(Answer &a, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
inline void answer_putc(Answer &a, char ch) {
    if (a.sink) a.sink->putc(a.ctx, ch);
}
inline void answer_put_final(Answer &a, std::string_view bytes) {
    if (a.sink) a.sink->put_final(a.ctx, bytes);
}
// Escaped as xml_escape (base/misc.h) escapes: the string forms pass the
// character references of stored text through; a single character is
// always escaped.
void answer_xml_putc(Answer &a, char ch);
void answer_xml_puts(Answer &a, std::string_view text);
inline void answer_xml_puts(Answer &a, const char *text) { // nothing for null
    if (text) answer_xml_puts(a, std::string_view(text));
}

inline void answer_set_utf8(Answer &a, bool on) {
    if (a.sink) a.sink->set_utf8(a.ctx, on);
}
inline bool answer_utf8(const Answer &a) {
    return a.sink && a.sink->utf8(a.ctx);
}
inline void answer_set_status(Answer &a, const char *status) {
    if (a.sink) a.sink->set_status(a.ctx, status);
}
// "" without a sink.
inline const char *answer_status(const Answer &a) {
    return a.sink ? a.sink->status(a.ctx) : "";
}
inline void answer_set_contenttype(Answer &a, const char *type) {
    if (a.sink) a.sink->set_contenttype(a.ctx, type);
}
inline void answer_add_header(Answer &a, const char *line) {
    if (a.sink) a.sink->add_header(a.ctx, line);
}
inline void answer_set_cookie(Answer &a, const char *name, const char *value) {
    if (a.sink) a.sink->set_cookie(a.ctx, name, value);
}
inline void answer_expire_cookie(Answer &a, const char *name) {
    if (a.sink) a.sink->expire_cookie(a.ctx, name);
}
inline void answer_send_headers(Answer &a) {
    if (a.sink) a.sink->send_headers(a.ctx);
}
inline bool answer_headers_sent(const Answer &a) {
    return a.sink && a.sink->headers_sent(a.ctx);
}
inline long answer_length(const Answer &a) {
    return a.sink ? a.sink->length(a.ctx) : 0;
}
inline bool answer_gone(const Answer &a) {
    return a.sink && a.sink->gone(a.ctx);
}
inline void answer_set_capture(Answer &a, std::string *copy) {
    if (a.sink) a.sink->set_capture(a.ctx, copy);
}
inline bool answer_capturing(const Answer &a) {
    return a.sink && a.sink->capturing(a.ctx);
}
inline void answer_log(Answer &a, const char *level, const char *message) {
    if (a.sink) a.sink->log(a.ctx, level, message);
}

// A request value, as var_get_val reads it: null when missing or empty.
const char *answer_value(const Answer &a, const char *name);
// The same from one source only (VAR_COOKIE, VAR_BODY, ...).
const char *answer_value_from(const Answer &a, const char *name, int source);
// The named values, falling back to the request variable of that name;
// null when missing or empty.
const char *answer_page(const Answer &a);
const char *answer_errormsg(const Answer &a);
const char *answer_errordsc(const Answer &a);

// An answer collected in memory: status, content type, header lines and
// cookies as they were set, the body as it would go out (UTF-8 while in
// UTF-8 mode). For tests, and for tools that render without a client.
struct StringAnswer {
    std::string status = "200 Output Follows";
    std::string contentType = "text/html";
    std::string headers; // "Name: value\n" lines, cookies as Set-Cookie lines
    std::string body;    // every body byte, in its final form
    std::string log;     // "[level] message\n" lines
    bool utf8 = true;
    bool headersSent = false;
    bool gone = false; // set by a test: the client went away
    std::string *capture = nullptr;
    VarList values; // the request variables the answer reads
    Answer answer;  // sink and ctx point at this record

    StringAnswer();
    StringAnswer(const StringAnswer &) = delete;
    StringAnswer &operator=(const StringAnswer &) = delete;
};
