// The event loop under the connection cycle: every connection is read into
// its own buffer and its answer written out as the socket takes it, so no
// client waits for another; the requests themselves are handed to the
// caller one at a time, complete, through svr_get_connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/misc.h"
#include "http/request.h"
#include "http/spool.h"
#include "http/svr.h"

struct httpConn {
    enum State { Reading, Ready, Serving, Writing, Draining };
    uint64_t id = 0;
    int fd = -1;
    State state = Reading;
    std::string ip;
    std::string addrKey; // what the per-address cap counts it under
    std::string in;      // the request as far as it came (an upload's body aside)
    RequestFrame frame;
    size_t charged = 0;         // of the loop's request memory: what in and frame hold
    bool parked = false;        // waits for request memory, unread
    int bodyFd = -1;            // an upload's body, as it arrives
    long long taken = 0;        // answer bytes the client had taken at the last look
    long long readDeadline = 0; // the whole request within the time-out of the accept
    httpSpool spool;
    bool drain = false;
    bool bodyTimed = false;
    uint32_t events = 0;     // what the connection is watched for
    bool registered = false; // in the epoll set
    bool armed = false;      // and its next event will be reported
    bool timed = false;
    std::multimap<long long, httpConn *>::iterator timer;
};

struct httpLoop {
    httpd *srv = nullptr; // whose access log the kept lines go to
    int ep = -1;
    int listenFd = -1;
    bool listening = false;
    uint64_t lastId = 0;
    std::unordered_map<uint64_t, std::unique_ptr<httpConn>> conns;
    std::deque<httpConn *> ready;
    std::multimap<long long, httpConn *> timers;
    size_t cap = HTTP_MAX_CONNECTIONS;
    long long acceptPausedUntil = 0;
    bool acceptFailed = false;
    int acceptErrno = 0;
    bool exhaustionLogged = false;
    bool stopping = false;
    long long stopDeadline = 0;
    std::vector<char> scratch;
    size_t budget = HTTP_REQUEST_MEMORY; // request bytes all connections may hold
    size_t used = 0;
    std::deque<uint64_t> parked; // waiting for request memory, oldest first
    std::unordered_map<std::string, size_t> perAddress;
    size_t addressCap = HTTP_CONNECTIONS_PER_ADDRESS;
    long long addressLoggedAt = -1;
    bool allocLogged = false;
};

namespace {

constexpr uint64_t LISTENER = 0;
constexpr int ACCEPT_BATCH = 64;
constexpr int EVENT_BATCH = 256;

constexpr int FDS_PER_CONNECTION = 2;       // its socket, and an answer spool or upload file
constexpr long long ADDRESS_LOG_MS = 60000; // refusals by the address cap: one line per
constexpr size_t WAKE_BATCH = 16;           // parked connections tried per release

// As many descriptors as the connection cap needs, where the hard limit
// allows; the cap then leaves a reserve for pages, logs and RCS pipes. A
// connection may hold a file beside its socket (its answer spooled, its
// upload on its way), and the one being served both: so the server never
// runs out of descriptors below its cap.
size_t connection_cap() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 64;
    rlim_t want = FDS_PER_CONNECTION * HTTP_MAX_CONNECTIONS + 4 * HTTP_FD_RESERVE;
    if (rl.rlim_max != RLIM_INFINITY && want > rl.rlim_max) want = rl.rlim_max;
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < want) {
        rl.rlim_cur = want;
        setrlimit(RLIMIT_NOFILE, &rl);
        getrlimit(RLIMIT_NOFILE, &rl);
    }
    long long soft = rl.rlim_cur == RLIM_INFINITY ? 1LL << 20 : static_cast<long long>(rl.rlim_cur);
    // What the process holds already (logs, the listening socket, this
    // loop's epoll set) is not there for connections.
    long long held = 0;
    for (int fd = 0; fd < std::min<long long>(soft, 1 << 16); fd++)
        if (fcntl(fd, F_GETFD) != -1) held++;
    // Under a small limit the reserve shrinks with it; a descriptor that is
    // still missing then pauses accepting (below).
    long long reserve = std::min<long long>(HTTP_FD_RESERVE, soft / 4);
    long long cap = (soft - held - reserve - 1) / FDS_PER_CONNECTION;
    return static_cast<size_t>(
        std::clamp<long long>(cap, 1, static_cast<long long>(HTTP_MAX_CONNECTIONS)));
}

httpLoop *loop_of(httpd *srv) {
    if (srv->loop) return srv->loop;
    int ep = epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0) return nullptr;
    auto *L = new httpLoop;
    L->ep = ep;
    L->srv = srv;
    L->cap = connection_cap();
    L->scratch.resize(65536);
    L->budget = srv->requestMemory;
    // Another address always finds room.
    L->addressCap = std::max<size_t>(1, std::min(srv->connectionsPerAddress, L->cap / 2));
    srv->loop = L;
    return L;
}

// Connections are watched one event at a time (EPOLLONESHOT): an event
// disarms its connection, and only a connection that still waits for
// something is armed again. One that waits its turn with a whole request
// so costs no call and cannot wake the loop again and again.
void watch(httpLoop *L, httpConn *c, uint32_t events) {
    if (c->armed && events == c->events) return;
    epoll_event ev{};
    ev.events = events | EPOLLONESHOT;
    ev.data.u64 = c->id;
    epoll_ctl(L->ep, c->registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c->fd, &ev);
    c->registered = true;
    c->armed = true;
    c->events = events;
}

void untime(httpLoop *L, httpConn *c) {
    if (!c->timed) return;
    L->timers.erase(c->timer);
    c->timed = false;
}

void set_timer(httpLoop *L, httpConn *c, long long when) {
    untime(L, c);
    c->timer = L->timers.emplace(when, c);
    c->timed = true;
}

// What a connection's request buffers hold (capacity, not size), kept in
// the loop's total.
void recharge(httpLoop *L, httpConn *c) {
    size_t now = c->in.capacity() + c->frame.line.capacity() + c->frame.cookie.capacity() +
                 c->frame.auth.capacity() + c->frame.path.capacity();
    L->used = L->used - c->charged + now;
    c->charged = now;
}

// Whether n more bytes may go into the connection's buffer: growing it
// (its capacity doubles) must fit the loop's request memory, except within
// the first allowance every connection has.
bool may_grow(const httpLoop *L, const httpConn *c, size_t n) {
    size_t size = c->in.size() + n;
    size_t cap = c->in.capacity();
    if (size <= cap) return true;
    size_t grown = std::max(size, 2 * cap);
    if (grown + c->charged - cap <= HTTP_FIRST_ALLOWANCE) return true;
    return L->used - cap + grown <= L->budget;
}

// Memory went back: the oldest connections that waited for it and now fit
// read again. One that still does not fit keeps waiting (at the back), so
// none is woken only to wait again at once.
void wake_parked(httpLoop *L) {
    size_t woken = 0;
    for (size_t looked = 0; looked < 4 * WAKE_BATCH && woken < WAKE_BATCH && !L->parked.empty();
         looked++) {
        auto it = L->conns.find(L->parked.front());
        L->parked.pop_front();
        if (it == L->conns.end() || !it->second->parked) continue;
        httpConn *c = it->second.get();
        if (!may_grow(L, c, L->scratch.size())) {
            L->parked.push_back(c->id);
            continue;
        }
        c->parked = false;
        watch(L, c, EPOLLIN);
        woken++;
    }
}

// reset: the answer is not whole, and the client must not take it for
// whole; a reset says so where a plain close would look like its end.
void close_conn(httpLoop *L, httpConn *c, bool reset) {
    untime(L, c);
    if (c->state == httpConn::Ready) {
        auto it = std::find(L->ready.begin(), L->ready.end(), c);
        if (it != L->ready.end()) L->ready.erase(it);
    }
    if (reset) {
        linger lg{1, 0};
        setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    } else {
        shutdown(c->fd, SHUT_RDWR);
    }
    svr_write_pending_accesslog(L->srv, c->spool, c->spool.sent);
    close(c->fd); // leaves the epoll set with it
    spool_clear(c->spool);
    if (c->bodyFd >= 0) close(c->bodyFd);
    auto a = L->perAddress.find(c->addrKey);
    if (a != L->perAddress.end() && --a->second == 0) L->perAddress.erase(a);
    L->used -= c->charged;
    L->conns.erase(c->id);
}

void make_ready(httpLoop *L, httpConn *c) {
    c->state = httpConn::Ready;
    untime(L, c);
    L->ready.push_back(c);
}

// The answer is out: the connection ends, or first reads away what the
// client still sends, so that the answer is not lost to a reset.
void finish_answer(httpLoop *L, httpConn *c, long long now) {
    if (!c->drain || now >= c->readDeadline) {
        close_conn(L, c, false);
        return;
    }
    shutdown(c->fd, SHUT_WR);
    c->state = httpConn::Draining;
    watch(L, c, EPOLLIN);
    set_timer(L, c, c->readDeadline);
}

// Answer bytes the client has taken: those sent, less what still waits in
// the socket's send queue (not yet acknowledged by the client's side).
long long taken_by_client(const httpConn *c) {
    int queued = 0;
    if (ioctl(c->fd, SIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
    return std::max<long long>(c->spool.sent - queued, 0);
}

// The write time-out is up: a client that took some of its answer since the
// last look (the least rate, or the rest) keeps its connection. With large
// socket buffers a slow steady reader makes no send succeed for long, so
// the send calls alone would misjudge it.
bool kept_by_progress(httpLoop *L, httpConn *c, long long now) {
    long long taken = taken_by_client(c);
    long long rest = c->spool.sent + spool_pending(c->spool) - taken;
    bool progress = taken - c->taken >= HTTP_MIN_WRITE_PROGRESS ||
                    (taken > c->taken && rest <= HTTP_MIN_WRITE_PROGRESS);
    if (!progress) return false;
    c->taken = taken;
    set_timer(L, c, now + http_limit_ms(HTTP_WRITE_TIMEOUT_MS));
    return true;
}

void on_writable(httpLoop *L, httpConn *c, long long now) {
    long long before = c->spool.sent;
    int r = spool_send(c->spool, c->fd);
    if (r < 0) {
        close_conn(L, c, false); // the client went away
    } else if (r > 0) {
        svr_write_pending_accesslog(L->srv, c->spool, c->spool.sent);
        finish_answer(L, c, now);
    } else {
        watch(L, c, EPOLLOUT);
        // A send that went out counts as the client's progress, as before.
        if (c->spool.sent != before || !c->timed) {
            c->taken = taken_by_client(c);
            set_timer(L, c, c->spool.lastProgress + http_limit_ms(HTTP_WRITE_TIMEOUT_MS));
        }
    }
}

// How much to read next: a whole scratch buffer where it fits; else what
// fills the first allowance or the room already held; 0: wait for memory.
size_t read_size(const httpLoop *L, const httpConn *c) {
    size_t full = L->scratch.size();
    if (c->bodyFd >= 0) return full; // the file takes it, not the memory
    if (may_grow(L, c, full)) return full;
    size_t room = c->in.capacity() - c->in.size();
    if (room > 0) return std::min(room, full);
    if (c->charged < HTTP_FIRST_ALLOWANCE) return HTTP_FIRST_ALLOWANCE - c->charged;
    return 0;
}

void log_alloc_failure(httpLoop *L) {
    if (L->allocLogged) return;
    L->allocLogged = true;
    svr_write_errorlog(L->srv, "error",
                       "Out of memory while reading a request: its connection was reset");
}

// A body above the in-memory bound goes to an unlinked file as it arrives:
// what came with the header block moves there, the rest follows.
bool start_body_file(httpLoop *L, httpConn *c) {
    size_t length = static_cast<size_t>(c->frame.contentLength);
    if (length <= HTTP_BODY_MEMORY || c->bodyFd >= 0) return true;
    int fd = spool_temp_file();
    if (fd < 0) return true; // no file: the body stays in memory, within the budget
    size_t have = std::min(c->in.size() - c->frame.bodyStart, length);
    if (!tw_write_all(fd, std::string_view(c->in).substr(c->frame.bodyStart, have))) {
        close(fd);
        return false;
    }
    c->bodyFd = fd;
    c->frame.bodyInFile = true;
    c->frame.bodyHave = have;
    c->in.resize(c->frame.bodyStart);
    c->in.shrink_to_fit();
    recharge(L, c);
    return true;
}

// False when the connection failed and was closed.
bool take_bytes(httpd *srv, httpLoop *L, httpConn *c, const char *data, size_t n) {
    if (c->frame.bodyInFile) {
        size_t want = static_cast<size_t>(c->frame.contentLength) - c->frame.bodyHave;
        size_t take = std::min(n, want);
        if (!tw_write_all(c->bodyFd, std::string_view(data, take))) {
            close_conn(L, c, true); // no room for the body on disk
            return false;
        }
        c->frame.bodyHave += take;
        if (request_body_done(c->frame, c->in)) make_ready(L, c);
        return true;
    }
    c->in.append(data, n);
    bool done = request_complete(srv, c->frame, c->in, c->ip);
    recharge(L, c);
    if (!done && c->frame.inBody && !start_body_file(L, c)) {
        close_conn(L, c, true);
        return false;
    }
    if (done || (c->frame.bodyInFile && request_body_done(c->frame, c->in))) make_ready(L, c);
    return true;
}

void on_readable(httpd *srv, httpLoop *L, httpConn *c) {
    if (c->state == httpConn::Reading) {
        size_t want = read_size(L, c);
        if (want == 0) {
            // The budget is spent: the bytes wait in the kernel, the request
            // time-out still runs, and memory given back wakes it again.
            c->parked = true;
            L->parked.push_back(c->id);
            return;
        }
        ssize_t n = read(c->fd, L->scratch.data(), std::min(want, L->scratch.size()));
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            watch(L, c, EPOLLIN);
            return;
        }
        if (n <= 0) {
            // The end of the input (or a failed read) ends the request as it is.
            make_ready(L, c);
            return;
        }
        try {
            if (!take_bytes(srv, L, c, L->scratch.data(), static_cast<size_t>(n))) return;
        } catch (const std::bad_alloc &) {
            log_alloc_failure(L);
            close_conn(L, c, true);
            return;
        }
        if (c->state != httpConn::Reading) return;
        watch(L, c, EPOLLIN);
        if (c->frame.inBody && !c->bodyTimed) {
            // A body above the usual limit (an upload) gets time by its length.
            c->bodyTimed = true;
            size_t length = static_cast<size_t>(c->frame.contentLength);
            if (length > HTTP_MAX_BODY) {
                c->readDeadline += static_cast<long long>(length / HTTP_MIN_BODY_RATE * 1000);
                set_timer(L, c, c->readDeadline);
            }
        }
        return;
    }
    // Draining: what the client still sends is read away, never kept.
    ssize_t n = read(c->fd, L->scratch.data(), L->scratch.size());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        watch(L, c, EPOLLIN);
    else if (n <= 0)
        close_conn(L, c, false);
    else
        watch(L, c, EPOLLIN);
}

std::string peer_text(const sockaddr_storage &ss) {
    char text[INET6_ADDRSTRLEN] = "";
    if (ss.ss_family == AF_INET) {
        const auto *a = reinterpret_cast<const sockaddr_in *>(&ss);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    } else if (ss.ss_family == AF_INET6) {
        const auto *a = reinterpret_cast<const sockaddr_in6 *>(&ss);
        // An IPv4 client of the dual-stack socket is shown as IPv4.
        if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr))
            inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    }
    std::string s = text;
    if (s.size() > HTTP_CLIENT_IP) s.resize(HTTP_CLIENT_IP);
    return s;
}

// What the per-address cap counts a connection under: its peer address.
// A trusted proxy's forwarded address belongs here once the wiki knows one.
std::string address_key(const std::string &peer) {
    return peer;
}

void reset_fd(int fd) {
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(fd);
}

// One address holds its share of the connections: the next is reset at
// once and not counted. A burst is logged once, not per connection.
void refuse_beyond_address_cap(httpLoop *L, int fd, const std::string &key, long long now) {
    reset_fd(fd);
    if (L->addressLoggedAt >= 0 && now - L->addressLoggedAt < ADDRESS_LOG_MS) return;
    L->addressLoggedAt = now;
    std::string msg =
        "Connections from " + key + " beyond " + std::to_string(L->addressCap) + " at once refused";
    svr_write_errorlog(L->srv, "error", msg.c_str());
}

void accept_some(httpd *srv, httpLoop *L, long long now) {
    for (int i = 0; i < ACCEPT_BATCH && L->conns.size() < L->cap; i++) {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        int fd = accept4(L->listenFd, reinterpret_cast<sockaddr *>(&ss), &len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            int e = errno;
            if (e == EAGAIN || e == EWOULDBLOCK) return;
            if (e == EINTR || e == ECONNABORTED || e == EPROTO) continue;
            // No descriptor left (or no listening socket): the client stays
            // in the queue, and accepting rests a while instead of spinning.
            L->acceptPausedUntil = now + HTTP_ACCEPT_RETRY_MS;
            L->acceptFailed = true;
            L->acceptErrno = e;
            if ((e == EMFILE || e == ENFILE) && !L->exhaustionLogged) {
                L->exhaustionLogged = true;
                std::string msg = std::string("Accepting a connection failed: ") + strerror(e);
                svr_write_errorlog(srv, "error", msg.c_str());
            }
            return;
        }
        L->exhaustionLogged = false;
        try {
            std::string ip = peer_text(ss);
            std::string key = address_key(ip);
            size_t &count = L->perAddress[key];
            if (count >= L->addressCap) {
                refuse_beyond_address_cap(L, fd, key, now);
                continue;
            }
            auto c = std::make_unique<httpConn>();
            c->id = ++L->lastId;
            c->fd = fd;
            c->ip = std::move(ip);
            c->addrKey = std::move(key);
            c->readDeadline = now + http_limit_ms(HTTP_REQUEST_TIMEOUT_MS);
            httpConn *p = c.get();
            L->conns.emplace(p->id, std::move(c));
            count++;
            watch(L, p, EPOLLIN);
            set_timer(L, p, p->readDeadline);
        } catch (const std::bad_alloc &) {
            log_alloc_failure(L);
            reset_fd(fd);
        }
    }
}

// Accepting is on while there is room and no pause: beyond the cap new
// clients wait in the listening queue.
void sync_listener(httpd *srv, httpLoop *L, long long now) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = LISTENER;
    if (L->listenFd != srv->serverSock) {
        if (L->listening) epoll_ctl(L->ep, EPOLL_CTL_DEL, L->listenFd, &ev);
        L->listening = false;
        L->listenFd = srv->serverSock;
    }
    bool want =
        L->listenFd >= 0 && !L->stopping && L->conns.size() < L->cap && now >= L->acceptPausedUntil;
    if (want == L->listening) return;
    if (want)
        L->listening = epoll_ctl(L->ep, EPOLL_CTL_ADD, L->listenFd, &ev) == 0;
    else {
        epoll_ctl(L->ep, EPOLL_CTL_DEL, L->listenFd, &ev);
        L->listening = false;
    }
}

void expire(httpLoop *L, long long now) {
    while (!L->timers.empty() && L->timers.begin()->first <= now) {
        httpConn *c = L->timers.begin()->second;
        // A client that did not send its request in time gets no answer; one
        // that took nothing of its answer for the write time-out is given up.
        if (c->state == httpConn::Writing && kept_by_progress(L, c, now)) continue;
        close_conn(L, c, c->state == httpConn::Writing);
    }
}

void on_event(httpd *srv, httpLoop *L, const epoll_event &ev, long long now) {
    if (ev.data.u64 == LISTENER) {
        accept_some(srv, L, now);
        return;
    }
    auto it = L->conns.find(ev.data.u64);
    if (it == L->conns.end()) return; // closed earlier in this round
    httpConn *c = it->second.get();
    c->armed = false;
    switch (c->state) {
    case httpConn::Reading:
    case httpConn::Draining:
        on_readable(srv, L, c);
        break;
    case httpConn::Writing:
        on_writable(L, c, now);
        break;
    default:
        break;
    }
}

// One wait of the loop, at most wait_ms; false when the wait failed.
bool turn(httpd *srv, httpLoop *L, long long wait_ms, const sigset_t *mask) {
    long long now = spool_now();
    sync_listener(srv, L, now);
    if (!L->timers.empty()) wait_ms = std::min(wait_ms, L->timers.begin()->first - now);
    if (!L->listening && L->acceptPausedUntil > now)
        wait_ms = std::min(wait_ms, L->acceptPausedUntil - now);
    int ms = static_cast<int>(std::clamp<long long>(wait_ms, 0, 1 << 30));
    epoll_event evs[EVENT_BATCH];
    int n = mask ? epoll_pwait(L->ep, evs, EVENT_BATCH, ms, mask)
                 : epoll_wait(L->ep, evs, EVENT_BATCH, ms);
    if (n < 0) return false;
    now = spool_now();
    for (int i = 0; i < n; i++)
        on_event(srv, L, evs[i], now);
    expire(L, now);
    if (!L->parked.empty() && L->used < L->budget) wake_parked(L);
    return true;
}

// A signal that the wait's mask lets through is pending: a wait that found
// events returns them and keeps the signal back, yet the caller must see it
// (a log reopening) before it serves the next request.
bool signal_waiting(const sigset_t *mask) {
    if (!mask) return false;
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int sig = 1; sig < NSIG; sig++)
        if (sigismember(&pending, sig) == 1 && sigismember(mask, sig) == 0) return true;
    return false;
}

} // namespace

int svr_get_connection(httpd *srv, struct timeval *timeout, const sigset_t *waitMask) {
    srv->client_ip.clear();
    httpLoop *L = loop_of(srv);
    if (!L) {
        poll(nullptr, 0, HTTP_ACCEPT_RETRY_MS);
        return -1;
    }
    long long now = spool_now();
    long long end = -1;
    if (timeout) end = now + timeout->tv_sec * 1000LL + timeout->tv_usec / 1000;
    if (L->stopping && (end < 0 || end > L->stopDeadline)) end = L->stopDeadline;
    for (;;) {
        long long wait = L->ready.empty() ? (end < 0 ? 1LL << 30 : end - now) : 0;
        if (!turn(srv, L, wait, waitMask)) {
            int e = errno;
            if (e != EINTR) poll(nullptr, 0, HTTP_ACCEPT_RETRY_MS); // cannot spin
            errno = e;
            return -1;
        }
        now = spool_now();
        if (signal_waiting(waitMask)) {
            errno = EINTR;
            return -1;
        }
        if (!L->ready.empty()) {
            httpConn *c = L->ready.front();
            L->ready.pop_front();
            c->state = httpConn::Serving;
            srv->conn = c;
            srv->clientSock = c->fd;
            srv->client_ip = c->ip;
            srv->readBuf = std::move(c->in);
            c->in = std::string();
            c->frame = RequestFrame();
            // The request being served is the caller's: one at a time, its
            // header block bounded and a large body in its file.
            L->used -= c->charged;
            c->charged = 0;
            srv->bodyFd = c->bodyFd;
            srv->bodyFdLength = 0;
            if (c->bodyFd >= 0) srv->bodyFdLength = lseek(c->bodyFd, 0, SEEK_END);
            c->bodyFd = -1;
            srv->readBufPos = 0;
            srv->readBufRemain = static_cast<int>(srv->readBuf.size());
            srv->inputEnded = true;
            srv->readDeadline = static_cast<int>(
                static_cast<unsigned>(get_time()) +
                static_cast<unsigned>(std::max<long long>(c->readDeadline - now, 0)));
            srv->readDeadlineSet = true;
            srv->readTimedOut = false;
            srv->writeFailed = false;
            spool_clear(srv->spool);
            srv->spool.lastProgress = now;
            return 1;
        }
        if (L->acceptFailed && now >= L->acceptPausedUntil) {
            L->acceptFailed = false;
            errno = L->acceptErrno;
            return -1;
        }
        if (end >= 0 && now >= end) return 0;
    }
}

void svr_release_connection(httpd *srv) {
    httpConn *c = srv->conn;
    httpLoop *L = srv->loop;
    srv->conn = nullptr;
    srv->clientSock = -1;
    if (!c || !L) return;
    c->spool = srv->spool;
    srv->spool = httpSpool();
    c->drain = srv->drainAfter;
    long long now = spool_now();
    if (c->spool.abandoned) {
        close_conn(L, c, true);
    } else if (srv->writeFailed) {
        close_conn(L, c, false);
    } else {
        c->state = httpConn::Writing;
        on_writable(L, c, now);
    }
}

void svr_stop(httpd *srv) {
    httpLoop *L = loop_of(srv);
    if (!L || L->stopping) return;
    L->stopping = true;
    L->stopDeadline = spool_now() + http_limit_ms(HTTP_SHUTDOWN_MS);
    if (srv->serverSock >= 0) {
        sync_listener(srv, L, spool_now());
        // A client the kernel connected before the stop is connected, even
        // when a long request kept the loop from accepting it yet: it is
        // taken and answered like the rest (as far as the cap allows).
        size_t before;
        do {
            before = L->conns.size();
            accept_some(srv, L, spool_now());
        } while (L->conns.size() == before + ACCEPT_BATCH);
        // Clients that come later learn at once that no answer comes.
        close(srv->serverSock);
        srv->serverSock = -1;
        L->listenFd = -1;
    }
}

bool svr_busy(httpd *srv) {
    httpLoop *L = srv->loop;
    if (!L || L->conns.empty()) return false;
    return !L->stopping || spool_now() < L->stopDeadline;
}

void svr_close_connections(httpd *srv) {
    httpLoop *L = srv->loop;
    if (!L) return;
    std::vector<httpConn *> all;
    for (auto &[id, c] : L->conns)
        all.push_back(c.get());
    for (httpConn *c : all)
        close_conn(L, c, c->state == httpConn::Writing);
    close(L->ep);
    delete L;
    srv->loop = nullptr;
    srv->conn = nullptr;
}
