// Start-up of the real binary: loading the page directory, the
// administrator's home page, the cookie secret, the RCS probe, and the
// failure for a page directory that cannot be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/wiki_fixture.h"

namespace {

// Sets up pages and configuration under the fixture's root, runs the binary once, and judges it by
// exit status, stderr and the files it leaves. The failing start goes through run_binary, which
// returns both status and message. The good one goes through start and stop, and the page
// directory is read after the stop.
class StoreStartup : public WikiFixture {};

TEST_F(StoreStartup, UnreadablePageDirectoryFailsTheStart) {
    // The name of 200 characters is legal but was never created; the message must repeat the whole
    // long path uncut.
    std::string missing = root + "/" + std::string(200, 'p') + "/fehlt";
    config["Files"]["pagedir"] = missing;
    std::string err;
    EXPECT_EQ(run_binary({wikiname}, &err), 1);
    EXPECT_NE(err.find("Can not open pages directory " + missing + " !\n"), std::string::npos)
        << err;
}

TEST_F(StoreStartup, LoadsPagesAndMakesTheAdministrator) {
    // Must precede start(): the WikiAdmin.met read below then has to come from the binary.
    seed_wikiadmin = false;
    write_page("StartPage", "Willkommen", "title: Start\nowner: HansMeier\n");
    write_page("notes", "klein");
    write_file(pagedir + "/Orphan.met", "title: Waise\n");
    ASSERT_TRUE(start()) << stderr_text();
    stop();
    std::string meta = read_file(pagedir + "/WikiAdmin.met");
    EXPECT_EQ(meta.rfind("title: Wiki Admin\npagetype: homepage\nowner: WikiAdmin\npassword: ", 0),
              0u)
        << meta;
    EXPECT_NE(meta.find("\nprivate: yes\nhidden: no\ntime: "), std::string::npos);
    EXPECT_EQ(read_file(pagedir + "/StartPage.wik"), "Willkommen"); // untouched
    EXPECT_FALSE(std::filesystem::exists(pagedir + "/notes.met"));
    EXPECT_FALSE(std::filesystem::exists(pagedir + "/Orphan.wik"));

    struct stat st {};
    ASSERT_EQ(stat((pagedir + "/.tarnwell-secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 65);
    // Either outcome passes, depending on the host; with RCS the archive may lie beside the page
    // or in RCS/.
    if (stderr_text().find("Info:  RCS is available and will be used.\n") != std::string::npos)
        EXPECT_TRUE(std::filesystem::exists(pagedir + "/WikiAdmin.wik,v") ||
                    std::filesystem::exists(pagedir + "/RCS/WikiAdmin.wik,v"));
    else
        EXPECT_NE(stderr_text().find("Info:  RCS not found, no version management.\n"),
                  std::string::npos)
            << stderr_text();
}

} // namespace
