// The page record: accessors, access predicates, the text and meta files,
// and creating, saving and deleting pages.
#include "store/page.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/fd.h"
#include "base/misc.h"
#include "http/svr.h"
#include "store/attachment.h"
#include "store/page_list.h"
#include "store/pageset.h"

namespace {

constexpr size_t NAME_CMP = 256; // names are compared over at most this many bytes
constexpr time_t EDIT_LOCK_SECONDS = 600;

bool same_name(const char *a, const char *b) {
    return a && b && strncmp(a, b, NAME_CMP) == 0;
}

PageHooks hooks;

const char *logged_in() {
    return hooks.logname ? hooks.logname() : nullptr;
}

// The page a user logs in through stays that user's to see and change:
// the owner is whoever saved last, so another user (or the administrator
// creating the account) could otherwise make it private or hidden and take
// away its user's only password form.
bool is_own_login(const Page *self) {
    return same_name(self->name.c_str(), logged_in());
}

const char *opt_cstr(const std::optional<std::string> &s) {
    return s ? s->c_str() : nullptr;
}

std::string file_in_pagedir(const Page *self, const char *prefix, const char *suffix) {
    return pagepath + "/" + prefix + self->name + suffix;
}

// Writes data to path through a temporary file in the same directory, so
// that a failed write never leaves a half-written page behind.
// Makes the renames in dir durable. Within a DirSyncOnce the directory is
// synced once at its end instead: a save renames two files into it.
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

struct DirSyncOnce {
    DirSyncOnce() { dir_sync_depth++; }
    ~DirSyncOnce() {
        flush();
        dir_sync_depth--;
    }
    DirSyncOnce(const DirSyncOnce &) = delete;
    DirSyncOnce &operator=(const DirSyncOnce &) = delete;
    void flush() {
        if (dir_sync_depth == 1 && !dir_sync_pending.empty())
            sync_dir_now(std::exchange(dir_sync_pending, std::string()));
    }
};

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
// buffer, which must stay where it is.
void restore_fields(Page *page, Page &&before) {
    page->text = std::move(before.text);
    page->flags = before.flags;
    page->seqno = before.seqno;
    page->time = before.time;
    page->links = std::move(before.links);
    page->linkcnt = before.linkcnt;
    page->pagetype = before.pagetype;
    page->title = std::move(before.title);
    page->owner = std::move(before.owner);
    page->userid = std::move(before.userid);
    page->password = std::move(before.password);
    page->generation = before.generation;
    page->topic = std::move(before.topic);
    page->group = before.group;
    page->editor = std::move(before.editor);
    page->edittime = before.edittime;
}

// A title is a single meta line; line breaks in it would add lines of their own.
std::string one_line(const char *title) {
    std::string s = title;
    for (char &c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

std::string meta_text(const Page *page, bool for_print) {
    std::string s;
    s += "title: " + page->title + "\n";
    switch (page->pagetype) {
    case PT_USER:
        s += "pagetype: homepage\n";
        break;
    case PT_GROUP:
        s += "pagetype: grouppage\n";
        break;
    case PT_CATEGORY:
        if (!for_print) s += "pagetype: category\n";
        break;
    default:
        break;
    }
    s += std::string("owner: ") + page_get_owner(page) + "\n";
    if (page->password) s += "password: " + *page->password + "\n";
    if (page->password && page->generation != 0 && !for_print)
        s += "generation: " + std::to_string(page->generation) + "\n";
    if (page->group) s += "group: " + page->group->name + "\n";
    if (page->topic && !for_print) s += "topic: " + *page->topic + "\n";
    s += std::string("private: ") + ((page->flags & PF_PRIVATE) ? "yes" : "no") + "\n";
    s += std::string("hidden: ") + ((page->flags & PF_HIDDEN) ? "yes" : "no") + "\n";
    s += "time: " + std::to_string(static_cast<long>(page->time)) + "\n";
    // Written only once set, so the files of users who never chose stay as they were.
    if (page->nodblclick && !for_print) s += "dblclick: no\n";
    if (page->feedkey && !for_print) s += "feedkey: " + *page->feedkey + "\n";
    return s;
}

bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Splits a meta line as " %[a-z0-9] : %[^\n]" does; false when it does not match.
bool split_meta_line(const std::string &line, std::string &key, std::string &value) {
    size_t i = 0, n = line.size();
    while (i < n && is_ascii_space(line[i]))
        i++;
    size_t k = i;
    while (i < n && ((line[i] >= 'a' && line[i] <= 'z') || (line[i] >= '0' && line[i] <= '9')))
        i++;
    if (i == k) return false;
    key.assign(line, k, i - k);
    while (i < n && is_ascii_space(line[i]))
        i++;
    if (i >= n || line[i] != ':') return false;
    i++;
    while (i < n && is_ascii_space(line[i]))
        i++;
    size_t v = i;
    while (i < n && line[i] != '\n')
        i++;
    if (i == v) return false;
    value.assign(line, v, i - v);
    return true;
}

// Whether word, cut as names are compared, is not among links yet. A few
// links are looked through; beyond them seen holds the names, since a walk
// over the list for every word made a page of many different words quadratic
// to save.
constexpr size_t LINKS_WALKED = 16;
bool is_new_link(const std::vector<std::string> &links, std::unordered_set<std::string> &seen,
                 const std::string &word) {
    if (links.size() < LINKS_WALKED) {
        for (const std::string &l : links)
            if (same_name(l.c_str(), word.c_str())) return false;
        return true;
    }
    if (seen.empty())
        for (const std::string &l : links)
            seen.insert(l.substr(0, NAME_CMP));
    return seen.insert(word.substr(0, NAME_CMP)).second;
}

// Every prefix is a literal: its length is known where it is compared.
template <size_t N> bool starts_with(const std::string &s, const char (&prefix)[N]) {
    return s.size() >= N - 1 && memcmp(s.data(), prefix, N - 1) == 0;
}

void apply_meta_line(Page *page, const std::string &key, const std::string &value) {
    if (starts_with(key, "title")) {
        page->title = value;
    } else if (starts_with(key, "owner")) {
        page->owner = value;
    } else if (starts_with(key, "time")) {
        page->time = atol(value.c_str());
    } else if (starts_with(key, "password")) {
        page->password = value;
        page->pagetype = PT_USER;
    } else if (starts_with(key, "topic")) {
        page->topic = value;
    } else if (starts_with(key, "group")) {
        page->group = pagelist_find_page(value.c_str());
    } else if (starts_with(key, "pagetype")) {
        if (starts_with(value, "homepage"))
            page->pagetype = PT_USER;
        else if (starts_with(value, "grouppage"))
            page->pagetype = PT_GROUP;
        else if (starts_with(value, "category"))
            page->pagetype = PT_CATEGORY;
        else
            page->pagetype = PT_NORMAL;
    } else if (starts_with(key, "private")) {
        if (starts_with(value, "yes")) page->flags |= PF_PRIVATE;
    } else if (starts_with(key, "hidden")) {
        if (starts_with(value, "yes")) page->flags |= PF_HIDDEN;
    } else if (key == "dblclick") {
        page->nodblclick = starts_with(value, "no");
    } else if (key == "feedkey") {
        page->feedkey = value;
    } else if (key == "generation") {
        page->generation = atol(value.c_str());
    }
}

} // namespace

Page *page_new(const char *name, int flags) {
    Page *page = new (std::nothrow) Page;
    if (!page) return nullptr;
    page->name = name ? name : "";
    page->title = make_spaced_title(page->name.c_str());
    page->flags = flags;
    return page;
}

bool page_free(Page *page) {
    delete page;
    return true;
}

const char *page_get_name(const Page *self) {
    return self ? self->name.c_str() : nullptr;
}
const char *page_get_title(const Page *self) {
    return self ? self->title.c_str() : nullptr;
}

const char *page_get_owner(const Page *self) {
    if (!self || !self->owner) return "UnbekannterAuthor";
    return self->owner->c_str();
}

const char *page_get_ownername(const Page *self) {
    if (self && self->owner) {
        const Page *p = pagelist_find_page(self->owner->c_str());
        if (p) return p->title.c_str();
    }
    return "Unbekannter Author";
}

const char *page_get_topic(const Page *self) {
    return self ? opt_cstr(self->topic) : nullptr;
}

const char *page_get_editor(const Page *self) {
    if (!self || !self->editor) return "UnbekannterEditor";
    return self->editor->c_str();
}

const char *page_get_groupname(const Page *self) {
    return (self && self->group) ? self->group->name.c_str() : nullptr;
}

Pagetype page_get_type(const Page *self) {
    return self ? self->pagetype : PT_NORMAL;
}
const char *page_get_text(const Page *self) {
    return self ? opt_cstr(self->text) : nullptr;
}
time_t page_get_time(const Page *self) {
    return self ? self->time : 0;
}
int page_get_seqno(const Page *self) {
    return self ? self->seqno : 0;
}
bool page_has_changed(const Page *self) {
    return self && (self->flags & PF_CHANGED);
}

const char *page_find_title(const char *name) {
    if (!name) return "";
    const Page *p = pagelist_find_page(name);
    return p ? p->title.c_str() : "";
}

void page_set_owner(Page *self, const char *owner) {
    pageset_changed();
    if (!self || !owner) return;
    if (is_wikiword(owner))
        self->owner = owner;
    else
        self->owner.reset();
}

void page_set_topic(Page *self, const char *topic) {
    if (!self) return;
    if (topic && is_wikiword(topic))
        self->topic = topic;
    else
        self->topic.reset();
}

void page_set_editor(Page *self, const char *editor) {
    if (!self || !editor) return;
    self->editor = editor;
    self->edittime = ::time(nullptr);
}

bool page_get_textfilename(const Page *self, std::string &fn) {
    if (!self || self->name.empty()) return false;
    fn = file_in_pagedir(self, "", ".wik");
    return true;
}

bool page_get_metafilename(const Page *self, std::string &fn) {
    if (!self || self->name.empty()) return false;
    fn = file_in_pagedir(self, "", ".met");
    return true;
}

bool page_get_rcsfilename(const Page *self, std::string &fn) {
    if (!self || self->name.empty()) return false;
    fn = file_in_pagedir(self, "RCS/", ".wik,v");
    return true;
}

std::string page_get_datestring(const Page *page) {
    time_t t = page_get_time(page);
    struct tm tm {};
    localtime_r(&t, &tm);
    std::string s = tw_strftime("%A, %d. %b. %Y", &tm);
    if (s.size() > 63) s.resize(63);
    return s;
}

std::string page_get_timestring(const Page *page) {
    time_t t = page_get_time(page);
    struct tm tm {};
    localtime_r(&t, &tm);
    std::string s = tw_strftime("%A,  %d. %b. %Y,  %k:%M", &tm);
    if (s.size() > 127) s.resize(127);
    return s;
}

bool page_is_category(const Page *self) {
    return self && self->pagetype == PT_CATEGORY;
}
bool page_is_private(const Page *self) {
    return self && (self->flags & PF_PRIVATE);
}
bool page_is_hidden(const Page *self) {
    return !self || (self->flags & PF_HIDDEN);
}

bool page_is_mine(const Page *self) {
    return self && self->owner && same_name(self->owner->c_str(), logged_in());
}

bool page_is_member(const Page *self) {
    if (!self || !self->group) return false;
    const char *user = logged_in();
    if (!user) return false;
    for (const std::string &member : self->group->links)
        if (same_name(member.c_str(), user)) return true;
    return false;
}

bool page_is_seen(const Page *self) {
    return self && (!(self->flags & PF_HIDDEN) || page_is_member(self) || page_is_mine(self) ||
                    is_own_login(self));
}

bool page_is_writable(const Page *self) {
    return self && (!(self->flags & PF_PRIVATE) || page_is_member(self) || page_is_mine(self) ||
                    is_own_login(self));
}

bool page_is_edited(const Page *self) {
    return !self || self->edittime > ::time(nullptr) - EDIT_LOCK_SECONDS;
}

bool page_is_saveable(const Page *self, int seqno) {
    const char *user = logged_in();
    if (!self || !user) return false;
    if (same_name(page_get_editor(self), user)) return true;
    return seqno >= self->seqno;
}

namespace {

// FNV-1a: the token guards against stale forms, not against forgery (a
// writer who could forge one may save the page anyway).
uint64_t fnv1a(const std::string &data, uint64_t h = 14695981039346656037ull) {
    for (unsigned char c : data) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex(uint64_t v, int digits) {
    static const char d[] = "0123456789abcdef";
    std::string s(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; i--, v >>= 4)
        s[static_cast<size_t>(i)] = d[v & 15];
    return s;
}

constexpr size_t TOKEN_TEXT_DIGITS = PAGE_TOKEN_TEXT_DIGITS, TOKEN_META_DIGITS = 8;

} // namespace

std::string page_text_token(const std::string &text) {
    return hex(fnv1a(text), TOKEN_TEXT_DIGITS);
}

std::string page_get_token(const Page *page) {
    if (!page) return "";
    std::string text;
    if (page->text) {
        text = *page->text;
    } else if (pagelist_find_page(page->name.c_str()) == page) {
        // A record of the editor for a new page has no text, even once
        // someone has saved a page of its name.
        std::string fn;
        if (page_get_textfilename(page, fn)) read_file(fn, text);
    }
    // Zero bytes keep the fields apart.
    std::string meta = page->title + '\0' + (page->topic ? *page->topic : "") + '\0' +
                       (page->group ? page->group->name : "") + '\0' +
                       std::to_string(page->pagetype) + '\0' +
                       std::to_string(page->flags & (PF_PRIVATE | PF_HIDDEN));
    return page_text_token(text) + "-" + hex(fnv1a(meta) & 0xFFFFFFFFu, TOKEN_META_DIGITS);
}

bool page_token_parses(const char *token) {
    if (!token || strlen(token) != TOKEN_TEXT_DIGITS + 1 + TOKEN_META_DIGITS) return false;
    for (size_t i = 0; token[i]; i++) {
        bool digit = (token[i] >= '0' && token[i] <= '9') || (token[i] >= 'a' && token[i] <= 'f');
        if (i == TOKEN_TEXT_DIGITS ? token[i] != '-' : !digit) return false;
    }
    return true;
}

bool page_release_editor(Page *page, const char *user) {
    if (!page || !user || !page->editor || !same_name(page->editor->c_str(), user)) return false;
    page->edittime = 0;
    return true;
}

bool page_validate_group(Page *self, const Page *group) {
    if (!self || self->group != group) return false;
    self->group = nullptr;
    page_save_meta(self);
    return true;
}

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

void page_print_page(Page *page) {
    bool loaded = false;
    if (page_load_text(page, &loaded) && page->text) svr_puts(server, *page->text);
    page_unload_text(page, loaded);
}

void page_scan_links(Page *page) {
    pageset_changed();
    if (!page || !page->text) return;
    page->links.clear();
    page->links.reserve(32);
    std::unordered_set<std::string> seen; // see is_new_link
    const char *p = page->text->c_str();
    while (*p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (tw_isupper(c)) {
            // The same word reader as the inline parser, so links agree.
            std::string word = get_alnum(&p);
            if (word.empty()) {
                p++;
                continue;
            }
            if (!is_wikiword(word.c_str())) continue;
            if (is_new_link(page->links, seen, word)) page->links.push_back(std::move(word));
        } else if (c == '[') {
            const char *q = p + 1;
            while (*q && *q != '\n' && *q != ']')
                q++;
            p = (*q == ']') ? q + 1 : q;
        } else {
            p++;
        }
    }
    // The list lives as long as the page: no room kept for more names.
    page->links.shrink_to_fit();
    page->linkcnt = page->links.size();
}

namespace {

void begin_meta(Page *page) {
    pageset_changed();
    page->flags &= ~(PF_PRIVATE | PF_HIDDEN);
    page->time = ::time(nullptr);
}

void end_meta(Page *page) {
    if (page->title.empty()) page->title = make_spaced_title(page->name.c_str());
    if (!page->owner) page->owner = "UnbekannterAuthor";
}

} // namespace

bool page_input_meta(Page *page, FILE *file) {
    if (!page) return false;
    begin_meta(page);
    bool read = false;
    if (file) {
        char *line = nullptr;
        size_t cap = 0;
        std::string key, value;
        while (getline(&line, &cap, file) >= 0) {
            if (split_meta_line(line, key, value)) apply_meta_line(page, key, value);
        }
        free(line);
        read = true;
    }
    end_meta(page);
    return read;
}

bool page_input_meta_text(Page *page, const std::string &text) {
    if (!page) return false;
    begin_meta(page);
    std::string line, key, value;
    // The lines as getline hands them out, each taken up to its first zero
    // byte as page_input_meta takes them.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        line.assign(text.c_str() + at, strnlen(text.c_str() + at, end - at));
        if (split_meta_line(line, key, value)) apply_meta_line(page, key, value);
        at = end;
    }
    end_meta(page);
    return true;
}

bool page_load_meta(Page *page) {
    std::string fn;
    if (!page_get_metafilename(page, fn)) return false;
    UniqueFile fp(fopen(fn.c_str(), "r"));
    if (!fp) return false;
    page_input_meta(page, fp.get());
    return true;
}

bool page_output_meta(const Page *page, FILE *file) {
    if (!page || !file) return false;
    std::string s = meta_text(page, false);
    fwrite(s.data(), 1, s.size(), file);
    return true;
}

void page_print_meta(const Page *page) {
    if (!page) return;
    svr_puts(server, meta_text(page, true));
}

bool page_save_meta(Page *page) {
    std::string fn;
    if (!page_get_metafilename(page, fn)) return false;
    return replace_file(fn, meta_text(page, false));
}

void page_set_hooks(const PageHooks &h) {
    hooks = h;
}

PageEditCheck page_edit_check(const char *name, int seqno) {
    const Page *page = pagelist_find_page(name);
    if (!page) return is_wikiword(name) ? PE_SAVE : PE_BAD_NAME;
    // A hidden page is not for others to overwrite either: the save would
    // make them its owner and open its history to them.
    if (!page_is_seen(page)) return PE_NOT_SEEN;
    if (!page_is_writable(page)) return PE_NOT_WRITABLE;
    if (!page_is_saveable(page, seqno)) return PE_NOT_SAVEABLE;
    // Its text may still be there: nothing replaces it unseen.
    if (page_text_unreadable(page)) return PE_UNREADABLE;
    return PE_SAVE;
}

namespace {

// The fields of the edit form as page_edit receives them; any may be null.
struct EditForm {
    const char *title, *text, *topic, *owner, *password, *group, *type;
    bool priv, hidden;
};

// A save under way: what each step of page_edit leaves for the next.
struct EditSave {
    Page *page = nullptr;
    bool created = false; // entered into the page list by this save
    Page before;          // the record as it was, put back when a write fails
    std::string textfn;
    bool writes_text = false;            // the record holds a text to write
    std::optional<std::string> old_text; // the text file as it was, when it could be read
    bool own_password = false;           // the logged-in user set their own password
};

// Check: the record to save in s (a new one entered into the page list), or
// false when the save is refused; nothing is changed then.
bool edit_check(EditSave &s, const char *name, int seqno) {
    if (page_edit_check(name, seqno) != PE_SAVE) return false;
    s.page = pagelist_find_page(name);
    if (!s.page) {
        s.page = pagelist_insert_page(name, 0);
        if (!s.page) return false;
        s.created = true;
    }
    s.before = *s.page;
    return true;
}

// Apply, the text: the form's title and text in the record; an empty one
// keeps what the record has.
void edit_apply_text(EditSave &s, const EditForm &f) {
    if (f.title && *f.title) s.page->title = one_line(f.title);
    if (f.text && *f.text) s.page->text = f.text;
}

// Persist, the text: the record's text (if it holds one) replaces the text
// file, whose old content is kept in s for an undo. False when the file
// could not be written (the old one is still there then).
bool edit_persist_text(EditSave &s) {
    Page *page = s.page;
    page_get_textfilename(page, s.textfn);
    s.writes_text = page->text.has_value();
    if (s.writes_text && !s.created) {
        std::string data;
        if (read_file(s.textfn, data)) s.old_text = std::move(data);
    }
    // A page from before the history (or from a time without RCS) first
    // gets its old text checked in, so the history holds what was there.
    if (!s.created && s.writes_text && s.old_text && !s.old_text->empty() && hooks.checkin_found)
        hooks.checkin_found(page->name.c_str(), page_get_owner(&s.before));
    page->flags |= PF_CHANGED;
    return page_unload_text(page, true);
}

// A failed write must leave the record and the files as they were: puts
// both back (a new page leaves the list again) and gives false for
// page_edit to return. text_written: the text file was replaced.
bool edit_undo(EditSave &s, bool text_written) {
    Page *page = s.page;
    if (s.created) {
        if (text_written) unlink(s.textfn.c_str());
        pagelist_remove_page(page->name.c_str());
        page_free(page);
        return false;
    }
    if (text_written) {
        bool back =
            s.old_text ? replace_file(s.textfn, *s.old_text) : unlink(s.textfn.c_str()) == 0;
        if (!back) {
            // The new text stays on disk: keep what describes it.
            s.before.time = page->time;
            s.before.links = page->links;
            s.before.linkcnt = page->linkcnt;
            s.before.flags &= ~PF_CHANGED;
        }
    }
    restore_fields(page, std::move(s.before));
    return false;
}

// Apply, the properties: type, topic, owner, password, flags and group from
// the form, as far as the page lets this user change them, and the save
// counted. Only once the text is written: a failed write costs no password
// hash.
void edit_apply_properties(EditSave &s, const EditForm &f) {
    Page *page = s.page;
    const Page &before = s.before;
    // The form offers a type only for a new or a normal page; any other
    // page keeps its type whatever a crafted form says.
    if (f.type && (s.created || before.pagetype == PT_NORMAL)) {
        if (strncmp(f.type, "Homepage", 8) == 0) {
            // Only a page without a password gets the initial one: a home
            // page switched to another type and back is still its user's
            // login, and anyone may save it.
            if (page->pagetype != PT_USER && !page->password) {
                const char *ip = hooks.initial_password ? hooks.initial_password() : nullptr;
                if (ip && hooks.set_password) hooks.set_password(page, ip);
            }
            page->pagetype = PT_USER;
        } else if (strncmp(f.type, "Grouppage", 9) == 0) {
            page->pagetype = PT_GROUP;
        } else if (strncmp(f.type, "Category", 8) == 0) {
            page->pagetype = PT_CATEGORY;
        }
    }
    page_set_topic(page, f.topic);
    page_set_owner(page, f.owner);
    if (page->pagetype == PT_USER && f.password && *f.password &&
        same_name(page->name.c_str(), logged_in())) {
        if (hooks.set_password) hooks.set_password(page, f.password);
        s.own_password = true;
    }
    page->flags = f.priv ? (page->flags | PF_PRIVATE) : (page->flags & ~PF_PRIVATE);
    page->flags = f.hidden ? (page->flags | PF_HIDDEN) : (page->flags & ~PF_HIDDEN);
    page->group = (f.group && *f.group) ? pagelist_find_page(f.group) : nullptr;
    // A login's home page stays its user's: whoever else saves it (where
    // the access rules let them change its text) does not become its owner
    // and cannot make it private, hidden or another type, or give it a group.
    if (!s.created && before.password && !same_name(page->name.c_str(), logged_in()) &&
        !(hooks.is_admin && hooks.is_admin())) {
        page->owner = before.owner;
        page->pagetype = before.pagetype;
        page->flags =
            (page->flags & ~(PF_PRIVATE | PF_HIDDEN)) | (before.flags & (PF_PRIVATE | PF_HIDDEN));
        page->group = before.group;
    }
    page->seqno++;
    page->edittime = 0;
}

// Notify, once both files are durable: the browser's login cookies after
// the user's own new password, and the new revision. *recorded (when
// given) becomes false when it could not be recorded.
void edit_notify(const EditSave &s, const char *owner, bool *recorded) {
    // Only now that the hash is on disk may the browser carry it.
    if (s.own_password && hooks.set_login_cookies) hooks.set_login_cookies(s.page);
    // The text stays saved when its revision cannot be recorded; the
    // caller tells the user.
    if (hooks.checkin && !hooks.checkin(s.page->name.c_str(), owner) && recorded) *recorded = false;
}

} // namespace

bool page_edit(const char *name, const char *title, const char *text, const char *topic,
               const char *owner, const char * /*userid*/, const char *password, const char *group,
               const char *type, int seqno, bool priv, bool hidden, bool *recorded) {
    pageset_changed();
    if (recorded) *recorded = true;
    const EditForm form{title, text, topic, owner, password, group, type, priv, hidden};
    EditSave s;
    if (!edit_check(s, name, seqno)) return false;
    edit_apply_text(s, form);
    // Text and meta file are renamed into the page directory: one sync of
    // it makes both durable.
    DirSyncOnce dir_sync;
    if (!edit_persist_text(s)) return edit_undo(s, false);
    edit_apply_properties(s, form);
    // Persist, the properties.
    if (!page_save_meta(s.page)) return edit_undo(s, s.writes_text);
    dir_sync.flush();
    edit_notify(s, owner, recorded);
    return true;
}

bool page_del(Page *page) {
    if (!page || !page_is_seen(page) || !page_is_writable(page)) return false;
    // A login is deleted only by its own user: anyone could save a new home
    // page of that name, get the initial password and with it the name's
    // pages.
    if (page->password && !same_name(page->name.c_str(), logged_in())) return false;
    if (pagelist_find_page(page->name.c_str()) != page) return false;
    if (!pagelist_remove_page(page->name.c_str())) return false;
    for (Page *other : pagelist())
        page_validate_group(other, page);
    return page_del_force(page);
}

namespace {

// "<name><ending>.deleted-<time>[-<n>]": the suffix's time, or -1.
long long deleted_time(const std::string &file, const std::string &prefix) {
    if (file.compare(0, prefix.size(), prefix) != 0) return -1;
    std::string rest = file.substr(prefix.size());
    if (rest.rfind(".deleted-", 0) != 0) return -1;
    rest.erase(0, 9);
    size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0) return -1;
    std::string after = digits == std::string::npos ? "" : rest.substr(digits);
    if (!after.empty() && (after[0] != '-' || after.size() < 2 ||
                           after.find_first_not_of("0123456789", 1) != std::string::npos))
        return -1;
    return std::atoll(rest.substr(0, digits).c_str());
}

// The kept files of deletions in a directory: name -> suffixes.
void scan_deleted(const std::string &dir, const char *ending,
                  std::vector<std::pair<std::string, std::string>> &found) {
    UniqueDir d(opendir(dir.c_str()));
    if (!d) return;
    while (struct dirent *e = readdir(d.get())) {
        std::string file = e->d_name;
        size_t at = file.find(std::string(ending) + ".deleted-");
        if (at == std::string::npos) continue;
        std::string name = file.substr(0, at);
        if (!is_wikiword(name.c_str()) || deleted_time(file, name + ending) < 0) continue;
        found.push_back({name, file.substr(at + strlen(ending))});
    }
}

// The suffix the revision file of the page was just moved aside with, or a
// new one when it had none.
std::string deletion_suffix(const std::string &name) {
    std::vector<std::pair<std::string, std::string>> found;
    scan_deleted(pagepath + "/RCS", ".wik,v", found);
    scan_deleted(pagepath, ".wik,v", found);
    long long now = static_cast<long long>(::time(nullptr));
    std::string best;
    for (const auto &[n, sfx] : found)
        if (n == name && deleted_time(name + sfx, name) >= now - 1 && sfx > best) best = sfx;
    if (!best.empty()) return best;
    std::string base = ".deleted-" + std::to_string(now), sfx = base;
    struct stat st {};
    for (int i = 1; stat((pagepath + "/" + name + ".met" + sfx).c_str(), &st) == 0; i++)
        sfx = base + "-" + std::to_string(i);
    return sfx;
}

} // namespace

std::vector<DeletedPage> page_deleted_list() {
    std::vector<std::pair<std::string, std::string>> kept, moved;
    scan_deleted(pagepath, ".met", kept);
    scan_deleted(pagepath + "/RCS", ".wik,v", moved);
    scan_deleted(pagepath, ".wik,v", moved);
    std::vector<DeletedPage> all;
    auto add = [&](const std::string &name, const std::string &sfx) {
        for (DeletedPage &d : all)
            if (d.name == name && d.suffix == sfx) return &d;
        DeletedPage d;
        d.name = name;
        d.suffix = sfx;
        d.when = static_cast<time_t>(deleted_time(name + sfx, name));
        all.push_back(d);
        return &all.back();
    };
    for (const auto &[name, sfx] : moved)
        add(name, sfx)->history = true;
    for (const auto &[name, sfx] : kept) {
        DeletedPage *d = add(name, sfx);
        std::string text, meta;
        if (!page_deleted_files(*d, text, meta)) continue;
        Page probe;
        probe.name = name;
        if (UniqueFile fp(fmemopen(meta.data(), meta.size(), "r")); fp)
            page_input_meta(&probe, fp.get());
        d->owner = opt_cstr(probe.owner) ? *probe.owner : "";
        d->title = probe.title;
    }
    // Newest first; of one name only the latest, which a restore takes.
    std::sort(all.begin(), all.end(), [](const DeletedPage &a, const DeletedPage &b) {
        return a.when != b.when ? a.when > b.when : a.suffix > b.suffix;
    });
    std::vector<DeletedPage> latest;
    for (const DeletedPage &d : all) {
        bool seen = false;
        for (const DeletedPage &l : latest)
            seen = seen || l.name == d.name;
        if (!seen) latest.push_back(d);
    }
    return latest;
}

bool page_deleted_files(const DeletedPage &d, std::string &text, std::string &meta) {
    std::string base = pagepath + "/" + d.name;
    if (!read_file(base + ".met" + d.suffix, meta)) return false;
    read_file(base + ".wik" + d.suffix, text);
    return true;
}

void page_deleted_forget(const DeletedPage &d) {
    std::string base = pagepath + "/" + d.name;
    unlink((base + ".wik" + d.suffix).c_str());
    unlink((base + ".met" + d.suffix).c_str());
}

bool page_del_force(Page *page) {
    // Copies of the text and the properties are kept beside the moved
    // revision file, so the page can be restored whole (also without RCS).
    std::string textfn, metafn, text, meta;
    bool keep = page_get_textfilename(page, textfn) && page_get_metafilename(page, metafn) &&
                read_file(metafn, meta);
    if (keep) read_file(textfn, text);
    page_unlink(page);
    if (hooks.retire) hooks.retire(page->name.c_str());
    std::string sfx;
    if (keep) {
        sfx = deletion_suffix(page->name);
        if (!text.empty()) replace_file(textfn + sfx, text);
        replace_file(metafn + sfx, meta);
    }
    // The attachments under the same suffix, so a restore finds them.
    attach_retire(page->name.c_str(), sfx);
    page_free(page);
    return true;
}

bool page_unlink(Page *page) {
    std::string fn;
    if (!page_get_textfilename(page, fn) || unlink(fn.c_str()) != 0) return false;
    if (!page_get_metafilename(page, fn) || unlink(fn.c_str()) != 0) return false;
    return true;
}
