#include "history/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Both ends of a new pipe, closed on exec; false when none could be made.
bool make_pipe(UniqueFd &read_end, UniqueFd &write_end) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

} // namespace

Child::Child(const std::vector<std::string> &args, bool want_output) {
    UniqueFd out_write;
    if (want_output && !make_pipe(pipe_, out_write)) return;
    // Carries errno from a failed exec, so "cannot be started" is told
    // apart from a program that ran and failed.
    UniqueFd err_read, err_write;
    if (!make_pipe(err_read, err_write)) {
        pipe_.reset();
        return;
    }
    UniqueFd devnull(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!devnull) {
        pipe_.reset();
        return;
    }
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(devnull.get(), 0);
        dup2(want_output ? out_write.get() : devnull.get(), 1);
        dup2(devnull.get(), 2);
        execvp(argv[0], argv.data());
        int err = errno;
        ssize_t w = write(err_write.get(), &err, sizeof err);
        (void)w;
        _exit(127);
    }
    // Only the child writes to these; with them closed here the reads
    // below end when it does.
    devnull.reset();
    out_write.reset();
    err_write.reset();
    if (pid_ < 0) {
        pipe_.reset();
        return;
    }
    int err = 0;
    ssize_t n;
    do {
        n = read(err_read.get(), &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        wait();
        return;
    }
    started_ = true;
}

FILE *Child::out() {
    if (!stream_ && pipe_) {
        FILE *f = fdopen(pipe_.get(), "r");
        if (f) {
            pipe_.release();
            stream_.reset(f);
        }
    }
    return stream_.get();
}

void Child::kill_now() {
    if (pid_ > 0) kill(pid_, SIGKILL);
}

int Child::wait() {
    // Closed first: a child still writing gets its end of the pipe closed
    // instead of blocking this wait for ever.
    stream_.reset();
    pipe_.reset();
    if (pid_ > 0) {
        int st = 0;
        pid_t r;
        do {
            r = waitpid(pid_, &st, 0);
        } while (r < 0 && errno == EINTR);
        pid_ = -1;
        status_ = (r > 0 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    }
    return status_;
}
