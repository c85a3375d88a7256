#include "support/capture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "http/svr.h"
#include "markup/parser.h"

namespace {

Capture *newest = nullptr; // the live captures form a chain through below_

} // namespace

Capture::Capture() : saved_(server), below_(newest) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        perror("socketpair");
        std::abort();
    }
    // Large buffers so a whole test response fits without a reader.
    int size = 4 * 1024 * 1024;
    for (int fd : fds) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    srv_.clientSock = fds[0];
    srv_.client_ip = "127.0.0.1";
    peer_ = fds[1];
    fcntl(peer_, F_SETFL, fcntl(peer_, F_GETFL) | O_NONBLOCK);
    svr_reset_response(&srv_);
    newest = this;
    server = &srv_;
    answer();
    out_set_answer(&answer_);
}

Capture::~Capture() {
    if (writer_.joinable()) {
        // Unblocks a writer the test never read from.
        if (srv_.clientSock >= 0) shutdown(srv_.clientSock, SHUT_RDWR);
        writer_.join();
    }
    if (srv_.clientSock >= 0) close(srv_.clientSock);
    if (peer_ >= 0) close(peer_);
    if (newest == this) {
        newest = below_;
        server = saved_;
        out_set_answer(newest ? &newest->answer_ : nullptr);
        return;
    }
    // An older capture ends first: the one made after it inherits what it
    // saved, so neither ever points at a capture that is gone.
    for (Capture *c = newest; c; c = c->below_) {
        if (c->below_ != this) continue;
        c->below_ = below_;
        if (c->saved_ == &srv_) c->saved_ = saved_;
        break;
    }
    if (server == &srv_) server = saved_;
}

std::string Capture::take() {
    svr_flush(&srv_);
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = read(peer_, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, static_cast<size_t>(n));
            continue;
        }
        break;
    }
    return bytes;
}

std::string Capture::body() {
    std::string all = take();
    // Header lines end in CRLF, so the first empty line ends the head.
    if (all.rfind("HTTP/", 0) != 0) return all;
    size_t pos = all.find("\r\n\r\n");
    return pos == std::string::npos ? std::string() : all.substr(pos + 4);
}

namespace {

// Writes from `done` on; waits for room at most wait_ms per step.
size_t write_some(int fd, const std::string &bytes, size_t done, int wait_ms) {
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ms > 0) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, wait_ms) > 0) continue;
        }
        break;
    }
    return done;
}

} // namespace

void Capture::feed(const std::string &bytes, bool close_after) {
    if (writer_.joinable()) writer_.join();
    size_t done = write_some(peer_, bytes, 0, 0);
    if (done == bytes.size() || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        if (close_after) shutdown(peer_, SHUT_WR);
        return;
    }
    int fd = peer_;
    writer_ = std::thread([fd, bytes, done, close_after] {
        // Gives up when the reader stops taking bytes for a while.
        write_some(fd, bytes, done, 30000);
        if (close_after) shutdown(fd, SHUT_WR);
    });
}
