#include "http/svr.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/fd.h"
#include "base/misc.h"
#include "http/request.h"

httpd *server = nullptr;

namespace {

constexpr size_t DRAIN_CHUNK = 65536;

std::unique_ptr<httpContent> new_entry(int type) {
    auto e = std::make_unique<httpContent>();
    e->type = type;
    return e;
}

// An entry found by its name (or as the directory's index with indexFlag).
std::unique_ptr<httpContent> named_entry(int type, const char *name, int indexFlag,
                                         HttpPreload preload) {
    auto e = new_entry(type);
    e->name = name ? name : "";
    // Set for a null name too: it is stored as "" and so matches a request path that ends in a
    // slash.
    e->hasName = true;
    e->indexFlag = indexFlag;
    e->preload = preload;
    return e;
}

// Registers an entry in front of its directory's entries.
int add_entry(httpd *srv, const char *dir, std::unique_ptr<httpContent> entry) {
    httpDir *d = svr_find_dir(srv, dir, 1);
    if (!d) return -1;
    // svr_find_content takes the first match, so of two entries with the same name the one
    // registered last is served.
    entry->next = std::move(d->entries);
    d->entries = std::move(entry);
    return 0;
}

// Null gives an empty path and an absolute path stays as it is. With the base "/srv/www", "img"
// becomes "/srv/www/img".
std::string full_path(httpd *srv, const char *path) {
    if (!path) return std::string();
    if (path[0] == '/') return path;
    return srv->fileBasePath + "/" + path;
}

// After the 413 answer the client may still be sending its body; reading it
// away (until it stops or the request's time is over) lets the answer reach
// it instead of being lost to a reset.
void drain_input(httpd *srv) {
    if (srv->conn) {
        // The event loop reads it away once the answer is out.
        srv->drainAfter = true;
        return;
    }
    if (srv->clientSock < 0) return;
    // Only the sending side is closed: the client sees the end of the answer while its body can
    // still be read here.
    shutdown(srv->clientSock, SHUT_WR);
    std::string sink(DRAIN_CHUNK, '\0');
    for (;;) {
        // The subtraction is unsigned so that it survives a wrap of the clock: a deadline of
        // -2147483646 and a time of 2147483640 still give 10 milliseconds left.
        int left = static_cast<int>(static_cast<unsigned>(srv->readDeadline) -
                                    static_cast<unsigned>(get_time()));
        if (left <= 0) return;
        pollfd p{srv->clientSock, POLLIN, 0};
        int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        ssize_t n = read(srv->clientSock, sink.data(), sink.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
    }
}

// The directory a request path is dispatched to, as svr_process_request
// splits it, or null.
httpDir *dir_of_path(httpd *srv, const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return nullptr;
    // "/a/b.html" gives "/a". In "/b.html" the slash is at 0, and the root is named outright.
    std::string dirname = slash == 0 ? std::string("/") : path.substr(0, slash);
    return svr_find_dir(srv, dirname.c_str(), 0);
}

// Looks only at the directory of the request itself, not at its parents. Null, for an unknown
// directory or one without a handler, makes svr_read_request send the standard 413 answer.
HttpHandler too_large_handler(httpd *srv) {
    httpDir *d = dir_of_path(srv, srv->request.path);
    return d ? d->tooLarge : nullptr;
}

// The status has to be set before the headers go out, and the headers before the text. The array
// of lines ends with a null pointer.
void send_error(httpd *srv, const char *status, const char *const *lines) {
    svr_set_response(srv, status);
    http_send_headers(srv, 0, 0);
    for (; *lines; ++lines)
        svr_send_text(srv, *lines);
}

} // namespace

namespace {

// The listening socket: on host alone when one is named (IPv4 or IPv6
// text), else on every address of both families through one IPv6 socket
// that takes IPv4 clients too, or IPv4 alone where the system has no IPv6.
int listen_socket(const char *host, int port) {
    // a6 and a4 are two views of this one storage, so only the fields of the family finally chosen
    // may be filled in.
    sockaddr_storage ss{};
    socklen_t len = 0;
    auto *a6 = reinterpret_cast<sockaddr_in6 *>(&ss);
    auto *a4 = reinterpret_cast<sockaddr_in *>(&ss);
    uint16_t p = htons(static_cast<uint16_t>(port));
    bool v6 = false;
    if (host && inet_pton(AF_INET6, host, &a6->sin6_addr) == 1) {
        v6 = true;
    } else if (host) {
        a4->sin_addr.s_addr = inet_addr(host);
    } else {
        v6 = true;
        a6->sin6_addr = in6addr_any;
    }
    int sock = -1;
    if (v6) {
        sock = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // Falling back to IPv4 is possible only when no host was named, since an IPv6 address
        // cannot be bound on an IPv4 socket. Other errors leave v6 set and end in the -1 below.
        if (sock < 0 && !host && errno == EAFNOSUPPORT) {
            v6 = false;
            ss = {};
            a4->sin_addr.s_addr = htonl(INADDR_ANY);
        }
    }
    if (v6) {
        if (sock < 0) return -1;
        int off = 0;
        // The system's default may be IPv6 only, so the option is switched off explicitly, and
        // before bind, after which it can no longer be changed. IPv4 clients then show up with
        // mapped addresses such as ::ffff:192.0.2.1.
        if (!host) setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = p;
        len = sizeof *a6;
    } else {
        sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (sock < 0) return -1;
        a4->sin_family = AF_INET;
        a4->sin_port = p;
        len = sizeof *a4;
    }
    int one = 1;
    // Lets a restarted server bind its port while connections of the previous run are still in
    // TIME_WAIT.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(sock, reinterpret_cast<sockaddr *>(&ss), len) < 0) {
        // close may overwrite errno, and the caller should see why bind failed.
        int e = errno;
        close(sock);
        errno = e;
        return -1;
    }
    listen(sock, HTTP_LISTEN_QUEUE);
    return sock;
}

} // namespace

// Returns a record owned by the caller, to be given back with svr_del, or null when the listening
// socket cannot be opened. The unique_ptr frees the half-built record in that case.
httpd *svr_new(const char *host, int port) {
    auto srv = std::make_unique<httpd>();
    srv->port = port;
    if (host) srv->host = host;
    srv->content = std::make_unique<httpDir>();
    int sock = listen_socket(host, port);
    if (sock < 0) return nullptr;
    srv->serverSock = sock;
    // Also serves as the modification time of registered strings and binary answers, see
    // svr_send_static.
    srv->startTime = static_cast<int>(time(nullptr));
    return srv.release();
}

// Null is accepted. Connections are closed first, while the record they are reached through still
// exists.
void svr_del(httpd *srv) {
    if (!srv) return;
    svr_close_connections(srv);
    if (srv->serverSock >= 0) close(srv->serverSock);
    delete srv;
}

void svr_reset_response(httpd *srv) {
    httpRes &res = srv->response;
    res.headers = "Server: TarnWell\n";
    res.contentType = "text/html";
    res.response = "200 Output Follows\n";
    res.headersSent = false;
    res.dropBody = false;
    res.utf8 = true;
    res.length = 0;
    res.sent = 0;
    res.headerBytes = 0;
    res.content = nullptr;
    // Unique in the process, whichever server record; 0 is never a response's.
    static unsigned long responses = 0;
    res.serial = ++responses;
    if (!srv->conn) srv->spool.buf.clear();
    srv->writeFailed = false;
}

int svr_read_request(httpd *srv) {
    svr_reset_response(srv);
    int r = request_read(srv);
    switch (r) {
    case REQUEST_BAD_METHOD: {
        // The method word is not echoed: it is the client's text.
        static const char *const lines[] = {
            "<HTML><HEAD><TITLE>501 Not Implemented</TITLE></HEAD>\n",
            "<BODY><H1>Diese Anfrageart wird nicht unterst&uuml;tzt!</H1>\n",
            "</BODY></HTML>\n",
            nullptr,
        };
        svr_add_header(srv, "Allow: GET, HEAD, POST");
        send_error(srv, "501 Not Implemented\n", lines);
        svr_flush(srv);
        drain_input(srv);
        svr_write_errorlog(srv, "error", "Invalid method received");
        return r;
    }
    case REQUEST_TOO_LARGE:
        if (HttpHandler h = srv->request.bodyTooLarge ? too_large_handler(srv) : nullptr)
            h(srv);
        else
            svr_send_err413(srv);
        svr_write_accesslog(srv);
        svr_flush(srv);
        drain_input(srv);
        return r;
    case REQUEST_BAD: {
        static const char *const lines[] = {
            "<HTML><HEAD><TITLE>400 Bad Request</TITLE></HEAD>\n",
            "<BODY><H1>The request is malformed!</H1>\n",
            "</BODY></HTML>\n",
            nullptr,
        };
        send_error(srv, "400 Bad Request\n", lines);
        svr_write_accesslog(srv);
        svr_flush(srv);
        drain_input(srv);
        return r;
    }
    case REQUEST_TIMEOUT:
        return r;
    default:
        return 0;
    }
}

void svr_end_request(httpd *srv) {
    svr_flush(srv);
    var_exit(srv->variables);
    if (srv->conn) {
        // What the client has not taken yet is the loop's to send.
        svr_release_connection(srv);
    } else if (srv->clientSock >= 0) {
        shutdown(srv->clientSock, SHUT_RDWR);
        close(srv->clientSock);
    }
    srv->clientSock = -1;
    request_clear(srv); // unmaps the body before its file goes
    if (srv->bodyFd >= 0) close(srv->bodyFd);
    srv->bodyFd = -1;
    srv->bodyFdLength = 0;
    srv->readBuf.clear();
    srv->readBufPos = 0;
    srv->readBufRemain = 0;
    srv->readDeadlineSet = false;
    srv->readTimedOut = false;
    srv->inputEnded = false;
    srv->drainAfter = false;
}

// Has to be called before relative paths are registered: full_path joins the base at registration,
// and entries already made keep their old path.
void svr_set_filebase(httpd *srv, const char *path) {
    srv->fileBasePath = path ? path : "";
}

// Walks the tree one path piece at a time. Empty pieces are skipped, so "/a//b/" and "a/b" reach
// the same node, while null, "" and "/" give the root. "." and ".." have no special meaning and
// are compared like other names. A missing piece gives null unless createFlag is 1, which adds it
// and goes on.
httpDir *svr_find_dir(httpd *srv, const char *dir, int createFlag) {
    if (!srv->content) srv->content = std::make_unique<httpDir>();
    httpDir *node = srv->content.get();
    std::string_view rest = dir ? dir : "";
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view piece = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (piece.empty()) continue;
        httpDir *child = node->children.get();
        while (child && child->name != piece)
            child = child->next.get();
        if (!child) {
            if (createFlag != 1) return nullptr;
            auto created = std::make_unique<httpDir>();
            created->name = std::string(piece);
            created->next = std::move(node->children);
            node->children = std::move(created);
            // created is empty after the move, so the new node is fetched from its parent.
            child = node->children.get();
        }
        node = child;
    }
    return node;
}

// Only the path is stored. The file is looked up at each request, so it may change or appear
// later, and one that is missing then gives a 404 answer.
int svr_register_file(httpd *srv, const char *dir, const char *name, int indexFlag,
                      HttpPreload preload, const char *path) {
    auto e = named_entry(CONTENT_FILE, name, indexFlag, preload);
    e->path = full_path(srv, path);
    return add_entry(srv, dir, std::move(e));
}

// The entry has no name because it answers for whatever name is asked in the directory, which
// hides entries registered there earlier.
int svr_register_dir(httpd *srv, const char *dir, HttpPreload preload, const char *path) {
    auto e = new_entry(CONTENT_DIR);
    e->preload = preload;
    e->path = full_path(srv, path);
    return add_entry(srv, dir, std::move(e));
}

int svr_register_filehandler(httpd *srv, const char *dir, const char *name, int indexFlag,
                             HttpPreload preload, HttpHandler function) {
    auto e = named_entry(CONTENT_FILE_HANDLER, name, indexFlag, preload);
    e->function = function;
    return add_entry(srv, dir, std::move(e));
}

int svr_register_dirhandler(httpd *srv, const char *dir, HttpPreload preload,
                            HttpHandler function) {
    auto e = new_entry(CONTENT_DIR_HANDLER);
    e->preload = preload;
    e->function = function;
    return add_entry(srv, dir, std::move(e));
}

int svr_register_string(httpd *srv, const char *dir, const char *name, int indexFlag,
                        HttpPreload preload, const char *data) {
    auto e = named_entry(CONTENT_STRING, name, indexFlag, preload);
    // Only the pointer is kept: the text must stay valid and unchanged as long as the entry
    // exists.
    e->data = data;
    return add_entry(srv, dir, std::move(e));
}

// A limit of 0 stands for HTTP_MAX_BODY, and a null tooLarge for the standard 413 answer. The
// directory is created if needed, so the limit can be set before its entries are registered.
int svr_set_body_limit(httpd *srv, const char *dir, size_t limit, HttpHandler tooLarge) {
    httpDir *d = svr_find_dir(srv, dir, 1);
    if (!d) return -1;
    d->bodyLimit = limit;
    d->tooLarge = tooLarge;
    return 0;
}

size_t svr_body_limit(httpd *srv) {
    return svr_path_body_limit(srv, srv->request.path);
}

// Limits are not inherited: with 1000 set on "/up", the path "/up/x" gets 1000, but "/up/sub/x"
// gets HTTP_MAX_BODY unless "/up/sub" has a limit of its own.
size_t svr_path_body_limit(httpd *srv, const std::string &path) {
    httpDir *d = dir_of_path(srv, path);
    return d && d->bodyLimit ? d->bodyLimit : HTTP_MAX_BODY;
}

// Returns the first match in list order, so the latest registration wins, and notes it in the
// response. The entry stays owned by the tree. Null means no directory or no match, and the
// response is then left as it was.
httpContent *svr_find_content(httpd *srv, httpDir *dir, const char *entryName) {
    if (!dir) return nullptr;
    const char *want = entryName ? entryName : "";
    for (httpContent *e = dir->entries.get(); e; e = e->next.get()) {
        // Directory entries match whatever the name is. An empty name, from a path such as
        // "/docs/", also matches an index entry.
        bool match = e->type == CONTENT_DIR || e->type == CONTENT_DIR_HANDLER ||
                     (*want == '\0' && e->indexFlag) || (e->hasName && e->name == want);
        if (match) {
            srv->response.content = e;
            return e;
        }
    }
    return nullptr;
}

void svr_process_request(httpd *srv) {
    srv->response.length = 0;
    std::string path = srv->request.path;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        std::printf("Invalid request path '%s'\n", path.c_str());
        std::fflush(stdout);
        return;
    }
    // "/img/logo.gif" gives the name "logo.gif" and the directory "/img"; "/img/" gives an empty
    // name, which asks for the index.
    std::string name = path.substr(slash + 1);
    std::string dirname = slash == 0 ? std::string("/") : path.substr(0, slash);

    httpDir *dir = svr_find_dir(srv, dirname.c_str(), 0);
    httpContent *entry = dir ? svr_find_content(srv, dir, name.c_str()) : nullptr;
    if (!entry) {
        svr_send_err404(srv);
        svr_write_accesslog(srv);
        return;
    }
    // A negative result ends the request here, so the preload function has to send whatever answer
    // the client is to get. Its output is flushed later by svr_end_request.
    if (entry->preload && entry->preload(srv) < 0) {
        svr_write_accesslog(srv);
        return;
    }
    switch (entry->type) {
    case CONTENT_FILE:
        svr_send_file(srv, entry->path.c_str());
        break;
    case CONTENT_FILE_HANDLER:
    case CONTENT_DIR_HANDLER:
        if (entry->function) entry->function(srv);
        break;
    case CONTENT_STRING:
        svr_send_static(srv, entry->data ? entry->data : "");
        break;
    case CONTENT_DIR:
        svr_send_direntry(srv, entry, name.c_str());
        break;
    default:
        break;
    }
    // What is still buffered goes out first, so the log line knows whether
    // the whole answer reached the client.
    svr_flush(srv);
    svr_write_accesslog(srv);
}

namespace {

struct FileType {
    const char *ending;
    const char *type;
    // Set before the file is looked at, so its 404 answer carries it too, as
    // it always has for these image endings.
    bool early;
};

const FileType file_types[] = {
    {"gif", "image/gif", true},
    {"jpg", "image/jpeg", true},
    {"xbm", "image/xbm", true},
    {"png", "image/png", true},
    {"jpeg", "image/jpeg", false},
    {"webp", "image/webp", false},
    {"ico", "image/x-icon", false},
    // An SVG file names its own encoding in its XML declaration.
    {"svg", "image/svg+xml", false},
    {"css", "text/css; charset=UTF-8", false},
    {"js", "text/javascript; charset=UTF-8", false},
    {"txt", "text/plain; charset=UTF-8", false},
    {"pdf", "application/pdf", false},
    {"woff2", "font/woff2", false},
};

// The type of a file by its ending (case ignored); unknown endings and names
// without one get a type no browser renders as a page.
const FileType *file_type(const char *path) {
    static const FileType unknown = {"", "application/octet-stream", false};
    const char *slash = std::strrchr(path, '/');
    const char *dot = std::strrchr(slash ? slash : path, '.');
    if (dot)
        for (const FileType &t : file_types)
            if (strcasecmp(dot + 1, t.ending) == 0) return &t;
    return &unknown;
}

} // namespace

void svr_send_file(httpd *srv, const char *path) {
    const FileType *type = file_type(path);
    if (type->early) svr_set_contenttype(srv, type->type);
    struct stat st;
    // Only regular files are sent: a directory has no content to give, and a
    // pipe or device could block the server.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        svr_send_err404(srv);
        return;
    }
    if (!http_check_modified(srv, st.st_mtime)) {
        svr_send_err304(srv);
        return;
    }
    // Opened before the header block, so an unreadable file gets the 404
    // answer instead of a header block without its body.
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        svr_send_err404(srv);
        return;
    }
    svr_set_contenttype(srv, type->type);
    http_send_headers(srv, static_cast<long>(st.st_size), st.st_mtime);
    if (srv->response.dropBody) {
        // HEAD: the length is the file's, and none of it is read.
        srv->response.length += static_cast<long>(st.st_size);
        return;
    }
    http_send_fd(srv, fd.get());
}

// Returns 0 in each case, also after a 404 answer. svr_process_request passes only what follows
// the last slash, so files in subdirectories are not reached through this entry.
int svr_send_direntry(httpd *srv, httpContent *entry, const char *entryName) {
    const char *name = entryName ? entryName : "";
    // Dot names (".", ".." and hidden files) are never served.
    if (name[0] == '.') {
        svr_send_err404(srv);
        return 0;
    }
    // An empty name gives a path ending in a slash, which is no regular file, so svr_send_file
    // answers 404 and no listing is made.
    std::string path = entry->path + "/" + name;
    svr_send_file(srv, path.c_str());
    return 0;
}

void svr_send_static(httpd *srv, const char *data) {
    // A registered string has no file time, so the start of the server counts as its last change.
    if (!http_check_modified(srv, srv->startTime)) {
        svr_send_err304(srv);
        return;
    }
    // The length announced is that of the bytes sent: in UTF-8 mode every
    // Latin-1 byte from 128 up goes out as two.
    size_t n = std::strlen(data);
    // For example "caf" followed by the byte 0xE9 is 4 bytes long, one of them from 128 up, so 5
    // is announced.
    if (srv->response.utf8)
        n += static_cast<size_t>(std::count_if(
            data, data + n, [](char c) { return static_cast<unsigned char>(c) >= 128; }));
    http_send_headers(srv, static_cast<long>(n), srv->startTime);
    svr_puts(srv, data);
}

// Can be called repeatedly to send a body in pieces; a len of 0 or less sends the headers alone.
void svr_send_binary(httpd *srv, const char *data, int len) {
    // Only a response not yet started can still become the 304 answer; the
    // later pieces of a body already on its way must not be dropped, and
    // those after a 304 answer have no place (it has no body).
    if (srv->response.headersSent) {
        // atoi reads the number in front of the status text, so "304 Not Modified" gives 304.
        if (std::atoi(srv->response.response.c_str()) == 304) return;
    } else if (!http_check_modified(srv, srv->startTime)) {
        svr_send_err304(srv);
        return;
    }
    // Keeps a running total: pieces of 100 and 50 bytes leave 150.
    if (len > 0) srv->response.length += len;
    http_send_headers(srv, 0, 0);
    if (len > 0) http_write(srv, data, static_cast<size_t>(len));
}

// Sends no headers itself, so they have to go out first, as in send_error. The text must end with
// a NUL and cannot contain one.
void svr_send_text(httpd *srv, const char *msg) {
    size_t n = std::strlen(msg);
    srv->response.length += static_cast<long>(n);
    http_write(srv, msg, n);
}

// Headers only. svr_send_binary recognises this answer later by the number in its status, so the
// text must go on starting with 304.
void svr_send_err304(httpd *srv) {
    svr_set_response(srv, "304 Not Modified\n");
    http_send_headers(srv, 0, 0);
}

void svr_send_err403(httpd *srv) {
    static const char *const lines[] = {
        "<HTML><HEAD><TITLE>403 Permission Denied</TITLE></HEAD>\n",
        "<BODY><H1>Access to the request URL was denied!</H1>\n",
        nullptr,
    };
    send_error(srv, "403 Permission Denied\n", lines);
}

// Writes the path to the error log as well; the access log line is left to the caller.
void svr_send_err404(httpd *srv) {
    std::string msg = "File does not exist: " + srv->request.path;
    svr_write_errorlog(srv, "error", msg.c_str());
    static const char *const lines[] = {
        "<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD>\n",
        "<BODY><H1>The request URL was not found!</H1>\n",
        "</BODY></HTML>\n",
        nullptr,
    };
    send_error(srv, "404 Not Found\n", lines);
}

void svr_send_err413(httpd *srv) {
    static const char *const lines[] = {
        "<HTML><HEAD><TITLE>413 Request Entity Too Large</TITLE></HEAD>\n",
        "<BODY><H1>The request body is too large!</H1>\n",
        "</BODY></HTML>\n",
        nullptr,
    };
    send_error(srv, "413 Request Entity Too Large\n", lines);
}

std::string svr_encode_url(const char *str) {
    std::string s = http_escape(str);
    // Done after http_escape, so the plus signs put in for spaces are not escaped in turn.
    for (char &c : s)
        if (c == ' ') c = '+';
    return s;
}
