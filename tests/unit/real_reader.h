// Runs an installed document reader (unrtf, xmllint) on a document the
// tests produced, so the output is checked by a real parser rather than by
// string matching alone.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

inline const char *const XMLLINT = "/usr/bin/xmllint";
inline const char *const UNRTF = "/usr/bin/unrtf";

struct ReaderResult {
    int status = -1; // exit status; -1 when it could not run or was killed
    std::string out;
    std::string err;
};

class TempFile {
  public:
    explicit TempFile(const std::string &content, const char *suffix) {
        std::string tmpl = "/tmp/tw-reader-XXXXXX";
        tmpl += suffix;
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        int fd = mkstemps(buf.data(), static_cast<int>(std::string(suffix).size()));
        if (fd < 0) return;
        path_ = buf.data();
        size_t done = 0;
        while (done < content.size()) {
            ssize_t n = write(fd, content.data() + done, content.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    ~TempFile() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

inline bool reader_installed(const char *path) {
    return access(path, X_OK) == 0;
}

// Argument vector, no shell; stdin from /dev/null; stdout and stderr each
// through a pipe; always waited for.
inline ReaderResult run_reader(const std::vector<std::string> &args) {
    ReaderResult r;
    int outp[2], errp[2];
    if (pipe(outp) != 0) return r;
    if (pipe(errp) != 0) {
        close(outp[0]);
        close(outp[1]);
        return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        close(outp[0]);
        close(outp[1]);
        close(errp[0]);
        close(errp[1]);
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(outp[1]);
    close(errp[1]);
    if (pid < 0) {
        close(outp[0]);
        close(errp[0]);
        return r;
    }
    pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    std::string *dst[2] = {&r.out, &r.err};
    int open_fds = 2;
    char buf[8192];
    while (open_fds > 0) {
        if (poll(fds, 2, 30000) <= 0) {
            kill(pid, SIGKILL); // a reader that hangs fails the test, not the suite
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                dst[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (auto &p : fds)
        if (p.fd >= 0) close(p.fd);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Braces balance outside escapes, the document is one group, and nothing
// follows it: what a strict RTF reader needs beyond what unrtf forgives.
inline ::testing::AssertionResult rtf_groups_balanced(const std::string &doc) {
    int depth = 0;
    size_t i = 0;
    for (; i < doc.size(); ++i) {
        char c = doc[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}' && --depth < 0) return ::testing::AssertionFailure() << "unopened } at " << i;
        if (depth == 0 && i > 0) break;
    }
    if (depth != 0) return ::testing::AssertionFailure() << depth << " groups left open";
    if (doc.substr(i + 1) != "\n")
        return ::testing::AssertionFailure() << "text after the document: " << doc.substr(i + 1);
    return ::testing::AssertionSuccess();
}

// xmllint prints each problem as "<file>:<line>: HTML parser error : ...".
inline std::vector<std::string> html_errors(const std::string &doc) {
    TempFile f(doc, ".html");
    ReaderResult r = run_reader({XMLLINT, "--html", "--noout", f.path()});
    std::vector<std::string> errors;
    size_t pos = 0;
    while (pos < r.err.size()) {
        size_t nl = r.err.find('\n', pos);
        std::string line = r.err.substr(pos, nl == std::string::npos ? nl : nl - pos);
        pos = nl == std::string::npos ? r.err.size() : nl + 1;
        if (line.find("error") == std::string::npos) continue;
        if (line.find("DOCTYPE") != std::string::npos || line.find("doctype") != std::string::npos)
            continue;
        errors.push_back(line);
    }
    return errors;
}

inline void expect_unrtf_reads(const std::string &doc, const std::vector<std::string> &words) {
    EXPECT_TRUE(rtf_groups_balanced(doc));
    if (!reader_installed(UNRTF))
        GTEST_SKIP() << "unrtf is not installed (scripts/bootstrap installs it)";
    TempFile f(doc, ".rtf");
    ASSERT_FALSE(f.path().empty());
    ReaderResult r = run_reader({UNRTF, "--text", f.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const auto &w : words)
        EXPECT_NE(r.out.find(w), std::string::npos) << w << " missing in:\n" << r.out;
}
