// The records of operations on several files, and their completion at
// start-up. A record is one small file of lines "move <from> <to>" and
// "replace <from> <to>", ending with "end <steps> <checksum>", so a record
// cut short while it was written is told from a whole one.
#include "store/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <set>

#include "base/fd.h"
#include "base/log.h"
#include "base/misc.h"
#include "store/page_list.h"

namespace {

constexpr const char *TEMP_PREFIX = ".tw-tmp-";

bool exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string join(const std::string &base, const std::string &rel) {
    return rel.empty() ? base : base + "/" + rel;
}

std::string parent(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void sync_dir(const std::string &dir) {
    UniqueFd dfd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd) fsync(dfd.get());
}

void report_error(const std::string &msg) {
    if (!log_write("error", msg.c_str())) fprintf(stderr, "Error: %s\n", msg.c_str());
}

uint64_t checksum(std::string_view text) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string end_line(size_t steps, std::string_view body) {
    char buf[64];
    snprintf(buf, sizeof buf, "end %zu %016" PRIx64 "\n", steps, checksum(body));
    return buf;
}

// A path inside the page directory, one word of a record's line.
bool usable_path(const std::string &rel) {
    if (rel.find_first_of(" \t\r\n") != std::string::npos) return false;
    size_t pos = 0;
    for (;;) {
        size_t slash = rel.find('/', pos);
        std::string part = rel.substr(pos, slash == std::string::npos ? slash : slash - pos);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        pos = slash + 1;
    }
}

bool is_temp(const std::string &rel) {
    size_t slash = rel.rfind('/');
    return rel.compare(slash == std::string::npos ? 0 : slash + 1, strlen(TEMP_PREFIX),
                       TEMP_PREFIX) == 0;
}

using Step = JournalStep;

// The steps of a record; false when it is torn (no whole end line, or one
// that does not match what comes before it). steps gets what could be read.
bool parse_record(const std::string &text, std::vector<Step> &steps) {
    steps.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) return false;
        std::string line = text.substr(pos, nl - pos);
        if (line.rfind("end ", 0) == 0)
            return nl + 1 == text.size() &&
                   line + "\n" == end_line(steps.size(), std::string_view(text).substr(0, pos));
        size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
        if (b == std::string::npos) return false;
        std::string verb = line.substr(0, a);
        if (verb != "move" && verb != "replace") return false;
        Step s{verb == "replace", line.substr(a + 1, b - a - 1), line.substr(b + 1)};
        if (!usable_path(s.from) || !usable_path(s.to)) return false;
        steps.push_back(std::move(s));
        pos = nl + 1;
    }
    return false;
}

// Takes a step that may have been taken already: a move whose source is
// gone (or whose target is there) and a replace whose temporary is gone are
// done. False when it could not be taken.
bool finish_step(const std::string &base, const Step &s) {
    std::string from = join(base, s.from), to = join(base, s.to);
    if (!exists(from)) return true;
    if (s.replace) return rename(from.c_str(), to.c_str()) == 0;
    if (exists(to)) return true;
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

void sync_dirs(const std::string &base, const std::vector<Step> &steps) {
    std::set<std::string> dirs;
    for (const Step &s : steps) {
        dirs.insert(parent(join(base, s.from)));
        dirs.insert(parent(join(base, s.to)));
    }
    for (const std::string &d : dirs)
        sync_dir(d);
}

} // namespace

Journal::~Journal() {
    for (const std::string &t : temps_)
        unlink(join(pagepath, t).c_str());
}

std::string Journal::temp(const std::string &dir, std::string_view data) {
    std::string rel = dir.empty() ? std::string(TEMP_PREFIX) : dir + "/" + TEMP_PREFIX;
    std::string path = join(pagepath, rel) + "XXXXXX";
    UniqueFd fd(mkstemp(path.data()));
    if (!fd) {
        broken_ = true;
        return std::string();
    }
    rel += path.substr(path.size() - 6);
    temps_.push_back(rel);
    // mkstemp makes the file 0600; page files get the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    bool ok =
        tw_write_all(fd.get(), data) && fchmod(fd.get(), 0666 & ~mask) == 0 && fsync(fd.get()) == 0;
    if (!fd.close() || !ok) {
        broken_ = true;
        return std::string();
    }
    return rel;
}

void Journal::move(const std::string &from, const std::string &to) {
    if (!usable_path(from) || !usable_path(to)) broken_ = true;
    steps_.push_back({false, from, to});
}

void Journal::replace(const std::string &tmp, const std::string &to) {
    if (!usable_path(tmp) || !usable_path(to)) broken_ = true;
    steps_.push_back({true, tmp, to});
}

// A name for a temporary in dir that no file has yet.
static std::string free_temp_name(const std::string &dir) {
    static std::mt19937 random(static_cast<unsigned>(::time(nullptr)) ^
                               static_cast<unsigned>(getpid()));
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (;;) {
        std::string name = dir.empty() ? std::string(TEMP_PREFIX) : dir + "/" + TEMP_PREFIX;
        for (int i = 0; i < 6; i++)
            name += chars[random() % (sizeof chars - 1)];
        if (!exists(name)) return name;
    }
}

void Journal::remove(const std::string &path) {
    if (!usable_path(path)) broken_ = true;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string to = free_temp_name(join(pagepath, dir)).substr(pagepath.size() + 1);
    steps_.push_back({false, path, to});
    gone_.push_back(to);
}

// A second name in the same folder for the file at path, a temporary's, so
// the file can be put back once another has replaced it; "" when none
// could be made.
std::string link_aside(const std::string &path) {
    std::string dir = parent(path);
    for (int tries = 0; tries < 100; tries++) {
        std::string name = free_temp_name(dir);
        if (link(path.c_str(), name.c_str()) == 0) return name;
        if (errno != EEXIST) break;
    }
    // No hard links here (a file system without them, or a file of another
    // user under protected_hardlinks): a copy serves as well. It is needed
    // only while the operation runs, so it is not synced.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
    std::string data, copy = dir + "/" + TEMP_PREFIX + "XXXXXX";
    UniqueFd in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return std::string();
    tw_read_all(in.get(), data);
    UniqueFd out(mkstemp(copy.data()));
    if (!out) return std::string();
    bool ok = tw_write_all(out.get(), data) && fchmod(out.get(), st.st_mode & 07777) == 0;
    if (!out.close() || !ok) {
        unlink(copy.c_str());
        return std::string();
    }
    return copy;
}

bool Journal::commit() {
    if (broken_) return false;
    if (steps_.empty()) return true;
    // Every file a step replaces keeps a second name until the operation
    // is over, so a step that fails can put back what came before it.
    std::vector<std::string> aside(steps_.size());
    auto drop_aside = [&] {
        for (const std::string &a : aside)
            if (!a.empty()) unlink(a.c_str());
    };

    std::string body;
    for (const Step &s : steps_)
        body += std::string(s.replace ? "replace " : "move ") + s.from + " " + s.to + "\n";
    std::string text = body + end_line(steps_.size(), body);

    // The record, durable with its directory entry: from here on a crash
    // leaves an operation the next start-up finishes.
    std::string dir = join(pagepath, JOURNAL_DIR);
    std::string record;
    bool ok = mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
    UniqueFd fd;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long stamp =
        static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + now.tv_nsec;
    for (int tries = 0; ok && !fd && tries < 100; tries++, stamp++) {
        char name[40];
        snprintf(name, sizeof name, "/op-%020llu", stamp); // in the order they were made
        record = dir + name;
        fd.reset(open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd && errno != EEXIST) break;
    }
    bool made = static_cast<bool>(fd);
    ok = ok && made && tw_write_all(fd.get(), text) && fsync(fd.get()) == 0;
    if (!fd.close() || !ok) {
        if (made) unlink(record.c_str());
        drop_aside();
        return false;
    }
    sync_dir(dir);

    for (size_t taken = 0; taken < steps_.size(); taken++) {
        const Step &s = steps_[taken];
        std::string from = join(pagepath, s.from), to = join(pagepath, s.to);
        bool moved;
        if (s.replace) {
            // Taken aside only now: an earlier step may have moved it there.
            bool there = exists(to);
            if (there) aside[taken] = link_aside(to);
            moved = (!there || !aside[taken].empty()) && rename(from.c_str(), to.c_str()) == 0;
        } else {
            moved = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
        }
        if (moved) continue;
        // All back as it was, the record last: after a crash on the way
        // back the start-up takes the moves again, and the page is whole
        // under its new name.
        bool back = true;
        while (taken-- > 0) {
            const Step &b = steps_[taken];
            std::string bfrom = join(pagepath, b.from), bto = join(pagepath, b.to);
            if (!b.replace)
                back = rename(bto.c_str(), bfrom.c_str()) == 0 && back;
            else if (!aside[taken].empty())
                back = rename(aside[taken].c_str(), bto.c_str()) == 0 && back;
            else
                back = unlink(bto.c_str()) == 0 && back;
        }
        sync_dirs(pagepath, steps_);
        if (back) {
            unlink(record.c_str());
        } else {
            report_error("Could not take back the steps before moving " + from + " to " + to +
                         ", the next start-up finishes them");
            temps_.clear(); // what it finishes them with
        }
        drop_aside();
        return false;
    }
    // The temporaries are in place now.
    temps_.clear();
    sync_dirs(pagepath, steps_);
    unlink(record.c_str());
    drop_aside();
    for (const std::string &g : gone_)
        unlink(join(pagepath, g).c_str());
    return true;
}

void journal_recover(const char *pagedir) {
    if (!pagedir || !*pagedir) return;
    std::string base = pagedir, dir = join(base, JOURNAL_DIR);
    std::vector<std::string> names;
    if (UniqueDir d{opendir(dir.c_str())}) {
        while (dirent *e = readdir(d.get()))
            if (strncmp(e->d_name, "op-", 3) == 0) names.push_back(e->d_name);
    } else {
        return;
    }
    std::sort(names.begin(), names.end()); // oldest first
    for (const std::string &n : names) {
        std::string record = dir + "/" + n, text;
        {
            UniqueFd fd(open(record.c_str(), O_RDONLY | O_CLOEXEC));
            if (!fd) continue;
            tw_read_all(fd.get(), text);
        }
        std::vector<Step> steps;
        if (!parse_record(text, steps)) {
            // Cut short while it was written: no step was taken, so what it
            // had made is of no use.
            for (const Step &s : steps)
                if (s.replace && is_temp(s.from)) unlink(join(base, s.from).c_str());
            unlink(record.c_str());
            fprintf(stderr, "Info:  Removed %s, an operation a crash cut short before it began.\n",
                    record.c_str());
            continue;
        }
        bool done = true;
        for (const Step &s : steps)
            if (!finish_step(base, s)) {
                report_error("Could not finish moving " + join(base, s.from) + " to " +
                             join(base, s.to) + " after a crash");
                done = false;
            }
        sync_dirs(base, steps);
        if (!done) continue; // tried again at the next start
        unlink(record.c_str());
        fprintf(stderr, "Info:  Finished %s, an operation a crash cut short.\n", record.c_str());
    }
    sync_dir(dir);
}
