// Clients that hold a connection: page views of a normal client timed while
// other connections trickle their request a byte a second and others never
// read their answers, or while one client reads the backup slowly. Prints
// figures; never fails.
//
//   conn_bench <port> <cookie> trickle <tricklers> <nonreaders> <seconds>
//   conn_bench <port> <cookie> backup <bytes per second> <members expected>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Set once by main before the measuring thread starts and only read afterwards, so the threads
// share port and cookie without a lock.
int port = 0;
std::string cookie;

// Returns a connected loopback socket that the caller must close, or -1. A positive rcvbuf is set
// before connect because TCP settles its window scaling during the handshake. A small buffer makes
// unread data back up into the server's side early.
int connect_to(int rcvbuf = 0) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Never blocks and never raises SIGPIPE, so a peer that has closed or stopped reading cannot stall
// or kill the benchmark. The result is dropped; callers notice a failure later, when they read or
// poll.
void send_str(int fd, const std::string &s) {
    (void)send(fd, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// An HTTP/1.0 request without keep-alive: the readers below take the server's close as the end of
// the answer.
std::string request(const std::string &path) {
    return "GET " + path + " HTTP/1.0\r\nCookie: " + cookie + "\r\n\r\n";
}

// One page view; its time in milliseconds, or -1 when it failed.
double page_view() {
    // The clock starts before connect, so time spent waiting to be accepted counts as part of the
    // view.
    auto t0 = Clock::now();
    int fd = connect_to();
    if (fd < 0) return -1;
    send_str(fd, request("/Wiki/BenchPage"));
    std::string got;
    char buf[65536];
    // A receive that gets nothing for 30 seconds returns -1 and ends the loop, so a stalled server
    // cannot hang the run.
    timeval tv{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
        got.append(buf, static_cast<size_t>(n));
    close(fd);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // rfind with position 0 is a prefix test. The closing tag is required as well, so a page cut
    // off halfway counts as a failure and not as a fast view.
    bool ok = got.rfind("HTTP/1.0 200", 0) == 0 && got.find("</html>") != std::string::npos;
    return ok ? ms : -1;
}

// Filled by the measuring thread and read by the main thread only after join. Failures are counted
// apart, so their -1 never enters the percentiles.
struct Timing {
    std::vector<double> ms;
    long failures = 0;
};

// Page views one after another, about 50 a second, until stop is set.
void measure(std::atomic<bool> &stop, Timing &t) {
    while (!stop) {
        double ms = page_view();
        if (ms < 0)
            t.failures++;
        else
            t.ms.push_back(ms);
        // The pause comes on top of the view's own time: with views of 5 ms the rate is about 40 a
        // second.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Takes a copy because it sorts. The index is rounded down: with 10 values p50 gives 4.5, so v[4],
// and p99 gives 8.91, so v[8]. An empty list gives -1.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1));
    return v[i];
}

void report(const char *what, const Timing &t, double target) {
    double p50 = percentile(t.ms, 50), p99 = percentile(t.ms, 99);
    // The empty case needs its own test, since the -1 from percentile would otherwise pass as
    // below the target.
    bool holds = !t.ms.empty() && t.failures == 0 && p99 < target;
    std::printf(
        "  %-44s %6zu views  p50 %6.2f ms  p99 %6.2f ms  failures %ld  (p99 < %.0f ms: %s)\n", what,
        t.ms.size(), p50, p99, t.failures, target, holds ? "holds" : "MISSED");
}

// The main thread keeps both groups of connections open while a second thread measures page views.
// In the vectors -1 marks a slot without a connection, which open_all fills again on the next
// tick.
int trickle(int tricklers, int nonreaders, int seconds) {
    std::vector<int> slow(static_cast<size_t>(tricklers), -1),
        lazy(static_cast<size_t>(nonreaders), -1);
    const std::string head = "GET /Wiki/BenchPage HTTP/1.0\r\nX-Slow: ";
    long reconnects = 0;
    auto open_all = [&] {
        for (int &fd : slow)
            if (fd < 0) {
                fd = connect_to();
                // Only the "G" goes out here. The loop below adds single letters and never a line
                // end, so the request stays incomplete.
                if (fd >= 0) send_str(fd, head.substr(0, 1));
                reconnects++;
            }
        for (int &fd : lazy)
            if (fd < 0) {
                // With so small a receive buffer and no reads at this end, the answer soon has
                // nowhere to go and the server is left holding the rest.
                fd = connect_to(2048);
                if (fd >= 0) send_str(fd, request("/Files/big.bin"));
            }
    };
    open_all();
    // The first opening counted every slot; from here on the counter covers reopened connections
    // only.
    reconnects = 0;
    std::atomic<bool> stop{false};
    Timing t;
    std::thread m(measure, std::ref(stop), std::ref(t));
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        // The deadline is taken before the work, so the time spent on the sockets does not stretch
        // the one-second beat.
        auto tick = Clock::now() + std::chrono::seconds(1);
        // One byte each a second; a connection the server dropped comes back.
        for (int &fd : slow) {
            if (fd < 0) continue;
            pollfd p{fd, POLLIN, 0};
            // Polls without waiting. No answer is due to an unfinished request, so anything
            // readable, end of stream included, is taken as the server giving up on it.
            if (poll(&p, 1, 0) > 0) {
                close(fd);
                fd = -1;
                continue;
            }
            send_str(fd, "a");
        }
        for (int &fd : lazy) {
            pollfd p{fd, POLLIN, 0};
            // Unread answer data makes these sockets readable all the time, so POLLIN says nothing
            // here; only a hang-up or an error frees the slot.
            if (fd >= 0 && poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) {
                close(fd);
                fd = -1;
            }
        }
        open_all();
        std::this_thread::sleep_until(tick);
    }
    stop = true;
    // measure looks at stop only between views, so join waits for the view in progress. After it,
    // t can be read without a race.
    m.join();
    for (int fd : slow)
        if (fd >= 0) close(fd);
    for (int fd : lazy)
        if (fd >= 0) close(fd);
    char what[128];
    std::snprintf(what, sizeof what, "page view beside %d trickling + %d non-readers", tricklers,
                  nonreaders);
    report(what, t, 20);
    std::printf("  (%ld trickling connections were dropped by the server and came back)\n",
                reconnects);
    return 0;
}

// Reads octal digits up to the first other character or n bytes: "00000001274" gives 700.
long octal(const char *p, size_t n) {
    long v = 0;
    for (size_t i = 0; i < n && p[i] >= '0' && p[i] <= '7'; i++)
        v = v * 8 + (p[i] - '0');
    return v;
}

// Reads the archive at a limited rate while a second thread times page views, then checks that it
// arrived whole.
int backup(long rate, long expected) {
    std::atomic<bool> stop{false};
    Timing t;
    std::thread m(measure, std::ref(stop), std::ref(t));
    auto t0 = Clock::now();
    int fd = connect_to(16384);
    std::string got;
    if (fd >= 0) {
        send_str(fd, request("/Backup/bench.tar"));
        // One tenth of a second's share: a rate of 200000 gives 20000 bytes a tick. The minimum of
        // 1 keeps the buffer from being empty at rates below 10.
        std::vector<char> buf(static_cast<size_t>(std::max(rate / 10, 1L)));
        timeval tv{30, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // At most rate/10 bytes every tenth of a second.
        for (;;) {
            auto tick = Clock::now() + std::chrono::milliseconds(100);
            size_t want = buf.size(), have = 0;
            ssize_t n = 1;
            // Fills the whole share unless the stream ends, fails or times out. What arrived
            // before that is still kept, and n <= 0 then ends the outer loop.
            while (have < want && (n = recv(fd, buf.data() + have, want - have, 0)) > 0)
                have += static_cast<size_t>(n);
            got.append(buf.data(), have);
            if (n <= 0) break;
            std::this_thread::sleep_until(tick);
        }
        close(fd);
    }
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    stop = true;
    m.join();
    // Walk the archive: every member header, its data, the two zero blocks.
    size_t body = got.find("\r\n\r\n");
    // Without the blank line that ends the HTTP header there is no body, and the walk below finds
    // no members.
    body = body == std::string::npos ? got.size() : body + 4;
    long members = 0;
    bool whole = false;
    size_t pos = body;
    while (pos + 512 <= got.size()) {
        if (got[pos] == '\0') {
            // The archive counts as whole only if exactly two 512-byte blocks remain here, with
            // nothing cut off and nothing after them.
            whole = pos + 1024 == got.size();
            break;
        }
        long size = octal(got.data() + pos + 124, 12);
        // One header block plus the data rounded up to full blocks: 700 bytes take 1024, so pos
        // moves by 1536; an empty file moves it by 512.
        pos += 512 + static_cast<size_t>((size + 511) / 512 * 512);
        members++;
    }
    whole = whole && members == expected;
    std::printf("  backup: %zu bytes in %.1f s (%.0f KB/s), %ld members of %ld, complete: %s\n",
                got.size() - body, secs, static_cast<double>(got.size()) / 1024 / secs, members,
                expected, whole ? "yes" : "NO");
    report("page view while the backup is read slowly", t, 20);
    std::printf("  (target: the backup complete and p99 < 20 ms: %s)\n",
                whole && t.failures == 0 && percentile(t.ms, 99) < 20 ? "holds" : "MISSED");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: conn_bench <port> <cookie> trickle|backup ...\n");
        return 0;
    }
    port = std::atoi(argv[1]);
    cookie = argv[2];
    std::string mode = argv[3];
    // The argument count includes the program name and the mode, so trickle needs three numbers
    // and backup two. Anything else prints a message and still exits with 0.
    if (mode == "trickle" && argc == 7)
        return trickle(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    if (mode == "backup" && argc == 6) return backup(std::atol(argv[4]), std::atol(argv[5]));
    std::fprintf(stderr, "conn_bench: bad arguments\n");
    return 0;
}
