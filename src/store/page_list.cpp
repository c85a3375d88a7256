// The page list: start-up loading, look-ups, orderings, type lists, reverse
// links, categories, searches and statistics.
#include "store/page_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <thread>
#include <unistd.h>

#include "base/fd.h"
#include "base/misc.h"
#include "store/pageset.h"

std::string pagepath;
Hash *pagetab = nullptr;

namespace {

constexpr size_t NAME_CMP = 256;

bool compare_title(const Page *a, const Page *b) {
    return strcasecmp(a->title.c_str(), b->title.c_str()) < 0;
}

bool compare_time(const Page *a, const Page *b) {
    return a->time > b->time;
}

std::vector<Page *> sort_alpha(std::vector<Page *> list) {
    std::sort(list.begin(), list.end(), compare_title);
    return list;
}

bool page_is_linked(const Page *page, const char *name) {
    for (const std::string &w : page->links)
        if (strncmp(w.c_str(), name, NAME_CMP) == 0) return true;
    return false;
}

// A search pattern prepared once for the many texts of one search: the
// locale's case folding as a table, and whether it holds a wildcard at all.
// "*" is any run within the line that is followed by at least one more
// character of the line; "?" one character; others equal ignoring case.
class Pattern {
  public:
    explicit Pattern(const char *search) : pat_(search) {
        for (int c = 0; c < 256; c++)
            fold_[c] = tw_toupper(static_cast<unsigned char>(c));
        literal_ = pat_.find_first_of("*?") == std::string::npos;
        for (char &c : pat_)
            c = static_cast<char>(fold_[static_cast<unsigned char>(c)]);
        size_t body = pat_.find_last_not_of('*');
        body = body == std::string::npos ? 0 : body + 1;
        wild_ = "*" + pat_.substr(0, body) + (body < pat_.size() ? "?*" : "*");
    }

    bool matches(const char *text) const {
        size_t n = strlen(text);
        if (n == 0) return false;
        return literal_ ? find_literal(text, n) : find_wild(text, n);
    }

  private:
    unsigned char fold(char c) const { return fold_[static_cast<unsigned char>(c)]; }

    // Plain substring search that never crosses a newline (a pattern holding
    // one can never match).
    bool find_literal(const char *text, size_t n) const {
        size_t m = pat_.size();
        if (m > n) return false;
        for (size_t i = 0; i + m <= n; i++) {
            size_t j = 0;
            while (j < m && text[i + j] != '\n' &&
                   fold(text[i + j]) == static_cast<unsigned char>(pat_[j]))
                j++;
            if (j == m) return true;
        }
        return false;
    }

    // A match never crosses a newline, so each line is tried on its own: the
    // pattern matches somewhere in a line exactly when "*" pattern "*" matches
    // the whole line, where a trailing run of "*" must still cover one
    // character (wild_ holds that rewritten form).
    bool find_wild(const char *text, size_t n) const {
        const char *end = text + n;
        for (const char *line = text; line <= end;) {
            const char *nl = static_cast<const char *>(memchr(line, '\n', end - line));
            const char *stop = nl ? nl : end;
            if (glob(line, stop)) return true;
            if (!nl) break;
            line = nl + 1;
        }
        return false;
    }

    // Greedy glob with one back-tracking point: every "*" is alike, so
    // retrying only the last one is enough, and the cost stays at line
    // length times pattern length in the worst case, linear in practice.
    bool glob(const char *s, const char *end) const {
        const std::string &q = wild_;
        size_t j = 0, star = std::string::npos;
        const char *mark = s;
        while (s < end) {
            if (j < q.size() && q[j] != '*' &&
                (q[j] == '?' || fold(*s) == static_cast<unsigned char>(q[j]))) {
                s++;
                j++;
            } else if (j < q.size() && q[j] == '*') {
                star = j++;
                mark = s;
            } else if (star != std::string::npos) {
                j = star + 1;
                s = ++mark;
            } else {
                return false;
            }
        }
        while (j < q.size() && q[j] == '*')
            j++;
        return j == q.size();
    }

    std::string pat_;  // folded
    std::string wild_; // folded, for whole-line matching
    unsigned char fold_[256];
    bool literal_;
};

std::vector<Page *> keep_type(Pagetype type) {
    std::vector<Page *> out;
    for (Page *p : pagelist())
        if (p->pagetype == type) out.push_back(p);
    return sort_alpha(std::move(out));
}

// A file of the page directory read whole by its name in it: start-up reads
// two files of every page, and a name relative to the directory spares the
// walk of the directory's path for each, plain reads a stream's status call
// and buffer. False when it cannot be opened.
bool read_in_dir(int dirfd, const char *name, std::string &data) {
    UniqueFd fd(openat(dirfd, name, O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    tw_read_all(fd.get(), data);
    return true;
}

// Start-up reads two files of every page. The reads of a batch of pages are
// spread over a few threads while the records are made one after the other
// from what they read, in directory order: the system calls of reading were
// most of a start, and the page list itself is never touched by a thread.
struct FileBatch {
    std::vector<std::string> names; // file names in the page directory
    std::vector<std::string> data;
    std::vector<char> found;   // the file could be opened (texts)
    std::vector<MetaRead> how; // what reading it gave (properties)
    std::vector<int> errnum;   // the error of a failed read (properties)
};

constexpr size_t LOAD_BATCH = 2048;
constexpr size_t LOAD_THREADS_MAX = 4;
constexpr size_t LOAD_PER_THREAD_MIN = 64; // below that a thread costs more than it saves

// meta: the files are properties files, whose failed reads are told apart
// from missing files.
void read_batch(int dirfd, FileBatch &b, bool meta = false) {
    size_t n = b.names.size();
    b.data.resize(n);
    b.found.assign(n, 0);
    if (meta) {
        b.how.assign(n, MetaRead::MISSING);
        b.errnum.assign(n, 0);
    }
    auto work = [&](size_t first, size_t step) {
        for (size_t i = first; i < n; i += step)
            if (meta)
                b.how[i] = page_read_meta(dirfd, b.names[i].c_str(), b.data[i], &b.errnum[i]);
            else
                b.found[i] = read_in_dir(dirfd, b.names[i].c_str(), b.data[i]);
    };
    size_t threads = std::min<size_t>(LOAD_THREADS_MAX, std::thread::hardware_concurrency());
    threads = std::min(threads, n / LOAD_PER_THREAD_MIN);
    if (threads < 2) {
        work(0, 1);
        return;
    }
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; t++)
        pool.emplace_back(work, t, threads);
    work(0, threads);
    for (auto &th : pool)
        th.join();
}

// As page_load_text, page_scan_links and page_unload_text for each text file
// of the batch, in its order.
void load_wiki_files(int dirfd, FileBatch &b) {
    read_batch(dirfd, b);
    for (size_t i = 0; i < b.names.size(); i++) {
        const std::string &file = b.names[i];
        std::string name(file, 0, file.size() - 4);
        Page *page = pagelist_insert_page(name.c_str(), 0);
        if (!page || !b.found[i] || b.data[i].empty()) continue;
        page->text = std::move(b.data[i]);
        page_scan_links(page);
        b.data[i] = std::move(*page->text); // its buffer serves the next batch
        page->text.reset();
    }
    b.names.clear();
}

// As page_load_meta for each page of the batch, by the name in the
// directory: no file, nothing set; one that cannot be read or is torn
// fails closed.
void load_meta_files(int dirfd, const std::vector<Page *> &pages, FileBatch &b) {
    read_batch(dirfd, b, true);
    for (size_t i = 0; i < pages.size(); i++)
        page_take_meta(pages[i], b.how[i], b.data[i], b.errnum[i]);
    b.names.clear();
}

std::vector<Page *> search_start(const char *filter) {
    return filter ? pagelist_in_category(filter) : pagelist();
}

} // namespace

void pagelist_init(const char *pathname) {
    pagepath = pathname ? pathname : "";
    page_text_cache(false);
    pagetab = hash_new();
    UniqueDir dir(opendir(pagepath.c_str()));
    if (!dir) {
        fprintf(stderr, "Can not open pages directory %s !\n", pagepath.c_str());
        exit(1);
    }
    int dfd = dirfd(dir.get());
    FileBatch batch;
    while (struct dirent *de = readdir(dir.get())) {
        // "*.wik" as fnmatch has it: the name ends so, whatever it begins with.
        size_t len = strlen(de->d_name);
        if (len >= 4 && memcmp(de->d_name + len - 4, ".wik", 4) == 0) {
            batch.names.emplace_back(de->d_name, len);
            if (batch.names.size() == LOAD_BATCH) load_wiki_files(dfd, batch);
        }
        // A save (or the first writing of the cookie secret) cut short by a
        // crash leaves its temporary file; nothing writes one before the
        // pages are loaded.
        if (de->d_name[0] == '.' && (fnmatch(".tw-tmp-??????", de->d_name, 0) == 0 ||
                                     fnmatch(".tarnwell-secret.??????", de->d_name, 0) == 0))
            unlink((pagepath + "/" + de->d_name).c_str());
    }
    load_wiki_files(dfd, batch);
    std::vector<Page *> all = pagelist(), pages;
    for (size_t i = 0; i < all.size(); i++) {
        pages.push_back(all[i]);
        batch.names.push_back(all[i]->name + ".met");
        if (pages.size() == LOAD_BATCH || i + 1 == all.size()) {
            load_meta_files(dfd, pages, batch);
            pages.clear();
        }
    }
    dir.reset();
    page_text_cache(true);
}

void pagelist_exit() {
    page_text_cache(false);
    for (Page *p : pagelist())
        page_free(p);
    hash_del(pagetab);
    pagetab = nullptr;
    pagepath.clear();
}

Page *pagelist_insert_page(const char *name, int flags) {
    pageset_changed();
    if (!name || !is_wikiword(name) || !pagetab) return nullptr;
    if (Page *p = static_cast<Page *>(hash_find(pagetab, name))) return p;
    Page *page = page_new(name, flags);
    if (!page) return nullptr;
    hash_insert(pagetab, page->name.c_str(), page);
    return page;
}

bool pagelist_remove_page(const char *name) {
    pageset_changed();
    if (!name || !pagetab) return false;
    return hash_remove(pagetab, name);
}

Page *pagelist_find_page(const char *name) {
    if (!name || !pagetab || !is_wikiword(name)) return nullptr;
    return static_cast<Page *>(hash_find(pagetab, name));
}

std::vector<Page *> pagelist() {
    std::vector<Page *> out;
    if (!pagetab) return out;
    void **list = hash_get_list(pagetab);
    if (!list) return out;
    for (void **p = list; *p; p++)
        out.push_back(static_cast<Page *>(*p));
    delete[] list;
    return out;
}

std::vector<Page *> pagelist_alpha_sorted() {
    return sort_alpha(pagelist());
}

std::vector<Page *> pagelist_time_sorted() {
    std::vector<Page *> list = pagelist();
    std::sort(list.begin(), list.end(), compare_time);
    return list;
}

std::vector<Page *> pagelist_get_users() {
    return keep_type(PT_USER);
}
std::vector<Page *> pagelist_get_groups() {
    return keep_type(PT_GROUP);
}
std::vector<Page *> pagelist_get_categories() {
    return keep_type(PT_CATEGORY);
}

std::vector<Page *> pagelist_of_reverse_links(const char *name) {
    std::vector<Page *> out;
    if (!name) return out;
    for (Page *p : pagelist())
        if (page_is_linked(p, name)) out.push_back(p);
    return sort_alpha(std::move(out));
}

bool get_next_category(std::string &category, const char **text) {
    if (!text || !*text) return false;
    const char *p = *text;
    while (*p == ' ' || *p == '\t')
        p++;
    category.clear();
    while (*p && tw_isalnum(static_cast<unsigned char>(*p)) && category.size() < 255)
        category += *p++;
    while (*p == ' ' || *p == '\t')
        p++;
    while (*p == '+' || *p == '\t')
        p++;
    *text = p;
    return !category.empty();
}

std::vector<Page *> pagelist_in_category(const char *categories) {
    std::vector<Page *> list = pagelist();
    std::string word;
    const char *pos = categories;
    bool any = false;
    while (get_next_category(word, &pos)) {
        any = true;
        std::erase_if(list, [&](const Page *p) { return !page_is_linked(p, word.c_str()); });
    }
    if (!any) return {};
    return sort_alpha(std::move(list));
}

std::vector<Page *> pagelist_search_topic(const char *search) {
    std::vector<Page *> out;
    if (!search) return out;
    Pattern pattern(search);
    for (Page *p : pagelist())
        if (p->topic && pattern.matches(p->topic->c_str())) out.push_back(p);
    return sort_alpha(std::move(out));
}

std::vector<Page *> pagelist_search_title(const char *search, const char *filter) {
    std::vector<Page *> out;
    if (!search) return out;
    Pattern pattern(search);
    for (Page *p : search_start(filter))
        if (pattern.matches(p->title.c_str())) out.push_back(p);
    return sort_alpha(std::move(out));
}

std::vector<Page *> pagelist_search_full(const char *search, const char *filter) {
    std::vector<Page *> out;
    if (!search) return out;
    Pattern pattern(search);
    for (Page *p : search_start(filter)) {
        bool loaded = false;
        if (page_load_text(p, &loaded) && p->text && pattern.matches(p->text->c_str()))
            out.push_back(p);
        page_unload_text(p, loaded);
    }
    return sort_alpha(std::move(out));
}

size_t pagelist_get_count() {
    return pagetab ? hash_get_size(pagetab) : 0;
}

size_t pagelist_get_usedmemory() {
    size_t sum = 0;
    for (const Page *p : pagelist()) {
        sum += 68 + p->name.size() + p->title.size();
        if (p->owner) sum += p->owner->size();
        if (p->password) sum += p->password->size();
        sum += 128 * p->links.size();
    }
    return sum / 1024;
}

size_t pagelist_get_useddisk() {
    size_t sum = 0;
    // Names relative to one descriptor of the directory: the kernel looks up
    // the directory's path once, not twice per page.
    UniqueFd dfd(open((pagepath + "/").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string fn;
    for (const Page *p : pagelist()) {
        if (p->name.empty()) continue;
        for (const char *suffix : {".wik", ".met"}) {
            fn.assign(p->name).append(suffix);
            struct stat st {};
            if (dfd ? fstatat(dfd.get(), fn.c_str(), &st, 0) == 0
                    : stat((pagepath + "/" + fn).c_str(), &st) == 0)
                sum += static_cast<size_t>(st.st_size);
        }
    }
    return sum / 1024;
}

bool pagelist_match(const char *search, const char *text) {
    return search && text && Pattern(search).matches(text);
}

bool pagelist_rename_page(Page *page, const char *newname) {
    pageset_changed();
    if (!page || !pagetab || !newname || !is_wikiword(newname)) return false;
    if (hash_find(pagetab, newname) || hash_find(pagetab, page->name.c_str()) != page) return false;
    // The table's key is the record's own name: out first, back in after.
    hash_remove(pagetab, page->name.c_str());
    page->name = newname;
    hash_insert(pagetab, page->name.c_str(), page);
    return true;
}
