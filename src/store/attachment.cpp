/*
 * Keeps the files attached to a page and tells what is known of them. Lookups go through describe,
 * which joins the file's size and first bytes with its meta file. Storing, removing and retiring
 * only add steps to a Journal; attach_store and attach_remove commit their own, while
 * attach_retire and attach_unretire leave that to the caller. Paths come in two forms: absolute
 * ones under pagepath for direct file calls, and ones relative to it for the Journal. The path
 * helpers check nothing, so the public functions check names before they build a path to a file.
 */
#include "store/attachment.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/charset.h"
#include "base/fd.h"
#include "base/misc.h"
#include "store/journal.h"
#include "store/page_list.h"

namespace {

// Plain ASCII ranges, so the locale has no say. attach_safe_name and attach_valid_name share this
// test, which keeps what one makes acceptable to the other.
bool is_safe_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Takes Latin-1 codes, so UTF-8 input has to be converted first. Null means there is no spelling
// and the caller puts "_" instead.
const char *spelt_out(unsigned char c) {
    switch (c) {
    case 0xE4:
        return "ae";
    case 0xF6:
        return "oe";
    case 0xFC:
        return "ue";
    case 0xC4:
        return "Ae";
    case 0xD6:
        return "Oe";
    case 0xDC:
        return "Ue";
    case 0xDF:
        return "ss";
    default:
        return nullptr;
    }
}

bool is_dir(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a symbolic link does not count as a file even when it points to one. *out is
// written only on success.
bool is_file(const std::string &path, struct stat *out = nullptr) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (out) *out = st;
    return true;
}

bool make_dir(const std::string &path) {
    // EEXIST is also what a plain file of that name gives, hence the second look. Only the last
    // level is made, so callers work from the top folder down.
    return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && is_dir(path));
}

std::string meta_path(const char *pagename, const char *name) {
    return attach_dir(pagename) + "/.meta/" + name;
}

std::string old_dir(const char *pagename, const char *name) {
    return attach_dir(pagename) + "/.old/" + name;
}

// Fields the meta file lacks keep the value the caller gave them; a missing file changes nothing.
void read_meta(const std::string &path, Attachment &a) {
    UniqueFile fp(fopen(path.c_str(), "r"));
    if (!fp) return;
    char line[512];
    while (fgets(line, sizeof line, fp.get())) {
        line[strcspn(line, "\r\n")] = '\0';
        if (strncmp(line, "user: ", 6) == 0 && is_wikiword(line + 6))
            a.user = line + 6;
        else if (strncmp(line, "time: ", 6) == 0)
            a.time = static_cast<time_t>(atoll(line + 6));
    }
}

// The numbers of the older versions kept of name, highest first is not
// needed: only how many there are and the next free number.
int highest_version(const char *pagename, const char *name) {
    int high = 0;
    UniqueDir d(opendir(old_dir(pagename, name).c_str()));
    if (!d) return 0;
    while (dirent *e = readdir(d.get())) {
        const char *n = e->d_name;
        // Digits only: this passes over ".", ".." and the "<n>.meta" files. With 1, 3 and 3.meta
        // in the folder the result is 3, so the next version is 4, though version_count gives 2.
        // Taking the highest and not the count keeps a gap from leading to a number in use.
        if (!*n || strspn(n, "0123456789") != strlen(n)) continue;
        high = std::max(high, atoi(n));
    }
    return high;
}

int version_count(const char *pagename, const char *name) {
    int count = 0;
    UniqueDir d(opendir(old_dir(pagename, name).c_str()));
    if (!d) return 0;
    while (dirent *e = readdir(d.get())) {
        const char *n = e->d_name;
        if (*n && strspn(n, "0123456789") == strlen(n)) count++;
    }
    return count;
}

// Fills a from the file at path and its meta file. When there is no regular file it returns false
// before touching a.
bool describe(const std::string &path, const std::string &metapath, const char *name,
              Attachment &a) {
    struct stat st {};
    if (!is_file(path, &st)) return false;
    a = Attachment{};
    a.name = name;
    a.size = static_cast<long long>(st.st_size);
    // The file's own time is only the fallback, so it has to be set before read_meta, which
    // overwrites it when the meta file has a time.
    a.time = st.st_mtime;
    read_meta(metapath, a);
    char head[16] = {};
    size_t got = 0;
    // Sixteen bytes are enough: the longest look attach_content_type takes ends at byte 12. An
    // empty or unreadable file leaves got at 0 and gets the general type.
    if (UniqueFile fp(fopen(path.c_str(), "rb")); fp) got = fread(head, 1, sizeof head, fp.get());
    a.type = attach_content_type(std::string_view(head, got), &a.image);
    return true;
}

// The page's folder and the paths of one attachment's files, relative to
// the page directory (as a journal takes them).
std::string rel_dir(const char *pagename) {
    return std::string(ATTACH_DIR) + "/" + pagename;
}

// Steps of j that move the current file of name (and its meta) to the next
// older version. False (no step) when the folders for it could not be made;
// *kept tells whether there is a current file to keep.
bool keep_as_version(Journal &j, const char *pagename, const char *name, bool *kept) {
    *kept = false;
    // Nothing to keep is no failure: the result is true with *kept false and no step added.
    if (!is_file(attach_path(pagename, name))) return true;
    std::string dir = old_dir(pagename, name);
    if (!make_dir(attach_dir(pagename) + "/.old") || !make_dir(dir)) return false;
    std::string rel = rel_dir(pagename);
    // The number is fixed now, while the move happens only at commit. With versions 1 and 2 kept,
    // "a.png" goes to ".old/a.png/3" and its meta to ".old/a.png/3.meta".
    std::string to =
        rel + "/.old/" + name + "/" + std::to_string(highest_version(pagename, name) + 1);
    j.move(rel + "/" + name, to);
    // The meta file is optional, and a move whose source is missing would make the whole commit
    // fail.
    if (is_file(meta_path(pagename, name))) j.move(rel + "/.meta/" + name, to + ".meta");
    *kept = true;
    return true;
}

// A file left by an upload or replace a crash cut short.
bool is_temp(const char *name) {
    return fnmatch(".tw-tmp-??????", name, 0) == 0;
}

void remove_temps(const std::string &dir) {
    UniqueDir d(opendir(dir.c_str()));
    if (!d) return;
    while (dirent *e = readdir(d.get()))
        if (is_temp(e->d_name)) unlink((dir + "/" + e->d_name).c_str());
}

} // namespace

// Refuses bad bytes, converts to Latin-1, maps each character, then trims the front and the
// length. name is filled only when the result is ATTACH_NAME_OK and is empty otherwise.
int attach_safe_name(std::string_view sent, std::string &name) {
    name.clear();
    for (char ch : sent) {
        unsigned char c = static_cast<unsigned char>(ch);
        // This can run on the raw UTF-8, since every byte of a multi-byte character is 0x80 or
        // above and cannot look like a slash or a control byte.
        if (c < 0x20 || c == 0x7F) return ATTACH_NAME_BAD;
        if (c == '/' || c == '\\') return ATTACH_NAME_BAD;
    }
    std::string latin(sent);
    request_to_iso(latin);
    std::string out;
    for (char ch : latin) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (is_safe_char(c)) {
            out += ch;
        } else if (const char *s = spelt_out(c)) {
            // A run of replaced characters gives a single "_", so "a  b" becomes "a_b".
            // Underscores that were sent are all kept.
            out += s;
        } else if (out.empty() || out.back() != '_') {
            out += '_';
        }
    }
    // A name made only of dots, underscores and dashes counts as empty. Past this check some other
    // character exists, so the search for a non-dot below finds one.
    size_t start = out.find_first_not_of("._-");
    if (start == std::string::npos) return ATTACH_NAME_EMPTY;
    // Leading dots would hide the file, and a name of dots is none at all.
    size_t lead = out.find_first_not_of('.');
    out.erase(0, lead);
    if (out.size() > ATTACH_NAME_MAX) {
        // Cut the stem, keep a short ending such as ".jpeg".
        size_t dot = out.rfind('.');
        // An ending counts up to 10 characters with its dot. A name of 120 characters ending in
        // ".jpeg" keeps its first 95 and the 5 of the ending, 100 in all; a longer ending is cut
        // like the rest.
        std::string ext =
            (dot != std::string::npos && out.size() - dot <= 10) ? out.substr(dot) : "";
        out = out.substr(0, ATTACH_NAME_MAX - ext.size()) + ext;
    }
    name = std::move(out);
    return ATTACH_NAME_OK;
}

// Refusing a leading dot keeps "..", ".meta", ".old" and the temporaries out of reach as
// attachment names.
bool attach_valid_name(const char *name) {
    if (!name || !*name || name[0] == '.' || strlen(name) > ATTACH_NAME_MAX) return false;
    for (const char *p = name; *p; ++p)
        if (!is_safe_char(static_cast<unsigned char>(*p))) return false;
    return true;
}

const char *attach_content_type(std::string_view head, bool *image) {
    // substr shortens itself at the end of head, so a file shorter than the magic just compares
    // unequal.
    auto starts = [&](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
    const char *type = nullptr;
    if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8)))
        type = "image/png";
    else if (starts("\xFF\xD8\xFF"))
        type = "image/jpeg";
    else if (starts("GIF87a") || starts("GIF89a"))
        type = "image/gif";
    else if (head.size() >= 12 && starts("RIFF") && head.substr(8, 4) == "WEBP")
        type = "image/webp";
    // Set before the PDF test, so a PDF gets its own type but is not shown inline.
    if (image) *image = type != nullptr;
    if (type) return type;
    if (starts("%PDF-")) return "application/pdf";
    return "application/octet-stream";
}

std::string attach_dir(const char *pagename) {
    return pagepath + "/" + ATTACH_DIR + "/" + (pagename ? pagename : "");
}

std::string attach_path(const char *pagename, const char *name, int version) {
    if (version > 0) return old_dir(pagename, name) + "/" + std::to_string(version);
    return attach_dir(pagename) + "/" + name;
}

std::vector<Attachment> attach_list(const Page *page) {
    std::vector<Attachment> list;
    if (!page) return list;
    const char *pagename = page->name.c_str();
    UniqueDir d(opendir(attach_dir(pagename).c_str()));
    if (!d) return list;
    while (dirent *e = readdir(d.get())) {
        // Drops ".", "..", ".meta", ".old" and temporaries by their leading dot; describe then
        // drops what is no regular file.
        if (!attach_valid_name(e->d_name)) continue;
        Attachment a;
        if (!describe(attach_path(pagename, e->d_name), meta_path(pagename, e->d_name), e->d_name,
                      a))
            continue;
        a.versions = version_count(pagename, e->d_name);
        list.push_back(std::move(a));
    }
    d.reset();
    // readdir gives no useful order. This one goes by bytes, so "Z.png" comes before "a.png".
    std::sort(list.begin(), list.end(),
              [](const Attachment &x, const Attachment &y) { return x.name < y.name; });
    return list;
}

bool attach_find(const Page *page, const char *name, Attachment &found, int version) {
    if (!page || !attach_valid_name(name) || version < 0) return false;
    const char *pagename = page->name.c_str();
    std::string path = attach_path(pagename, name, version);
    // An older version's meta lies beside it, as in ".old/a.png/2.meta", while the current one's
    // is in ".meta/a.png".
    std::string meta = version > 0 ? path + ".meta" : meta_path(pagename, name);
    if (!describe(path, meta, name, found)) return false;
    found.versions = version_count(pagename, name);
    return true;
}

bool attach_store(const Page *page, const std::string &name, std::string_view data,
                  const char *user, bool *replaced) {
    bool dummy;
    if (!replaced) replaced = &dummy;
    *replaced = false;
    if (!page || !attach_valid_name(name.c_str())) return false;
    const char *pagename = page->name.c_str();
    std::string dir = attach_dir(pagename), rel = rel_dir(pagename);
    if (!make_dir(pagepath + "/" + ATTACH_DIR) || !make_dir(dir) || !make_dir(dir + "/.meta"))
        return false;
    // The old file becomes a version and the new one with its meta takes its
    // place in one recorded operation: a crash never leaves the name without
    // a current file.
    Journal j;
    // Written before any step is added; the folders above must exist for it. On each early return
    // below the Journal's destructor removes the temporaries.
    std::string tmp = j.temp(rel, data);
    if (tmp.empty()) return false;
    bool kept = false;
    // These moves must come before the replace, as commit takes steps in order; the other way
    // round the new file would be moved to the old versions.
    if (!keep_as_version(j, pagename, name.c_str(), &kept)) return false;
    j.replace(tmp, rel + "/" + name);
    // Who and when.
    std::string meta = "user: " + std::string(user && is_wikiword(user) ? user : "") +
                       "\ntime: " + std::to_string(static_cast<long long>(::time(nullptr))) + "\n";
    std::string mtmp = j.temp(rel + "/.meta", meta);
    if (mtmp.empty()) return false;
    j.replace(mtmp, rel + "/.meta/" + name);
    // *replaced is set only after the commit, so a failed store does not report a kept version.
    if (!j.commit()) return false;
    *replaced = kept;
    return true;
}

bool attach_remove(const Page *page, const char *name) {
    if (!page || !attach_valid_name(name)) return false;
    bool kept = false;
    Journal j;
    // Removing is the first half of a store: the file becomes a version and nothing takes its
    // place. Without a current file kept stays false and nothing is committed.
    return keep_as_version(j, page->name.c_str(), name, &kept) && kept && j.commit();
}

// Has to run after journal_recover: an unfinished replace still needs its temporary, and
// finish_step takes a missing one to mean the step was done.
void attach_remove_leftovers(const char *pagedir) {
    if (!pagedir || !*pagedir) return;
    std::string top = std::string(pagedir) + "/" + ATTACH_DIR;
    UniqueDir d(opendir(top.c_str()));
    if (!d) return;
    // Every page's folder, those moved aside by a deletion too.
    while (dirent *e = readdir(d.get())) {
        if (e->d_name[0] == '.') continue;
        std::string dir = top + "/" + e->d_name;
        remove_temps(dir);
        remove_temps(dir + "/.meta");
    }
}

void attach_retire(Journal &j, const char *pagename, const std::string &suffix) {
    if (!pagename || !is_wikiword(pagename) || !is_dir(attach_dir(pagename))) return;
    j.move(rel_dir(pagename), rel_dir(pagename) + suffix);
}

bool attach_unretire(Journal &j, const char *pagename, const std::string &suffix) {
    // The suffix becomes part of a path, so it must have the form attach_retire is given and hold
    // no slash.
    if (!pagename || !is_wikiword(pagename) || suffix.rfind(".deleted-", 0) != 0 ||
        suffix.find('/') != std::string::npos)
        return false;
    std::string dir = attach_dir(pagename);
    // A journal move does not overwrite, so a folder already in place would make the caller's
    // whole commit fail.
    if (!is_dir(dir + suffix) || is_dir(dir)) return false;
    j.move(rel_dir(pagename) + suffix, rel_dir(pagename));
    return true;
}
