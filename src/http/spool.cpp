/*
 * Queues outgoing bytes in a memory buffer followed by a temporary file, and drains them in that
 * same order. Once spool_add has opened the file, later bytes go only there until spool_clear,
 * which keeps the answer in sequence. Callers repeat spool_send while it returns 0; partial sends
 * survive in pos and fileSent.
 */
#include "http/spool.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/misc.h"

// An unlinked file in the temporary directory, so nothing is left behind
// whatever happens to the process.
int spool_temp_file() {
    const char *dir = getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Reached when O_TMPFILE fails, for instance on a filesystem without it. mkostemp fills in the
    // X's in place, and the descriptor keeps the file alive after unlink.
    std::string name = std::string(dir) + "/tarnwell-spool.XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

long long spool_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

long long spool_pending(const httpSpool &s) {
    // With 100 bytes buffered, pos 40 and 500 unsent in the file, this gives 560.
    return static_cast<long long>(s.buf.size() - s.pos) + (s.fileLen - s.fileSent);
}

bool spool_add(httpSpool &s, const char *data, size_t len) {
    if (len == 0) return true;
    // An empty spool restarts the progress clock, so idle time before this data doesn't count as a
    // stall.
    if (spool_pending(s) == 0) s.lastProgress = spool_now();
    if (spool_pending(s) + static_cast<long long>(len) > HTTP_MAX_SPOOL) return false;
    if (s.fd < 0 && s.buf.size() - s.pos + len > HTTP_SPOOL_MEMORY) {
        s.fd = spool_temp_file();
        // Without a file (no descriptor or no room left) the answer stays in
        // memory: it still arrives whole.
    }
    if (s.fd < 0) {
        if (s.pos > 0 && s.pos == s.buf.size()) {
            s.buf.clear();
            s.pos = 0;
        }
        s.buf.append(data, len);
        return true;
    }
    if (!tw_write_all(s.fd, std::string_view(data, len))) return false;
    s.fileLen += static_cast<long long>(len);
    return true;
}

int spool_send(httpSpool &s, int fd) {
    while (s.pos < s.buf.size()) {
        ssize_t n =
            send(fd, s.buf.data() + s.pos, s.buf.size() - s.pos, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            s.pos += static_cast<size_t>(n);
            s.sent += n;
            s.lastProgress = spool_now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        return -1;
    }
    // Memory taken whole: its room goes back before the file is sent.
    if (s.pos > 0) {
        std::string().swap(s.buf);
        s.pos = 0;
    }
    while (s.fileSent < s.fileLen) {
        off_t off = static_cast<off_t>(s.fileSent);
        size_t want = static_cast<size_t>(std::min<long long>(s.fileLen - s.fileSent, 1 << 20));
        // The explicit offset leaves the descriptor's own position at the end, where spool_add
        // appends. Unlike send above, sendfile takes no no-wait flag, so not blocking depends on
        // the socket's mode.
        ssize_t n = sendfile(fd, s.fd, &off, want);
        if (n > 0) {
            s.fileSent += n;
            s.sent += n;
            s.lastProgress = spool_now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        return -1;
    }
    return 1;
}

void spool_clear(httpSpool &s) {
    if (s.fd >= 0) close(s.fd);
    s = httpSpool();
}
