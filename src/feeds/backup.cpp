/*
 * Streams a directory tree into the answer as a tar archive, one member at a time. The entry point
 * sets the response headers, then walk goes down the tree from pagepath and sends for each member
 * an optional long-name record, a 512-byte header and, for a file, its data. Every part is filled
 * up to a whole block, because a reader finds the next header by counting blocks from the size
 * field. The size taken by lstat therefore governs both header and data. Two zero blocks close the
 * archive.
 */
#include "feeds/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/fd.h"
#include "feeds/tar.h"
#include "store/page_list.h"

namespace {

constexpr size_t BLOCK = 512;
const char zeros[BLOCK] = {};
// Files are read in pieces of this size, so a large attachment is never held whole.
constexpr size_t READ_PIECE = 65536;

void put_bytes(Answer &answer, const char *data, size_t len) {
    if (len > 0) answer_puts(answer, std::string_view(data, len));
}

std::string user_name(uid_t uid) {
    struct passwd *pw = getpwuid(uid);
    return pw ? pw->pw_name : "wiki";
}

std::string group_name(gid_t gid) {
    struct group *gr = getgrgid(gid);
    return gr ? gr->gr_name : "wiki";
}

// Copies without a closing zero byte, so the caller's buffer must already be zeroed. Longer text
// is cut.
void copy_field(char *field, size_t size, const std::string &text) {
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

// One ustar header block (POSIX magic, so readers take the fields as
// POSIX defines them).
void write_header(Answer &answer, const std::string &name, char type, const struct stat &st,
                  long long size) {
    char h[BLOCK] = {};
    // A name of exactly 100 bytes fills the field with no zero byte. A longer one is cut here, so
    // write_name must have sent the full name just before.
    copy_field(h, 100, name);
    tar_put_number(h + 100, 8, static_cast<long>(st.st_mode & 07777));
    tar_put_number(h + 108, 8, static_cast<long>(st.st_uid));
    tar_put_number(h + 116, 8, static_cast<long>(st.st_gid));
    // Eleven octal digits reach just below 8 GiB; from there tar_put_number stores the size in
    // binary.
    tar_put_number(h + 124, 12, static_cast<long>(size));
    tar_put_number(h + 136, 12, static_cast<long>(st.st_mtime));
    h[156] = type;
    std::memcpy(h + 257, "ustar", 6); // with its zero byte
    std::memcpy(h + 263, "00", 2);
    copy_field(h + 265, 31, user_name(st.st_uid));
    copy_field(h + 297, 31, group_name(st.st_gid));
    // The checksum is summed with its own field read as eight spaces, so this must follow all
    // other fields.
    std::memset(h + 148, ' ', 8);
    long sum = 0;
    for (unsigned char c : std::string_view(h, BLOCK))
        sum += c;
    // Six digits and a zero byte; the eighth byte stays a space. The largest possible sum, 512 *
    // 255 = 130560, fits in six octal digits.
    to_octal(h + 148, 7, sum);
    put_bytes(answer, h, BLOCK);
}

// A size of 1300 leaves 276 bytes in the last block, so 236 zeros follow; a multiple of 512 adds
// nothing.
void pad(Answer &answer, long long size) {
    size_t rest = static_cast<size_t>(size % static_cast<long long>(BLOCK));
    if (rest) put_bytes(answer, zeros, BLOCK - rest);
}

// A member name that does not fit the 100 bytes of the header goes first
// into a pax extended header ("<length> path=<name>\n").
void write_name(Answer &answer, const std::string &name, const struct stat &st) {
    if (name.size() <= 100) return;
    std::string record = " path=" + name + "\n";
    // The length counts its own digits, so it is raised until it agrees. A 101-byte name gives a
    // record of 108 bytes: the first try, 109, has three digits and becomes 111, which holds.
    size_t len = record.size() + 1;
    while (std::to_string(len).size() + record.size() != len)
        len = std::to_string(len).size() + record.size();
    std::string data = std::to_string(len) + record;
    struct stat pst = st;
    pst.st_mode = 0644;
    write_header(answer,
                 "PaxHeader/" + name.substr(name.size() - std::min<size_t>(name.size(), 80)), 'x',
                 pst, static_cast<long long>(data.size()));
    put_bytes(answer, data.data(), data.size());
    pad(answer, static_cast<long long>(data.size()));
}

// The member's data: exactly the size in its header, so a file that
// changes while it is read still leaves a readable archive.
void write_data(Answer &answer, int fd, long long size) {
    std::string buf(READ_PIECE, '\0');
    long long left = size;
    while (left > 0) {
        ssize_t n = read(
            fd, buf.data(),
            static_cast<size_t>(std::min<long long>(left, static_cast<long long>(buf.size()))));
        if (n <= 0) break;
        put_bytes(answer, buf.data(), static_cast<size_t>(n));
        left -= n;
    }
    // The file ended early or could not be read: zeros make up the promised size.
    while (left > 0) {
        size_t n = static_cast<size_t>(std::min<long long>(left, static_cast<long long>(BLOCK)));
        put_bytes(answer, zeros, n);
        left -= static_cast<long long>(n);
    }
    pad(answer, size);
}

bool left_out(const std::string &name, bool top) {
    if (name == "." || name == "..") return true;
    // The login secret and the wiki's own temporary files live at the top.
    if (top && name[0] == '.') return true;
    // Half-written files: the wiki's, and RCS's lock and work files.
    return name.rfind(".tw-tmp-", 0) == 0 || name[0] == ',';
}

// An empty prefix marks the top directory, where left_out is stricter. Symbolic links are neither
// followed nor stored, since lstat reports the link itself. A directory that cannot be opened
// yields no members below its header.
void walk(Answer &answer, const std::string &dir, const std::string &prefix) {
    std::vector<std::string> names;
    // The handle is closed before the recursion, so deep trees do not pile up open directories.
    if (UniqueDir d{opendir(dir.c_str())}) {
        while (dirent *e = readdir(d.get()))
            if (!left_out(e->d_name, prefix.empty())) names.push_back(e->d_name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        std::string path = dir + "/" + n;
        std::string member = prefix + n;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            write_name(answer, member + "/", st);
            write_header(answer, member + "/", '5', st, 0);
            walk(answer, path, member + "/");
        } else if (S_ISREG(st.st_mode)) {
            // Opened before any header goes out, so an unreadable file is skipped whole. The entry
            // may have changed since lstat: O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a pipe
            // from blocking the open.
            UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            if (!fd) continue;
            write_name(answer, member, st);
            write_header(answer, member, '0', st, static_cast<long long>(st.st_size));
            write_data(answer, fd.get(), static_cast<long long>(st.st_size));
        }
    }
}

} // namespace

// Replaces byte by byte, so "My Wiki" becomes "My_Wiki" and a multi-byte character becomes several
// underscores. The day is in local time.
std::string backup_filename(const char *wikiname, time_t when) {
    std::string name;
    for (const char *p = wikiname ? wikiname : ""; *p; ++p) {
        char c = *p;
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
        name += safe ? c : '_';
    }
    if (name.empty()) name = "wiki";
    char day[16];
    struct tm tm {};
    localtime_r(&when, &tm);
    strftime(day, sizeof day, "%y%m%d", &tm);
    return name + "-full-" + day + ".tar";
}

// The filename must not be null and goes between the quotes unescaped, as backup_filename builds
// it.
void backup_create_full(Answer &answer, const char *filename) {
    answer_set_utf8(answer, false);
    answer_set_contenttype(answer, "application/x-tar");
    std::string disposition =
        "Content-Disposition: attachment; filename=\"" + std::string(filename) + "\"";
    answer_add_header(answer, disposition.c_str());
    answer_add_header(answer, "Cache-Control: private, no-store");
    walk(answer, pagepath, "");
    put_bytes(answer, zeros, BLOCK);
    put_bytes(answer, zeros, BLOCK);
}
