// The embedded HTTP/1.0 server: daemon start, the listening socket, the
// connection cycle, dispatch through the URL directory tree, and everything
// written back. All text passed in is Latin-1; while the response is in
// UTF-8 mode it is converted on the way out.
#pragma once

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "base/charset.h"
#include "http/http.h"

// Connection cycle.
void svr_init();
void svr_exit();
httpd *svr_new(const char *host, int port);
void svr_del(httpd *server);
// Runs the event loop (accepting, reading every connection into its own
// buffer, writing answers out as clients take them) until one connection
// holds a whole request, and makes it the current one: 1. 0 none was
// complete in time, -1 the wait or an accept failed (after a pause, so a
// lasting failure cannot spin) or a signal cut the wait short (errno EINTR).
// With waitMask the wait runs under that signal mask, as ppoll does.
int svr_get_connection(httpd *server, struct timeval *timeout, const sigset_t *waitMask = nullptr);
// Hands the rest of the current connection's answer to the event loop
// (svr_end_request calls it).
void svr_release_connection(httpd *server);
// On a stop: no new connection is taken; the open ones are still read,
// answered and written out, for HTTP_SHUTDOWN_MS at most.
void svr_stop(httpd *server);
// True while connections are open (after a stop: and its time is not over).
bool svr_busy(httpd *server);
// Closes every connection of the event loop at once.
void svr_close_connections(httpd *server);
// 0: read, dispatch it. -1: a refused method (answered, main loop reports it).
// -2: body too large (413 answered and logged). -3: timed out (dropped unanswered).
int svr_read_request(httpd *server);
void svr_end_request(httpd *server);
// The response as each request starts: status "200 Output Follows\n",
// "Server: TarnWell\n", text/html, UTF-8 on, nothing sent or buffered.
void svr_reset_response(httpd *server);
// Writes what is still buffered for the response to the connection.
void svr_flush(httpd *server);

// Registry and dispatch.
void svr_set_filebase(httpd *server, const char *path);
httpDir *svr_find_dir(httpd *server, const char *dir, int createFlag);
int svr_register_file(httpd *server, const char *dir, const char *name, int indexFlag,
                      HttpPreload preload, const char *path);
int svr_register_dir(httpd *server, const char *dir, HttpPreload preload, const char *path);
int svr_register_filehandler(httpd *server, const char *dir, const char *name, int indexFlag,
                             HttpPreload preload, HttpHandler function);
int svr_register_dirhandler(httpd *server, const char *dir, HttpPreload preload,
                            HttpHandler function);
int svr_register_string(httpd *server, const char *dir, const char *name, int indexFlag,
                        HttpPreload preload, const char *data);
// Raises (or lowers) the request body limit for URLs of dir; tooLarge, when
// given, answers a body above it (before the body is read).
int svr_set_body_limit(httpd *server, const char *dir, size_t limit, HttpHandler tooLarge);
// The body limit for the request's path, looked up before the body is read.
size_t svr_body_limit(httpd *server);
// The same for a path (cleaned, without its query) before the request is read.
size_t svr_path_body_limit(httpd *server, const std::string &path);
httpContent *svr_find_content(httpd *server, httpDir *dir, const char *entryName);
void svr_process_request(httpd *server);
void svr_send_file(httpd *server, const char *path);
int svr_send_direntry(httpd *server, httpContent *entry, const char *entryName);
void svr_send_static(httpd *server, const char *data);
void svr_send_binary(httpd *server, const char *data, int len);
void svr_send_text(httpd *server, const char *msg);
void svr_send_err304(httpd *server);
void svr_send_err403(httpd *server);
void svr_send_err404(httpd *server);
void svr_send_err413(httpd *server);
// New escaped copy with blanks as "+".
std::string svr_encode_url(const char *str);

// Response side.
void svr_set_response(httpd *server, const char *msg);
void svr_set_contenttype(httpd *server, const char *type);
void svr_add_header(httpd *server, const char *msg);
void svr_set_cookie(httpd *server, const char *name, const char *value);
void svr_expire_cookie(httpd *server, const char *name);
void svr_send_headers(httpd *server);
void svr_use_utf8(bool val); // of the global server's response
void svr_use_utf8(httpd *srv, bool val);
void svr_puts(httpd *server, const char *msg);
void svr_puts(httpd *server, std::string_view msg);
void svr_printf(httpd *server, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void svr_putc(httpd *server, char ch);
void svr_set_accesslog(httpd *server, FILE *fp);
void svr_set_errorlog(httpd *server, FILE *fp);
void svr_write_accesslog(httpd *server);
// Writes the access-log line kept for an answer of the event loop, once it is
// out (sent is then its whole length) or given up; nothing if none is kept.
void svr_write_pending_accesslog(httpd *srv, httpSpool &s, long long sent);
void svr_write_errorlog(httpd *server, const char *level, const char *message);
int svr_check_auth(httpd *server, const char *realm);
void svr_force_auth(httpd *server, const char *realm);

// Raw bytes into the response buffer: no conversion, no header block, not
// counted in the response length.
void http_write(httpd *server, const char *data, size_t len);
// Sends what can be read from an open descriptor, counted in the length.
void http_send_fd(httpd *server, int fd);
void http_send_headers(httpd *server, long contentLength, time_t modTime);
std::string http_get_timestr(time_t clock);
int http_check_modified(httpd *server, time_t modTime);
void http_send_file(httpd *server, const char *path);
std::string http_escape(const char *str);
