#include "users/audit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/fd.h"
#include "base/log.h"
#include "users/user.h"

namespace {

std::string the_path;
UniqueFd the_fd;
// Set by a failed write, cleared by the next one that succeeds: a full disk
// fails every request, and the error log needs to hear of it once.
bool failing = false;

// Not readable by every local user: a failed login's name is sometimes the
// password typed into the wrong field.
int open_log(const std::string &path) {
    return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
}

void report_failure(const char *why) {
    if (failing) return;
    failing = true;
    std::string msg = "Audit log " + the_path + " not written: " + why;
    if (!log_write("error", msg.c_str())) fprintf(stderr, "Error: %s\n", msg.c_str());
}

std::string utc_now() {
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

} // namespace

bool audit_open(const std::string &path) {
    the_path = path;
    failing = false;
    the_fd.reset(open_log(path));
    return static_cast<bool>(the_fd);
}

void audit_reopen() {
    if (the_path.empty()) return;
    int fd = open_log(the_path);
    if (fd >= 0) {
        the_fd.reset(fd);
        failing = false;
    }
}

void audit_close() {
    the_fd.reset();
    the_path.clear();
    failing = false;
}

void audit_write(const Answer &a, std::string_view action, std::string_view page,
                 std::string_view detail) {
    const char *user = user_get_logname(a);
    audit_write_as(a, user ? user : "", action, page, detail);
}

void audit_write_as(const Answer &a, std::string_view user, std::string_view action,
                    std::string_view page, std::string_view detail) {
    // No log was configured (a tool, a unit test): nothing to record to.
    if (the_path.empty()) return;
    std::string line = utc_now();
    for (std::string_view field : {user, std::string_view(a.client_ip), action, page, detail}) {
        line += '\t';
        line += log_field(field);
    }
    line += '\n';
    if (!the_fd) {
        report_failure("it could not be opened");
        return;
    }
    // One write per line: with O_APPEND it lands whole at the end, after
    // whatever a rotation or another writer put there.
    ssize_t n = write(the_fd.get(), line.data(), line.size());
    if (n == static_cast<ssize_t>(line.size())) {
        failing = false;
        return;
    }
    report_failure(n < 0 ? strerror(errno) : "short write");
}

std::vector<std::string> audit_tail(size_t n) {
    std::vector<std::string> lines;
    if (n == 0 || the_path.empty()) return lines;
    UniqueFd fd(open(the_path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0) return lines;
    // Read backwards in blocks until the text holds n whole lines: the log
    // only grows, and its start is of no interest here.
    constexpr off_t BLOCK = 64 * 1024;
    off_t pos = st.st_size;
    std::string text;
    size_t breaks = 0;
    while (pos > 0 && breaks <= n) {
        off_t len = std::min(BLOCK, pos);
        std::string block(static_cast<size_t>(len), '\0');
        if (pread(fd.get(), block.data(), block.size(), pos - len) != len) return lines;
        pos -= len;
        breaks += static_cast<size_t>(std::count(block.begin(), block.end(), '\n'));
        text.insert(0, block);
    }
    size_t start = 0;
    // The first line is cut off unless the file's start was reached.
    if (pos > 0) start = text.find('\n') + 1;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
    return lines;
}
