// The tar backup, byte by byte and through GNU tar and bsdtar.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/store_hooks.h"
#include "app/tarnwell.h"
#include "base/var.h"
#include "feeds/tar.h"
#include "http/svr.h"
#include "store/page.h"
#include "store/page_list.h"
#include "support/capture.h"
#include "support/text.h"
#include "unit/real_reader.h"

namespace {

// Field of a header block as text up to its first zero byte.
std::string field(const std::string &block, size_t off, size_t len) {
    std::string f = block.substr(off, len);
    // A field filled to its last byte has no zero; find then gives npos and substr keeps the whole
    // slice.
    return f.substr(0, f.find('\0'));
}

// Recomputes the header checksum: the sum of all 512 bytes, with the eight checksum bytes at 148
// counted as blanks because the sum has to be known before it can be stored there. The stored
// value is octal digits ended by a zero byte, and the last byte of the field must be a blank.
bool verifies(const std::string &block) {
    unsigned sum = 0;
    for (size_t i = 0; i < 512; i++)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
    return std::stoul(field(block, 148, 8), nullptr, 8) == sum && block[155] == ' ';
}

// Gives each test its own directory and its own Wiki behind the global pointer. A test fills
// pages/ with page(), picks the user with as(), and gets the archive bytes from archive(). For the
// outside readers, save() puts those bytes into a file and extracted() reads back what they
// unpacked into out/.
class TarBackup : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/tw-tar-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::filesystem::create_directory(dir + "/pages");
        std::filesystem::create_directory(dir + "/out");
        savedWiki = wiki;
        w = std::make_unique<Wiki>();
        wiki = w.get();
        pagepath = dir + "/pages";
        pagetab = hash_new();
        // cap is null until this call; archive() and the tests that use cap directly depend on it.
        as(nullptr);
        wiki_set_page_hooks();
    }
    // The pages are released while wiki still points to this fixture's Wiki, and only then does
    // the old pointer come back. The Wiki itself lives in w until the fixture object is destroyed,
    // when the global pointer no longer refers to it.
    void TearDown() override {
        cap.reset();
        pagelist_exit();
        wiki = savedWiki;
        std::filesystem::remove_all(dir);
    }
    // A page with its text file (none when text is null).
    Page *page(const char *name, const char *text, const char *title = nullptr) {
        Page *p = pagelist_insert_page(name, 0);
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before anything reads it. An empty text still creates a file of size zero, unlike null.
        if (text) std::ofstream(pagepath + "/" + name + ".wik", std::ios::binary) << text;
        if (title) p->title = title;
        return p;
    }
    // Writes all size() bytes, zero bytes included, where the overload above would stop at the
    // first one.
    Page *page(const char *name, const std::string &text) {
        Page *p = pagelist_insert_page(name, 0);
        std::ofstream(pagepath + "/" + name + ".wik", std::ios::binary) << text;
        return p;
    }
    // A fresh request of the user (null: nobody logged in).
    void as(const char *user) {
        // The old Capture must be gone before the next one is built. Assigning alone would
        // construct the new one first and destroy the old one after it, and a Capture takes over
        // the global server.
        cap.reset();
        cap = std::make_unique<Capture>();
        // The type starts as text/html, so a test that finds application/tar in the head knows
        // that the handler set it.
        svr_set_response(server, "200 Output Follows\n");
        svr_set_contenttype(server, "text/html");
        if (user) var_set(server->variables, "tarnwell-user", user);
    }
    // The archive of the current request; the header block goes to head.
    std::string archive(std::string *head = nullptr) {
        tar_create_tarfile(cap->answer(), "pages-240101.tar");
        std::string all = cap->take();
        // The first empty line ends the head, whatever bytes the archive holds later. The head
        // keeps the line end of its last header (end + 2), so a search for a header with its line
        // end also matches the last one. Without an empty line the result is "", which the size
        // checks then reject.
        size_t end = all.find("\r\n\r\n");
        if (end == std::string::npos) return "";
        if (head) *head = all.substr(0, end + 2);
        return all.substr(end + 4);
    }
    std::string save(const std::string &bytes) {
        std::string path = dir + "/backup.tar";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string extracted(const std::string &name) { return file_text(dir + "/out/" + name); }

    std::string dir;
    std::unique_ptr<Wiki> w;
    Wiki *savedWiki = nullptr;
    std::unique_ptr<Capture> cap;
};

TEST_F(TarBackup, TwoPageExampleIsLaidOutBlockByBlock) {
    // One text needs padding and the other fills its block exactly. Alpha takes 512 + 600 + 424
    // zeros = 1536 bytes, beta 512 + 512 = 1024 with no padding block, and the end mark 1024,
    // together 3584.
    std::string alpha(600, 'a'), beta(512, 'b');
    alpha[599] = '\n';
    // Beta goes in first, so the order in the archive cannot come from the order of insertion.
    page("BetaSeite", beta);
    page("AlphaSeite", alpha);
    std::string head;
    std::string tar = archive(&head);
    ASSERT_EQ(tar.size(), 3584u);
    EXPECT_NE(head.find("Content-Type: application/tar\r\n"), std::string::npos);

    std::string h1 = tar.substr(0, 512), h2 = tar.substr(1536, 512);
    EXPECT_EQ(field(h1, 0, 100), "AlphaSeite.wik");
    EXPECT_EQ(field(h2, 0, 100), "BetaSeite.wik");
    EXPECT_EQ(tar.substr(512, 600), alpha);
    EXPECT_EQ(tar.substr(1112, 424), std::string(424, '\0'));
    EXPECT_EQ(tar.substr(2048, 512), beta);
    EXPECT_EQ(tar.substr(2560), std::string(1024, '\0'));

    // Mode, owner and time depend on the umask, the user and the clock, so the expected digits
    // come from the file itself. The whole st_mode is expected, file type bits included: a regular
    // file with 0644 gives 0100644.
    struct stat st {};
    ASSERT_EQ(stat((pagepath + "/AlphaSeite.wik").c_str(), &st), 0);
    char mode[16], mtime[16], uid[16];
    snprintf(mode, sizeof mode, "%07o", static_cast<unsigned>(st.st_mode));
    snprintf(uid, sizeof uid, "%07o", static_cast<unsigned>(st.st_uid));
    snprintf(mtime, sizeof mtime, "%011lo", static_cast<unsigned long>(st.st_mtime));
    EXPECT_EQ(std::string(h1.data() + 100, 8), std::string(mode) + '\0');
    EXPECT_EQ(std::string(h1.data() + 108, 8), std::string(uid) + '\0');
    // 600 is 1130 in octal (512 + 64 + 24), padded to eleven digits plus a zero byte; the 512
    // bytes of beta give 1000.
    EXPECT_EQ(std::string(h1.data() + 124, 12), std::string("00000001130") + '\0');
    EXPECT_EQ(std::string(h1.data() + 136, 12), std::string(mtime) + '\0');
    EXPECT_EQ(std::string(h2.data() + 124, 12), std::string("00000001000") + '\0');
    for (const std::string &h : {h1, h2}) {
        EXPECT_TRUE(verifies(h));
        EXPECT_EQ(h[156], '0');
        // The GNU form of the magic: two blanks and a zero byte where POSIX has a zero byte and
        // the version "00".
        EXPECT_EQ(std::string(h.data() + 257, 8), std::string("ustar  ") + '\0');
        EXPECT_EQ(field(h, 265, 32), "wiki");
        EXPECT_EQ(field(h, 297, 32), "wiki");
        EXPECT_EQ(h.substr(157, 100), std::string(100, '\0'));
        EXPECT_EQ(h.substr(329, 183), std::string(183, '\0'));
    }
}

TEST_F(TarBackup, RealReadersListAndExtractTheExample) {
    std::string alpha(600, 'a'), beta(512, 'b');
    // The new text has eleven characters like the ones it replaces, so the size stays at 600.
    alpha.replace(0, 11, "Erste Zeile");
    page("AlphaSeite", alpha);
    page("BetaSeite", beta);
    std::string path = save(archive());

    ReaderResult list = run_reader({"/usr/bin/tar", "-tvf", path});
    ASSERT_EQ(list.status, 0) << list.out << list.err;
    std::istringstream lines(list.out);
    std::string l1, l2;
    std::getline(lines, l1);
    std::getline(lines, l2);
    EXPECT_NE(l1.find("wiki/wiki"), std::string::npos) << l1;
    // The blanks around the number keep it from matching inside a longer one.
    EXPECT_NE(l1.find(" 600 "), std::string::npos) << l1;
    EXPECT_NE(l1.find("AlphaSeite.wik"), std::string::npos) << l1;
    EXPECT_NE(l2.find(" 512 "), std::string::npos) << l2;
    EXPECT_NE(l2.find("BetaSeite.wik"), std::string::npos) << l2;

    ReaderResult gx = run_reader({"/usr/bin/tar", "-xf", path, "-C", dir + "/out"});
    ASSERT_EQ(gx.status, 0) << gx.out << gx.err;
    EXPECT_EQ(extracted("AlphaSeite.wik"), alpha);
    EXPECT_EQ(extracted("BetaSeite.wik"), beta);

    // Start again with an empty directory; otherwise the files GNU tar left there would pass for
    // the work of bsdtar.
    std::filesystem::remove_all(dir + "/out");
    std::filesystem::create_directory(dir + "/out");
    ReaderResult bl = run_reader({"/usr/bin/bsdtar", "-tvf", path});
    ASSERT_EQ(bl.status, 0) << bl.out << bl.err;
    EXPECT_NE(bl.out.find("AlphaSeite.wik"), std::string::npos);
    EXPECT_NE(bl.out.find("BetaSeite.wik"), std::string::npos);
    ReaderResult bx = run_reader({"/usr/bin/bsdtar", "-xf", path, "-C", dir + "/out"});
    ASSERT_EQ(bx.status, 0) << bx.out << bx.err;
    EXPECT_EQ(extracted("AlphaSeite.wik"), alpha);
    EXPECT_EQ(extracted("BetaSeite.wik"), beta);
}

TEST_F(TarBackup, MembersComeInTitleOrderIgnoringCase) {
    // Titles give Zweite, Dritte, Erste. Insertion would give Erste, Zweite, Dritte and the page
    // names Dritte, Erste, Zweite, so only sorting by title passes.
    page("ErsteSeite", "1", "zebra");
    page("ZweiteSeite", "2", "Apfel");
    page("DritteSeite", "3", "birne");
    std::string tar = archive();
    ASSERT_EQ(tar.size(), 3u * 1024 + 1024);
    EXPECT_EQ(field(tar, 0, 100), "ZweiteSeite.wik");
    EXPECT_EQ(field(tar, 1024, 100), "DritteSeite.wik");
    EXPECT_EQ(field(tar, 2048, 100), "ErsteSeite.wik");
}

TEST_F(TarBackup, HiddenPageOnlyForOwnerAndGroup) {
    page("OffeneSeite", "offen");
    Page *secret = page("GeheimeSeite", "geheim");
    secret->flags |= PF_HIDDEN;
    secret->owner = "EvaMeier";
    Page *group = page("TeamGruppe", "KarlKunz");
    // page() writes the text to the file after inserting the page, so the member is entered in the
    // links by hand, with linkcnt matching their number.
    group->links = {"KarlKunz"};
    group->linkcnt = 1;
    secret->group = group;

    struct Case {
        const char *user;
        bool sees;
    } cases[] = {{nullptr, false}, {"OttoNormal", false}, {"EvaMeier", true}, {"KarlKunz", true}};
    for (const Case &c : cases) {
        as(c.user);
        std::string tar = archive();
        bool found = tar.find("GeheimeSeite.wik") != std::string::npos;
        EXPECT_EQ(found, c.sees) << (c.user ? c.user : "nobody");
        EXPECT_NE(tar.find("OffeneSeite.wik"), std::string::npos);
        // Each short text takes a header and one data block. The group page is visible to
        // everybody here, so there are two members without the hidden page (3072 bytes) and three
        // with it (4096).
        EXPECT_EQ(tar.size(), (c.sees ? 3u : 2u) * 1024 + 1024);
    }
}

TEST_F(TarBackup, PagesWithoutTextOrWithOverlongNamesAreLeftOut) {
    page("LeereSeite", "");
    page("OhneDatei", nullptr);
    // The name field has 100 bytes. 95 + 4 characters leave room for the closing zero; 96 + 4
    // would fill the field to its end, and such a page is dropped, not cut.
    std::string name95 = "AbC" + std::string(92, 'x'); // member name of 99 characters
    std::string name96 = "AbD" + std::string(93, 'x');
    page(name95.c_str(), "passt");
    page(name96.c_str(), "zu lang");
    std::string tar = archive();
    ASSERT_EQ(tar.size(), 1024u + 1024);
    EXPECT_EQ(field(tar, 0, 100), name95 + ".wik");
}

TEST_F(TarBackup, EmptyWikiIsTwoZeroBlocks) {
    std::string head;
    std::string tar = archive(&head);
    EXPECT_EQ(tar, std::string(1024, '\0'));
    EXPECT_NE(head.find("Content-Type: application/tar\r\n"), std::string::npos);
}

// The archive changes with every save; a conditional request must never
// make it a 304 or a torn archive.
TEST_F(TarBackup, ConditionalRequestStillGetsTheWholeArchive) {
    page("AlphaSeite", std::string(600, 'a'));
    // The date sent by the client equals the start time of the server, so by that comparison
    // nothing would be newer than the client's copy.
    cap->srv()->startTime = 1000000000;
    cap->srv()->request.ifModified = http_get_timestr(1000000000);
    std::string head;
    std::string tar = archive(&head);
    EXPECT_EQ(head.rfind("HTTP/1.0 200", 0), 0u) << head;
    EXPECT_EQ(tar.size(), 512u + 1024 + 1024);
}

TEST_F(TarBackup, BytesGoOutUnconvertedAndSizeMatchesData) {
    // Latin-1 stays one byte each; a zero byte in the file is kept too.
    std::string text = std::string("Gr\xfc\xdf") + '\0' + "e\n";
    // This picks the std::string overload, which keeps the zero byte. The text has seven bytes; as
    // UTF-8 the two umlaut letters would take two bytes each, and the size field would no longer
    // match the data.
    page("AlphaSeite", text);
    std::string tar = archive();
    ASSERT_EQ(tar.size(), 512u + 512 + 1024);
    EXPECT_EQ(std::string(tar.data() + 124, 12), std::string("00000000007") + '\0');
    EXPECT_EQ(tar.substr(512, 7), text);
    std::string path = save(tar);
    ReaderResult gx = run_reader({"/usr/bin/tar", "-xf", path, "-C", dir + "/out"});
    ASSERT_EQ(gx.status, 0) << gx.out << gx.err;
    EXPECT_EQ(extracted("AlphaSeite.wik"), text);
}

// The answer the handler gives is the one switched to raw bytes, whichever
// the global server is.
TEST_F(TarBackup, ArchiveGoesUnconvertedToTheRecordItIsGiven) {
    std::string text = "Gr\xfc\xdf\n";
    page("AlphaSeite", text);
    Capture other; // the global server from here on
    // archive() still passes the record of cap, so the bytes must arrive there and other must stay
    // empty.
    std::string tar = archive();
    ASSERT_GE(tar.size(), 512u + text.size());
    EXPECT_EQ(tar.substr(512, text.size()), text);
    EXPECT_EQ(other.take(), "");
}

// A field of len bytes holds len - 1 octal digits and a zero byte: 12 bytes reach 8^11 - 1 =
// 8589934591, 8 bytes reach 8^7 - 1 = 2097151. The value 130560 is 512 * 255, the largest sum a
// header block can have, and it fits into six digits.
TEST(TarNumbers, OctalFieldsAndTheirLimits) {
    struct Case {
        int len;
        long value;
        bool fits;
        const char *digits;
    } cases[] = {
        {12, 42, true, "00000000052"},
        {12, 1000000000, true, "07346545000"},
        {12, 8589934591L, true, "77777777777"},
        {12, 8589934592L, false, nullptr},
        {8, 0100644, true, "0100644"},
        {8, 2097151, true, "7777777"},
        {8, 2097152, false, nullptr},
        {7, 130560, true, "377000"},
        {8, -1, false, nullptr},
    };
    for (const Case &c : cases) {
        std::string f(static_cast<size_t>(c.len), 'x');
        EXPECT_EQ(to_octal(f.data(), c.len, c.value), c.fits) << c.value;
        // A refused value must leave the buffer untouched, so the x's it was filled with are still
        // there.
        if (c.fits)
            EXPECT_EQ(f, std::string(c.digits) + '\0') << c.value;
        else
            EXPECT_EQ(f, std::string(static_cast<size_t>(c.len), 'x')) << c.value;
    }
}

// Numbers that octal cannot hold are stored as big-endian binary with the top bit of the first
// byte set: 2097152 is 0x200000, which puts 0x20 into the third byte from the end. Negative ones
// are two's complement, so -2 ends in 0xfe after eleven 0xff. What fits stays octal, as 42 shows.
TEST(TarNumbers, BaseTwoFiftySixWhenOctalCannotHoldIt) {
    std::string f(8, 'x');
    tar_put_number(f.data(), 8, 2097152);
    EXPECT_EQ(f, std::string("\x80\0\0\0\0\x20\0\0", 8));
    std::string g(12, 'x');
    tar_put_number(g.data(), 12, -2);
    EXPECT_EQ(g, std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfe", 12));
    std::string h(12, 'x');
    tar_put_number(h.data(), 12, 42);
    EXPECT_EQ(h, std::string("00000000052") + '\0');
}

// A modification time past what eleven octal digits hold (after 2242).
TEST_F(TarBackup, FarFutureTimeIsReadByRealReaders) {
    page("AlphaSeite", "Text\n");
    // UTIME_OMIT leaves the access time alone. The new time is above 8589934591, so the field at
    // 136 has to switch to binary.
    struct timespec times[2] = {{0, UTIME_OMIT}, {10000000000L, 0}}; // November 2286
    ASSERT_EQ(utimensat(AT_FDCWD, (pagepath + "/AlphaSeite.wik").c_str(), times, 0), 0);
    std::string tar = archive();
    ASSERT_EQ(tar.size(), 1024u + 1024);
    EXPECT_EQ(static_cast<unsigned char>(tar[136]), 0x80);
    // The header now holds a byte of 0x80, which must be added as 128; summed as a signed char it
    // would count as -128.
    EXPECT_TRUE(verifies(tar.substr(0, 512)));
    std::string path = save(tar);
    // With --utc the day does not depend on the time zone of the machine. bsdtar prints local time
    // below, so only the year is checked there.
    ReaderResult g = run_reader({"/usr/bin/tar", "--utc", "-tvf", path});
    EXPECT_EQ(g.status, 0) << g.out << g.err;
    EXPECT_NE(g.out.find("2286-11-20"), std::string::npos) << g.out << g.err;
    ReaderResult b = run_reader({"/usr/bin/bsdtar", "-tvf", path});
    EXPECT_EQ(b.status, 0) << b.out << b.err;
    EXPECT_NE(b.out.find("2286"), std::string::npos) << b.out << b.err;
}

} // namespace
