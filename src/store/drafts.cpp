/*
 * Keeps each user's unsaved edits as one file per page, in a folder per user. A save goes to a
 * temporary file that is synced and then renamed over the earlier draft, so a reader finds either
 * the old draft or the new one whole. serialize and parse share the file format: "key: value"
 * lines, a blank line, then the text as it is. Saving, loading and removing check both names
 * before building a path, and drafts_clean sweeps out what is stale or unreadable.
 */
#include "store/drafts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/fd.h"
#include "base/misc.h"
#include "store/page.h"
#include "store/page_list.h"

namespace {

constexpr const char *DRAFT_DIR = ".drafts";
constexpr const char *TEMP_PREFIX = ".tw-tmp-";

// An empty pagepath stands for the current directory; without this case the path would start at
// the file system's root.
std::string root() {
    return (pagepath.empty() ? std::string(".") : pagepath) + "/" + DRAFT_DIR;
}

std::string user_dir(const std::string &user) {
    return root() + "/" + user;
}

// Only WikiWords become file names: no slash, no dot, nothing to climb out with.
bool valid(const std::string &user, const std::string &page) {
    return is_wikiword(user.c_str()) && is_wikiword(page.c_str());
}

// A header value is one line: a line break in a title would end the header.
std::string one_line(const std::string &s) {
    std::string r = s;
    std::replace(r.begin(), r.end(), '\n', ' ');
    std::replace(r.begin(), r.end(), '\r', ' ');
    return r;
}

std::string serialize(const Draft &d) {
    std::string s;
    auto line = [&](const char *key, const std::string &value) {
        s += key;
        s += ": ";
        s += one_line(value);
        s += '\n';
    };
    line("page", d.page);
    line("when", std::to_string(static_cast<long long>(d.when)));
    line("created", d.created ? "yes" : "no");
    line("seqno", std::to_string(d.seqno));
    line("token", d.token);
    line("baserev", d.baserev);
    line("section", d.section);
    line("title", d.title);
    line("topic", d.topic);
    // The first blank line ends the header. The text comes last and unescaped, so it may hold
    // blank lines or lines that look like headers.
    s += '\n';
    s += d.text;
    return s;
}

// False when the blank line is missing, as in a file cut short, or when no page was named. d may
// be partly filled then.
bool parse(const std::string &data, Draft &d) {
    size_t pos = 0;
    for (;;) {
        size_t nl = data.find('\n', pos);
        if (nl == std::string::npos) return false;
        if (nl == pos) {
            d.text = data.substr(nl + 1);
            return !d.page.empty();
        }
        std::string line = data.substr(pos, nl - pos);
        pos = nl + 1;
        // Only the first ": " splits, so "title: Plan: B" gives the value "Plan: B". Unknown keys
        // are passed over.
        size_t colon = line.find(": ");
        std::string key = colon == std::string::npos ? line : line.substr(0, colon);
        std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 2);
        if (key == "page")
            d.page = value;
        else if (key == "when")
            d.when = static_cast<time_t>(std::atoll(value.c_str()));
        else if (key == "created")
            d.created = value == "yes";
        else if (key == "seqno")
            d.seqno = std::atoi(value.c_str());
        else if (key == "token")
            d.token = value;
        else if (key == "baserev")
            d.baserev = value;
        else if (key == "section")
            d.section = value;
        else if (key == "title")
            d.title = value;
        else if (key == "topic")
            d.topic = value;
    }
}

bool read_all(const std::string &path, std::string &data) {
    // O_NOFOLLOW makes the open fail when the draft's name is a symbolic link.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return false;
    tw_read_all(fd.get(), data);
    return true;
}

// A rename or unlink is sure to survive a crash only once its directory is synced. Failure is
// ignored here.
void sync_dir(const std::string &dir) {
    if (UniqueFd fd{open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}) fsync(fd.get());
}

// The names in dir, "." and ".." left out.
std::vector<std::string> names_in(const std::string &dir) {
    // The names are gathered before any is handled, so callers can delete files without disturbing
    // a running scan.
    std::vector<std::string> names;
    if (UniqueDir d{opendir(dir.c_str())}) {
        while (dirent *e = readdir(d.get())) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(std::move(n));
        }
    }
    return names;
}

// Keeps the user's drafts within DRAFTS_PER_USER, the oldest going first;
// keep is the one just written.
void bound_count(const std::string &dir, const std::string &keep) {
    // Nanoseconds: a burst of drafts lands within one second.
    std::vector<std::pair<std::pair<time_t, long>, std::string>> drafts;
    for (const std::string &n : names_in(dir)) {
        struct stat st {};
        // Names with a leading dot are temporaries, which neither count as drafts nor are removed
        // here.
        if (n[0] == '.' || lstat((dir + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        drafts.emplace_back(std::make_pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec), n);
    }
    if (drafts.size() <= DRAFTS_PER_USER) return;
    std::sort(drafts.begin(), drafts.end());
    // With 103 drafts and a limit of 100, the three oldest go.
    size_t extra = drafts.size() - DRAFTS_PER_USER;
    for (size_t i = 0; i < drafts.size() && extra > 0; i++) {
        // Passing over keep does not lower extra, so the next oldest goes in its place. This
        // matters when equal times or a clock set back sort the new draft among the oldest.
        if (drafts[i].second == keep) continue;
        unlink((dir + "/" + drafts[i].second).c_str());
        extra--;
    }
}

void remove_dir(const std::string &dir) {
    for (const std::string &n : names_in(dir))
        unlink((dir + "/" + n).c_str());
    // Fails and leaves the folder when something in it could not be unlinked, such as a subfolder.
    rmdir(dir.c_str());
}

} // namespace

bool draft_save(const std::string &user, Draft d) {
    if (!valid(user, d.page)) return false;
    d.when = time(nullptr);
    std::string dir = user_dir(user);
    // Private to the wiki's process: a draft is its user's alone.
    mkdir(root().c_str(), 0700);
    mkdir(dir.c_str(), 0700);
    // In the same folder as the draft, because rename does not work across file systems.
    std::string tmpl = dir + "/" + TEMP_PREFIX + "XXXXXX";
    UniqueFd fd(mkstemp(tmpl.data()));
    if (!fd) return false;
    bool ok = tw_write_all(fd.get(), serialize(d));
    // The contents must be on disk before the rename, or a crash could leave the draft's name on
    // an empty or partial file.
    if (ok && fsync(fd.get()) != 0) ok = false;
    if (!fd.close()) ok = false;
    std::string path = dir + "/" + d.page;
    if (ok && rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        unlink(tmpl.c_str());
        return false;
    }
    sync_dir(dir);
    bound_count(dir, d.page);
    return true;
}

std::optional<Draft> draft_load(const std::string &user, const std::string &page) {
    if (!valid(user, page)) return std::nullopt;
    std::string data;
    if (!read_all(user_dir(user) + "/" + page, data)) return std::nullopt;
    Draft d;
    // The page named inside must match the file's name, so a file that was renamed or copied by
    // hand is not taken for another page's draft.
    if (!parse(data, d) || d.page != page) return std::nullopt;
    return d;
}

bool draft_remove(const std::string &user, const std::string &page) {
    // draft_save refuses such names too, so there is no draft to remove.
    if (!valid(user, page)) return true;
    std::string path = user_dir(user) + "/" + page;
    if (unlink(path.c_str()) == 0) {
        sync_dir(user_dir(user));
        return true;
    }
    return errno == ENOENT;
}

void drafts_clean(time_t now) {
    std::string top = root();
    // Thirty days are 2,592,000 seconds; a file last written before that moment goes.
    const time_t oldest = now - static_cast<time_t>(DRAFT_MAX_DAYS) * 24 * 60 * 60;
    for (const std::string &user : names_in(top)) {
        std::string dir = top + "/" + user;
        // The page list must be loaded before this runs: a user whose page is not found there, or
        // is not of type PT_USER, loses the whole folder.
        const Page *home = is_wikiword(user.c_str()) ? pagelist_find_page(user.c_str()) : nullptr;
        if (!home || home->pagetype != PT_USER) {
            remove_dir(dir);
            continue;
        }
        for (const std::string &n : names_in(dir)) {
            std::string path = dir + "/" + n;
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0) continue;
            // The checks that need no reading come first. Temporaries go whatever their age, so no
            // save may be under way.
            bool gone = n.rfind(TEMP_PREFIX, 0) == 0 || !is_wikiword(n.c_str()) ||
                        !S_ISREG(st.st_mode) || st.st_mtime < oldest;
            if (!gone) {
                std::string data;
                Draft d;
                // The order matters: d holds usable values only after parse succeeded. A draft
                // marked created is kept without its page; other drafts go when the page is gone.
                gone = !read_all(path, data) || !parse(data, d) || d.page != n ||
                       (!d.created && !pagelist_find_page(n.c_str()));
            }
            if (gone) unlink(path.c_str());
        }
        rmdir(dir.c_str()); // only once it is empty
    }
}
