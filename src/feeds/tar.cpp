// The tar backup: one ustar header per member, the page text, zero padding
// to the block size, and two zero blocks at the end. Nothing is kept in
// memory beyond one header and one page text.
#include "feeds/tar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/charset.h"
#include "base/fd.h"
#include "store/attachment.h"
#include "store/page.h"
#include "store/page_list.h"

namespace {

constexpr size_t TAR_BLOCK = 512;
constexpr size_t TAR_NAME_LEN = 100;

struct TarHeader {
    char name[100];
    char mode[8];
    char uid[8];
    char gid[8];
    char size[12];
    char mtime[12];
    char chksum[8];
    char typeflag;
    char linkname[100];
    char magic[6];
    char version[2];
    char uname[32];
    char gname[32];
    char devmajor[8];
    char devminor[8];
    char prefix[155];
    char unused[12];
};
static_assert(sizeof(TarHeader) == TAR_BLOCK, "a tar header is one block");

const char zero_block[TAR_BLOCK] = {};

// Raw bytes, never converted. Not sent as a file download: that would answer
// a conditional request with 304, and the archive changes with every save.
void put_bytes(Answer &answer, const char *data, size_t len) {
    if (len > 0) answer_puts(answer, std::string_view(data, len));
}

void put_checksum(TarHeader &h) {
    std::memset(h.chksum, ' ', sizeof h.chksum);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&h);
    long sum = 0;
    for (size_t i = 0; i < TAR_BLOCK; i++)
        sum += bytes[i];
    to_octal(h.chksum, 7, sum);
}

// The name field holds the page file's own bytes (Windows-1252), which a
// reader would show garbled; a name beyond ASCII is also given as UTF-8 in
// a pax extended header, which tar readers prefer and convert to their
// locale when they extract.
void tar_write_utf8_name(Answer &answer, const std::string &member, time_t mtime) {
    bool ascii = true;
    for (unsigned char c : member)
        if (c >= 0x80) ascii = false;
    if (ascii) return;
    std::string value = "path=" + charset_to_utf8(member) + "\n";
    // The record's length counts its own digits.
    size_t len = value.size() + 2;
    while (std::to_string(len).size() + 1 + value.size() != len)
        len++;
    std::string record = std::to_string(len) + " " + value;

    TarHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.name, "././@PaxHeader", 14);
    tar_put_number(h.mode, sizeof h.mode, 0644);
    tar_put_number(h.uid, sizeof h.uid, 0);
    tar_put_number(h.gid, sizeof h.gid, 0);
    tar_put_number(h.size, sizeof h.size, static_cast<long>(record.size()));
    tar_put_number(h.mtime, sizeof h.mtime, static_cast<long>(mtime));
    h.typeflag = 'x';
    std::memcpy(h.magic, "ustar", 6); // POSIX magic "ustar\0", version "00"
    std::memcpy(h.version, "00", 2);
    put_checksum(h);
    put_bytes(answer, reinterpret_cast<const char *>(&h), TAR_BLOCK);
    put_bytes(answer, record.data(), record.size());
    if (size_t rest = record.size() % TAR_BLOCK) put_bytes(answer, zero_block, TAR_BLOCK - rest);
}

void tar_write_header(Answer &answer, Page *page, const std::string &member, size_t datalen) {
    TarHeader h;
    std::memset(&h, 0, sizeof h);

    struct stat st {};
    std::string fn;
    if (!page_get_textfilename(page, fn) || stat(fn.c_str(), &st) != 0) {
        // Text in memory without a file: describe it as a fresh regular file.
        st.st_mode = S_IFREG | 0644;
        st.st_uid = getuid();
        st.st_gid = getgid();
        st.st_mtime = page_get_time(page);
    }

    std::memcpy(h.name, member.data(), member.size());
    tar_put_number(h.mode, sizeof h.mode, static_cast<long>(st.st_mode));
    tar_put_number(h.uid, sizeof h.uid, static_cast<long>(st.st_uid));
    tar_put_number(h.gid, sizeof h.gid, static_cast<long>(st.st_gid));
    // The data actually sent, so header and data always agree.
    tar_put_number(h.size, sizeof h.size, static_cast<long>(datalen));
    tar_put_number(h.mtime, sizeof h.mtime, static_cast<long>(st.st_mtime));
    // The older GNU magic: "ustar" and a space, then a space and a zero byte.
    std::memcpy(h.magic, "ustar ", 6);
    std::memcpy(h.version, " ", 2);
    std::memcpy(h.uname, "wiki", 4);
    std::memcpy(h.gname, "wiki", 4);
    h.typeflag = '0';
    put_checksum(h);

    tar_write_utf8_name(answer, member, st.st_mtime);
    put_bytes(answer, reinterpret_cast<const char *>(&h), TAR_BLOCK);
}

// A member from a file on disk (an attachment), streamed in pieces.
void tar_write_disk_file(Answer &answer, const std::string &member, const std::string &path) {
    if (member.size() >= TAR_NAME_LEN) return;
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    TarHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.name, member.data(), member.size());
    tar_put_number(h.mode, sizeof h.mode, static_cast<long>(st.st_mode));
    tar_put_number(h.uid, sizeof h.uid, static_cast<long>(st.st_uid));
    tar_put_number(h.gid, sizeof h.gid, static_cast<long>(st.st_gid));
    tar_put_number(h.size, sizeof h.size, static_cast<long>(st.st_size));
    tar_put_number(h.mtime, sizeof h.mtime, static_cast<long>(st.st_mtime));
    std::memcpy(h.magic, "ustar ", 6);
    std::memcpy(h.version, " ", 2);
    std::memcpy(h.uname, "wiki", 4);
    std::memcpy(h.gname, "wiki", 4);
    h.typeflag = '0';
    std::memset(h.chksum, ' ', sizeof h.chksum);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&h);
    long sum = 0;
    for (size_t i = 0; i < TAR_BLOCK; i++)
        sum += bytes[i];
    to_octal(h.chksum, 7, sum);
    put_bytes(answer, reinterpret_cast<const char *>(&h), TAR_BLOCK);
    // Exactly the size in the header, whatever happens to the file meanwhile.
    std::vector<char> buf(65536);
    long long left = static_cast<long long>(st.st_size);
    while (left > 0) {
        ssize_t n =
            read(fd.get(), buf.data(), static_cast<size_t>(std::min<long long>(left, 65536)));
        if (n <= 0) break;
        put_bytes(answer, buf.data(), static_cast<size_t>(n));
        left -= n;
    }
    for (; left > 0; left -= std::min<long long>(left, TAR_BLOCK))
        put_bytes(answer, zero_block, static_cast<size_t>(std::min<long long>(left, TAR_BLOCK)));
    size_t rest = static_cast<size_t>(st.st_size % static_cast<off_t>(TAR_BLOCK));
    if (rest) put_bytes(answer, zero_block, TAR_BLOCK - rest);
}

void tar_write_file(Answer &answer, Page *page) {
    if (!page_is_seen(page)) return;
    bool loaded = false;
    page_load_text(page, &loaded);
    if (page->text && !page->text->empty()) {
        std::string member = std::string(page_get_name(page)) + ".wik";
        if (member.size() < TAR_NAME_LEN) {
            // The whole text, zero bytes included: the member is the file.
            const std::string &text = *page->text;
            tar_write_header(answer, page, member, text.size());
            put_bytes(answer, text.data(), text.size());
            size_t rest = text.size() % TAR_BLOCK;
            if (rest) put_bytes(answer, zero_block, TAR_BLOCK - rest);
        }
    }
    page_unload_text(page, loaded);
    // The page's attachments (their current versions) go with it.
    for (const Attachment &a : attach_list(page))
        tar_write_disk_file(answer, std::string(ATTACH_DIR) + "/" + page->name + "/" + a.name,
                            attach_path(page->name.c_str(), a.name.c_str()));
}

} // namespace

bool to_octal(char *cp, int len, long value) {
    if (!cp || len < 2 || value < 0) return false;
    int digits = len - 1;
    // Largest value of `digits` octal digits; 21 digits cover any long.
    if (digits < 21 && static_cast<unsigned long>(value) >> (3 * digits)) return false;
    std::vector<char> buf(static_cast<size_t>(len) + 1);
    std::snprintf(buf.data(), buf.size(), "%0*lo", digits, static_cast<unsigned long>(value));
    std::memcpy(cp, buf.data(), static_cast<size_t>(len)); // digits and the zero byte
    return true;
}

void tar_put_number(char *cp, int len, long value) {
    if (!cp || len < 2 || to_octal(cp, len, value)) return;
    long v = value; // shifts keep the sign, giving two's complement bytes
    for (int i = len - 1; i > 0; i--) {
        cp[i] = static_cast<char>(v & 0xff);
        v >>= 8;
    }
    cp[0] = static_cast<char>(value < 0 ? 0xff : 0x80);
}

void tar_create_tarfile(Answer &answer, const char * /*filename*/) {
    std::vector<Page *> list = pagelist_alpha_sorted();
    answer_set_utf8(answer, false);
    // Set before anything goes out, so an archive without members is a tar too.
    answer_set_contenttype(answer, "application/tar");
    for (Page *page : list)
        tar_write_file(answer, page);
    put_bytes(answer, zero_block, TAR_BLOCK);
    put_bytes(answer, zero_block, TAR_BLOCK);
}
