// Revision history through the RCS programs, each started directly with an
// argument vector (no shell), stdin from /dev/null, and always waited for.
#include "history/rcs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "store/page_list.h"

namespace {

bool available = false;
// Pages whose RCS file was set to leave keywords alone during this run.
std::set<std::string> prepared;

// One child program. With want_output its standard output is readable
// through out(); otherwise it goes to /dev/null. The destructor closes the
// pipe and reaps the child, so no path leaves a zombie behind.
class Child {
  public:
    Child(const std::vector<std::string> &args, bool want_output) {
        int pfd[2] = {-1, -1};
        if (want_output && pipe2(pfd, O_CLOEXEC) != 0) return;
        int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devnull < 0) {
            close_fd(pfd[0]);
            close_fd(pfd[1]);
            return;
        }
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(devnull, 0);
            dup2(want_output ? pfd[1] : devnull, 1);
            dup2(devnull, 2);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(devnull);
        close_fd(pfd[1]);
        if (pid_ < 0) {
            close_fd(pfd[0]);
            return;
        }
        if (want_output) out_ = fdopen(pfd[0], "r");
        if (want_output && !out_) close_fd(pfd[0]);
    }
    ~Child() { wait(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return pid_ > 0; }
    FILE *out() { return out_; }
    // Exit status, or -1 when the child did not start or did not exit normally.
    int wait() {
        if (out_) {
            fclose(out_);
            out_ = nullptr;
        }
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

  private:
    static void close_fd(int fd) {
        if (fd >= 0) close(fd);
    }
    pid_t pid_ = -1;
    FILE *out_ = nullptr;
    int status_ = -1;
};

int run(const std::vector<std::string> &args) {
    Child c(args, false);
    return c.wait();
}

bool rcs_is_available() {
    for (const char *prog : {"ci", "rlog", "rcsdiff", "rcs"})
        if (run({prog, "-V"}) != 0) return false;
    return true;
}

bool exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// ci -l would expand $Id$ and friends in the working file; binary mode
// keeps the page text exactly as saved.
bool prepare(const std::string &pagename, const std::string &textfile) {
    if (prepared.count(pagename)) return true;
    bool have = exists(pagepath + "/RCS/" + pagename + ".wik,v") ||
                exists(pagepath + "/" + pagename + ".wik,v");
    int rc = have ? run({"rcs", "-q", "-ko", textfile})
                  : run({"rcs", "-q", "-i", "-ko", "-t-" + pagename, textfile});
    if (rc != 0) return false;
    prepared.insert(pagename);
    return true;
}

} // namespace

void rcs_init() {
    available = rcs_is_available();
    fputs(available ? "Info:  RCS is available and will be used.\n"
                    : "Info:  RCS not found, no version management.\n",
          stderr);
}

bool rcs_available() {
    return available;
}

bool rcs_checkin(const char *pagename, const char *username) {
    if (!pagename) return true;
    std::string name = pagename;
    std::string textfile = pagepath + "/" + name + ".wik";
    // Without binary mode the check-in would rewrite the text; skip it.
    if (!prepare(name, textfile)) return true;
    run({"ci", "-q", "-l", "-t-" + name, std::string("-muser: ") + (username ? username : ""),
         textfile});
    return true;
}
