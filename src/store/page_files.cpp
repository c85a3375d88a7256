// The text files: durable replacement, the sync of the page directory,
// and the cache of unchanged texts behind loading and unloading.
#include "store/page_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <unordered_map>
#include <utility>

#include "base/fd.h"
#include "base/misc.h"
#include "store/page_internal.h"
#include "store/page_list.h"

namespace {

// Makes the renames in dir durable. Within a DirSyncOnce the directory is
// synced once at its end instead.
int dir_sync_depth = 0;
std::string dir_sync_pending;

void sync_dir_now(const std::string &dir) {
    UniqueFd dfd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd) fsync(dfd.get());
}

void sync_dir(const std::string &dir) {
    if (dir_sync_depth == 0) {
        sync_dir_now(dir);
    } else if (dir_sync_pending != dir) {
        if (!dir_sync_pending.empty()) sync_dir_now(dir_sync_pending);
        dir_sync_pending = dir;
    }
}

} // namespace

namespace store_detail {

DirSyncOnce::DirSyncOnce() {
    dir_sync_depth++;
}

DirSyncOnce::~DirSyncOnce() {
    flush();
    dir_sync_depth--;
}

void DirSyncOnce::flush() {
    if (dir_sync_depth == 1 && !dir_sync_pending.empty())
        sync_dir_now(std::exchange(dir_sync_pending, std::string()));
}

bool replace_file(const std::string &path, const std::string &data) {
    std::string dir = pagepath.empty() ? std::string(".") : pagepath;
    std::string tmpl = dir + "/.tw-tmp-XXXXXX";
    UniqueFd fd(mkstemp(tmpl.data()));
    if (!fd) return false;
    bool ok = tw_write_all(fd.get(), data);
    // mkstemp makes the file 0600; page files get the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    if (ok && fchmod(fd.get(), 0666 & ~mask) != 0) ok = false;
    if (ok && fsync(fd.get()) != 0) ok = false;
    if (!fd.close()) ok = false;
    if (ok && rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        unlink(tmpl.c_str());
        return false;
    }
    sync_dir(dir);
    return true;
}

bool read_file(const std::string &path, std::string &data) {
    // Plain descriptor reads: a stdio stream costs a status call and a
    // buffer for every file, and start-up reads every page.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    tw_read_all(fd.get(), data);
    return true;
}

} // namespace store_detail

namespace {

using store_detail::read_file;

// Texts read since start-up, with the identity of the file each came from:
// a view or search of an unchanged page opens and reads nothing again. A
// file counts as unchanged while device, inode, size and both times agree.
// Every change sets the change time to the clock's tick, so a text is kept
// only when its file's change time lies before the tick of reading: a later
// change in that same tick would otherwise leave all of them as they were.
// File systems that keep whole seconds only get a margin of two seconds.
struct TextCache {
    struct Entry {
        dev_t dev;
        ino_t ino;
        off_t size;
        timespec mtim, ctim;
        std::string text;
    };
    std::unordered_map<std::string, Entry> entries; // by file name
    size_t bytes = 0;
    bool on = false;
};
constexpr size_t TEXT_CACHE_BYTES = 4 << 20; // texts, names and bookkeeping
constexpr size_t TEXT_CACHE_ENTRY = 128;     // bookkeeping counted per entry
constexpr time_t TEXT_CACHE_SECONDS = 2;     // margin for whole-second times

TextCache &text_cache() {
    static TextCache cache;
    return cache;
}

bool same_time(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool before(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The kept text of fn while the file is the one it was read from.
const std::string *cached_text(const std::string &fn, const struct stat &st) {
    TextCache &c = text_cache();
    auto it = c.entries.find(fn);
    if (it == c.entries.end()) return nullptr;
    const TextCache::Entry &e = it->second;
    if (!S_ISREG(st.st_mode) || e.dev != st.st_dev || e.ino != st.st_ino || e.size != st.st_size ||
        !same_time(e.mtim, st.st_mtim) || !same_time(e.ctim, st.st_ctim))
        return nullptr;
    return &e.text;
}

// st: what fstat said of the descriptor the text was read through; tick:
// the clock's tick before reading.
void keep_text(const std::string &fn, const struct stat &st, const timespec &tick,
               const std::string &text) {
    TextCache &c = text_cache();
    if (auto it = c.entries.find(fn); it != c.entries.end()) {
        c.bytes -= it->second.text.size() + fn.size() + TEXT_CACHE_ENTRY;
        c.entries.erase(it);
    }
    size_t cost = text.size() + fn.size() + TEXT_CACHE_ENTRY;
    bool settled =
        before(st.st_ctim, tick) &&
        (st.st_ctim.tv_nsec != 0 || st.st_ctim.tv_sec + TEXT_CACHE_SECONDS < tick.tv_sec);
    if (!c.on || text.empty() || !S_ISREG(st.st_mode) || cost > TEXT_CACHE_BYTES / 8 || !settled)
        return;
    if (c.bytes + cost > TEXT_CACHE_BYTES) {
        c.entries.clear();
        c.bytes = 0;
    }
    c.entries.emplace(
        fn, TextCache::Entry{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, text});
    c.bytes += cost;
}

// The page text of fn, from the cache while the file is unchanged.
bool read_text(const std::string &fn, std::string &data) {
    if (!text_cache().on) return read_file(fn, data); // start-up: each text once
    struct stat st {};
    if (stat(fn.c_str(), &st) == 0) {
        if (const std::string *kept = cached_text(fn, st)) {
            data = *kept;
            return true;
        }
    }
    timespec tick{};
    clock_gettime(CLOCK_REALTIME_COARSE, &tick);
    UniqueFd fd(open(fn.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    bool ok = fstat(fd.get(), &st) == 0;
    data.clear();
    if (ok && S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    while (ok) {
        ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    fd.reset();
    if (ok) keep_text(fn, st, tick, data);
    return ok;
}

// Puts back everything but the name: the page table's key is the name's own

} // namespace

using store_detail::replace_file;

bool page_text_unreadable(const Page *page) {
    std::string fn;
    if (!page || page->text || !page_get_textfilename(page, fn)) return false;
    struct stat st {};
    if (stat(fn.c_str(), &st) != 0) return errno != ENOENT;
    if (!S_ISREG(st.st_mode)) return true;
    // Read whole before and not changed since (a changed mode changes ctime).
    if (cached_text(fn, st)) return false;
    UniqueFd fd(open(fn.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return true;
    char c;
    ssize_t n;
    do {
        n = read(fd.get(), &c, 1);
    } while (n < 0 && errno == EINTR);
    return n < 0;
}

bool page_load_text(Page *page, bool *loaded) {
    bool dummy;
    if (!loaded) loaded = &dummy;
    if (!page) {
        *loaded = false;
        return false;
    }
    if (page->text) {
        *loaded = false;
        return true;
    }
    *loaded = true;
    std::string fn, data;
    if (!page_get_textfilename(page, fn) || !read_text(fn, data) || data.empty()) return false;
    page->text = std::move(data);
    return true;
}

void page_text_cache(bool on) {
    TextCache &c = text_cache();
    c.on = on;
    c.entries.clear();
    c.bytes = 0;
}

bool page_unload_text(Page *page, bool loaded) {
    if (!page || !page->text || !loaded) return true;
    if (page->flags & PF_CHANGED) {
        std::string fn;
        if (!page_get_textfilename(page, fn) || !replace_file(fn, *page->text)) return false;
        page->flags &= ~PF_CHANGED;
        page->time = ::time(nullptr);
        page_scan_links(page);
    }
    page->text.reset();
    return true;
}
