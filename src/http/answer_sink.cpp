/*
 * Lets code that holds only an Answer write to a live server connection. svr_answer stores the
 * httpd as an untyped context beside one constant table of functions, which cast it back and call
 * the server's output operations or work on the record's fields. No state is kept here, so the
 * httpd must outlive the Answer.
 */
#include "http/answer_sink.h"

#include "http/request.h"
#include "http/svr.h"

namespace {

httpd *srv_of(void *ctx) {
    return static_cast<httpd *>(ctx);
}
// Serves the query callbacks, whose context is const, without casting constness away.
const httpd *srv_of(const void *ctx) {
    return static_cast<const httpd *>(ctx);
}

void conn_puts(void *ctx, std::string_view text) {
    svr_puts(srv_of(ctx), text);
}
void conn_putc(void *ctx, char ch) {
    svr_putc(srv_of(ctx), ch);
}
// Bypasses svr_puts and hands the bytes to http_write unchanged, so the body length is counted
// here: 10 bytes raise it by 10.
void conn_put_final(void *ctx, std::string_view bytes) {
    httpd *srv = srv_of(ctx);
    srv->response.length += static_cast<long>(bytes.size());
    http_write(srv, bytes.data(), bytes.size());
}
void conn_set_utf8(void *ctx, bool on) {
    svr_use_utf8(srv_of(ctx), on);
}
bool conn_utf8(const void *ctx) {
    return srv_of(ctx)->response.utf8;
}
void conn_set_status(void *ctx, const char *status) {
    svr_set_response(srv_of(ctx), status);
}
// The pointer goes into the response's own string and holds only until that string is changed or
// destroyed.
const char *conn_status(const void *ctx) {
    return srv_of(ctx)->response.response.c_str();
}
void conn_set_contenttype(void *ctx, const char *type) {
    svr_set_contenttype(srv_of(ctx), type);
}
void conn_add_header(void *ctx, const char *line) {
    svr_add_header(srv_of(ctx), line);
}
void conn_set_cookie(void *ctx, const char *name, const char *value) {
    svr_set_cookie(srv_of(ctx), name, value);
}
void conn_expire_cookie(void *ctx, const char *name) {
    svr_expire_cookie(srv_of(ctx), name);
}
void conn_send_headers(void *ctx) {
    svr_send_headers(srv_of(ctx));
}
bool conn_headers_sent(const void *ctx) {
    return srv_of(ctx)->response.headersSent;
}
long conn_length(const void *ctx) {
    return srv_of(ctx)->response.length;
}
bool conn_gone(const void *ctx) {
    return srv_of(ctx)->writeFailed;
}
// Only the pointer is kept: the string must live until capturing ends, which a null copy brings
// about.
void conn_set_capture(void *ctx, std::string *copy) {
    srv_of(ctx)->response.capture = copy;
}
bool conn_capturing(const void *ctx) {
    return srv_of(ctx)->response.capture != nullptr;
}
void conn_log(void *ctx, const char *level, const char *message) {
    svr_write_errorlog(srv_of(ctx), level, message);
}

// One table serves every connection, as the functions find theirs through ctx. Designated
// initialisers must follow the member order of AnswerSink.
const AnswerSink connection_sink = {
    .puts = conn_puts,
    .putc = conn_putc,
    .put_final = conn_put_final,
    .set_utf8 = conn_set_utf8,
    .utf8 = conn_utf8,
    .set_status = conn_set_status,
    .status = conn_status,
    .set_contenttype = conn_set_contenttype,
    .add_header = conn_add_header,
    .set_cookie = conn_set_cookie,
    .expire_cookie = conn_expire_cookie,
    .send_headers = conn_send_headers,
    .headers_sent = conn_headers_sent,
    .length = conn_length,
    .gone = conn_gone,
    .set_capture = conn_set_capture,
    .capturing = conn_capturing,
    .log = conn_log,
};

} // namespace

// The variables are linked by address, so later changes to them show through a; head, start time
// and serial are read now, so the request must be set up first.
void svr_answer(httpd *srv, Answer &a) {
    a.sink = &connection_sink;
    a.ctx = srv;
    a.values = &srv->variables;
    a.method = request_get_method(srv);
    a.head = srv->request.head;
    a.client_ip = srv->client_ip;
    a.start_ms = request_get_start(srv);
    a.serial = srv->response.serial;
}
