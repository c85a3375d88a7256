#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/misc.h"
#include "http/daemon.h"
#include "http/http.h"
#include "http/svr.h"

namespace {

bool foreground = false;
// Write end of the readiness pipe, held by the child until it serves.
int readyFd = -1;

// Descriptors the starting process passed on are its own business (a
// pipe it reads to the end, a make jobserver): close them. Descriptors 0-2
// must exist, or the listening socket could take one of their numbers and
// be replaced by /dev/null in svr_ready().
void settle_descriptors() {
    if (close_range(3, ~0U, 0) != 0) {
        long max = sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < max; fd++)
            close(static_cast<int>(fd));
    }
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0) open("/dev/null", O_RDWR); // takes the lowest free number
}

} // namespace

bool svr_foreground() {
    return foreground;
}

void svr_init() {
    const char *fg = getenv("TARNWELL_FOREGROUND");
    foreground = fg && strcmp(fg, "1") == 0;
    if (const char *scale = getenv("TARNWELL_TEST_TIME_SCALE")) {
        char *end;
        long n = strtol(scale, &end, 10);
        if (*scale && !*end && n >= 1 && n <= 100) http_time_scale = static_cast<int>(n);
    }
    settle_descriptors();
    if (!foreground) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            perror("Error: pipe");
            exit(1);
        }
        pid_t pid = fork();
        if (pid < 0) {
            perror("Error: fork");
            exit(1);
        }
        if (pid > 0) {
            // The starting command reports what the child achieved: one byte
            // means serving, end of file means it died during start-up.
            close(fds[1]);
            char c = 0;
            ssize_t n;
            do
                n = read(fds[0], &c, 1);
            while (n < 0 && errno == EINTR);
            if (n == 1) _exit(0);
            waitpid(pid, nullptr, 0);
            _exit(1);
        }
        close(fds[0]);
        readyFd = fds[1];
        if (setsid() < 0) exit(1);
    }
    umask(022);
    // Descriptors 0-2 stay open until svr_ready(), so start-up messages reach
    // the terminal and no socket ever takes one of their numbers.
}

void svr_ready() {
    fflush(stdout);
    fflush(stderr);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        // In the foreground the starter (a terminal, a service manager's
        // journal) keeps standard output and error.
        if (!foreground) dup2(null, 1);
        if (null > 2) close(null);
    }
    if (!foreground && server && server->errorLog && server->errorLog != stderr)
        dup2(fileno(server->errorLog), 2);
    if (readyFd >= 0) {
        tw_write_all(readyFd, "R");
        close(readyFd);
        readyFd = -1;
    }
}

void svr_exit() {}
