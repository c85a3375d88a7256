// The audit log through the real binary and the real RCS programs: one line
// per event with who, from where, what and which page; outside text escaped
// so that no request forges a line; reopened after a rotation; a write that
// fails is reported, never fatal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace fs = std::filesystem;

namespace {

class Audit : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        if (program_path("rlog").empty() || program_path("ci").empty())
            GTEST_SKIP() << "RCS programs are not installed (scripts/bootstrap installs them)";
        auditlog = root + "/audit.log"; // beside the error log, when no key names it
        write_user("HansMeier", "Ich bin Hans.", hash_of("hanspw"));
        write_user("EvaKlein", "Ich bin Eva.", hash_of("evapw"));
        write_page("TeamGruppe", "HansMeier EvaKlein",
                   "title: Team Gruppe\npagetype: grouppage\nowner: HansMeier\n");
    }

    // The lines of the log, each split at its tabs.
    std::vector<std::vector<std::string>> lines() const {
        std::vector<std::vector<std::string>> out;
        std::istringstream in(read_file(auditlog));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::istringstream f(line);
            for (std::string field; std::getline(f, field, '\t');)
                fields.push_back(field);
            out.push_back(fields);
        }
        return out;
    }

    // The fields after the time of every line; the time and the address
    // are checked for each.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const auto &f : lines()) {
            EXPECT_EQ(f.size(), 6u);
            if (f.size() != 6) continue;
            EXPECT_TRUE(
                std::regex_match(f[0], std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")))
                << f[0];
            EXPECT_EQ(f[2], "127.0.0.1");
            out.push_back(f[1] + " " + f[3] + " " + f[4] + " " + f[5]);
        }
        return out;
    }

    std::string auditlog;
};

const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "rest";

TEST_F(Audit, EachEventWritesItsLine) {
    ASSERT_TRUE(start()) << stderr_text();
    std::string hans, eva, admin;
    struct Case {
        const char *what;
        std::function<void()> act;
        std::vector<std::string> want; // user action page detail
    } cases[] = {
        {"failed login", [&] { login("HansMeier", "falsch"); }, {"HansMeier login-failed - -"}},
        {"login", [&] { hans = login("HansMeier", "hanspw"); }, {"HansMeier login - -"}},
        {"admin login", [&] { admin = login("WikiAdmin", "geheim"); }, {"WikiAdmin login - -"}},
        {"member login", [&] { eva = login("EvaKlein", "evapw"); }, {"EvaKlein login - -"}},
        {"a new page is no rights change",
         [&] {
             save(hans, {{"page", "ProjektSeite"}, {"text", "eins\n"}});
         },
         {}},
        {"rights of a save",
         [&] {
             save(hans, {{"page", "ProjektSeite"},
                         {"text", "zwei\n"},
                         {"seqno", "99"},
                         {"private", "yes"},
                         {"hidden", "yes"},
                         {"group", "TeamGruppe"}});
         },
         {"HansMeier private-change ProjektSeite no -> yes",
          "HansMeier hidden-change ProjektSeite no -> yes",
          "HansMeier group-change ProjektSeite - -> TeamGruppe"}},
        {"refused save",
         [&] {
             save(admin, {{"page", "ProjektSeite"}, {"text", "drei\n"}, {"seqno", "99"}});
         },
         {}}, // administrators get no extra rights on a page
        {"owner of a private page",
         [&] {
             save(eva, {{"page", "ProjektSeite"},
                        {"text", "drei\n"},
                        {"seqno", "99"},
                        {"private", "yes"},
                        {"hidden", "yes"},
                        {"group", "TeamGruppe"}});
         },
         {"EvaKlein owner-change ProjektSeite HansMeier -> EvaKlein"}},
        {"owner of an open page is only its last author",
         [&] {
             save(hans, {{"page", "OffeneSeite"}, {"text", "eins\n"}});
             save(eva, {{"page", "OffeneSeite"}, {"text", "zwei\n"}, {"seqno", "99"}});
         },
         {}},
        {"revision restore",
         [&] { post("/RestoreRevision/ProjektSeite", "rev=1.1&seqno=99", hans); },
         {"HansMeier revision-restore ProjektSeite 1.1"}},
        {"upload",
         [&] { upload_file("ProjektSeite", "bild.png", png, hans); },
         {"HansMeier attach-upload ProjektSeite bild.png"}},
        {"replace",
         [&] { upload_file("ProjektSeite", "bild.png", png + "2", hans); },
         {"HansMeier attach-replace ProjektSeite bild.png"}},
        {"remove attachment",
         [&] { post("/DeleteAttachment/ProjektSeite", "name=bild.png", hans); },
         {"HansMeier attach-remove ProjektSeite bild.png"}},
        {"rename",
         [&] { post("/Rename/ProjektSeite", "newname=NeueSeite", hans); },
         {"HansMeier rename ProjektSeite NeueSeite"}},
        {"delete",
         [&] {
             save(hans, {{"page", "NeueSeite"}});
         },
         {"HansMeier delete NeueSeite -"}},
        {"restore",
         [&] { post("/Restore/NeueSeite", "", hans); },
         {"HansMeier restore NeueSeite -"}},
        {"page archive",
         [&] { get("/Backup/pages-1.tar", hans); },
         {"HansMeier backup-pages - pages-1"}},
        {"full backup",
         [&] { get("/FullBackup/x.tar", admin); },
         {"WikiAdmin backup-full - testwiki-full-\\d{6}\\.tar"}},
        {"refused full backup", [&] { get("/FullBackup/x.tar", hans); }, {}},
        {"own password",
         [&] {
             hans = save(hans, {{"page", "HansMeier"},
                                {"text", "Ich bin Hans."},
                                {"seqno", "99"},
                                {"pagetype", "Homepage"},
                                {"oldpassword", "hanspw"},
                                {"password", "Neues-Kennwort-42"},
                                {"password2", "Neues-Kennwort-42"}})
                        .cookie_header();
         },
         {"HansMeier password-change HansMeier -"}},
        // A home page made in the editor gets no password: no account yet.
        {"new home page",
         [&] {
             save(admin, {{"page", "ErnaSchulz"}, {"text", "Erna"}, {"pagetype", "Homepage"}});
         },
         {}},
        {"reset",
         [&] { post("/Password/Result", "pwreset=hans+meier", admin); },
         {"WikiAdmin password-reset HansMeier -", "WikiAdmin invitation HansMeier -"}},
        {"logoff", [&] { logoff(admin); }, {"WikiAdmin logoff - -"}},
    };
    size_t seen = 0;
    for (const Case &c : cases) {
        c.act();
        std::vector<std::string> now = events();
        ASSERT_GE(now.size(), seen) << c.what;
        std::vector<std::string> added(now.begin() + static_cast<std::ptrdiff_t>(seen), now.end());
        seen = now.size();
        ASSERT_EQ(added.size(), c.want.size()) << c.what << ": " << testing::PrintToString(added);
        for (size_t i = 0; i < added.size(); i++)
            EXPECT_TRUE(std::regex_match(added[i], std::regex(c.want[i])))
                << c.what << ": " << added[i];
    }
}

// A typed user name and a new page name reach the log as the request sent
// them; each line keeps its six fields.
TEST_F(Audit, OutsideTextIsEscaped) {
    ASSERT_TRUE(start()) << stderr_text();
    // The login form's white space goes with the name's normalisation; every
    // other control character, the escape and the quotes reach the log.
    std::string forged = "Eva\x1b[2J\x7f\\\"\x01\x09Z\n2027-01-01T00:00:00Z\tWikiAdmin";
    login(forged, "falsch");
    std::string hans = login("HansMeier", "hanspw");
    save(hans, {{"page", "ProjektSeite"}, {"text", "eins\n"}});
    post("/Rename/ProjektSeite", "newname=" + url_encode("Gr\xC3\xBCneSeite"), hans);

    auto all = lines();
    ASSERT_EQ(all.size(), 3u) << read_file(auditlog);
    for (const auto &f : all)
        EXPECT_EQ(f.size(), 6u) << testing::PrintToString(f);
    EXPECT_EQ(all[0][1], "Eva\\x1b[2J\\x7f\\\\\\\"\\x01Z2027-01-01T00:00:00ZWikiAdmin");
    EXPECT_EQ(all[0][3], "login-failed");
    EXPECT_EQ(all[2][3], "rename");
    EXPECT_EQ(all[2][5], "Gr\\xfcneSeite"); // Latin-1 inside, as the access log shows it
}

// A rotation moves the log away; SIGHUP makes a new one, and the old keeps
// what came before. The key in [Files] names the file.
TEST_F(Audit, ReopensAfterTheFileWasMovedAway) {
    auditlog = root + "/logs/wiki-audit.log";
    fs::create_directories(root + "/logs");
    config["Files"]["auditlog"] = auditlog;
    ASSERT_TRUE(start()) << stderr_text();
    login("HansMeier", "hanspw");
    ASSERT_EQ(std::rename(auditlog.c_str(), (auditlog + ".1").c_str()), 0);
    login("HansMeier", "falsch"); // still to the moved file
    signal(SIGHUP);
    ASSERT_TRUE(eventually([&] { return fs::exists(auditlog); }));
    std::string cookies = login("HansMeier", "hanspw");
    logoff(cookies);

    std::string old = read_file(auditlog + ".1");
    EXPECT_EQ(count_of(old, "\n"), 2u) << old;
    EXPECT_TRUE(has(old, "\tlogin\t") && has(old, "\tlogin-failed\t")) << old;
    std::vector<std::string> now = events();
    EXPECT_EQ(now, (std::vector<std::string>{"HansMeier login - -", "HansMeier logoff - -"}));
    EXPECT_FALSE(fs::exists(root + "/audit.log"));
    EXPECT_EQ(fs::status(auditlog).permissions() & fs::perms::others_read, fs::perms::none);
}

// The personal feed token opens the feed to whoever holds it: requests that
// carry it, also to audited addresses, leave no trace of it in the log.
TEST_F(Audit, FeedTokenNeverAppears) {
    ASSERT_TRUE(start()) << stderr_text();
    std::string admin = login("WikiAdmin", "geheim");
    std::string address = feed_address("WikiAdmin", admin);
    ASSERT_FALSE(address.empty());
    std::string token = address.substr(address.find("token=") + 6);
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(get(address).status, 200);
    get("/Backup/pages.tar?token=" + token, admin);
    get("/FullBackup/x.tar?token=" + token, admin);
    save(admin, {{"page", "ProjektSeite"}, {"text", "eins\n"}});
    post("/Rename/ProjektSeite?token=" + token, "newname=NeueSeite", admin);
    post("/Settings/WikiAdmin", "renewfeed=1", admin);
    logoff(admin, "/Wiki/StartPage?token=" + token);

    std::string log = read_file(auditlog);
    EXPECT_EQ(count_of(log, "\n"), 5u) << log;
    EXPECT_FALSE(has(log, token)) << log;
}

// A log that cannot be written (a full disk) costs no request; the error
// log hears of it once for the whole burst.
TEST_F(Audit, WriteFailureIsReportedOnceAndNeverStopsTheRequest) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    config["Files"]["auditlog"] = "/dev/full";
    ASSERT_TRUE(start()) << stderr_text();
    std::string hans = login("HansMeier", "hanspw");
    ASSERT_TRUE(has(hans, "tarnwell-auth=")) << hans;
    EXPECT_EQ(save(hans, {{"page", "ProjektSeite"}, {"text", "eins\n"}}).status, 200);
    EXPECT_EQ(post("/Rename/ProjektSeite", "newname=NeueSeite", hans).status, 200);
    EXPECT_TRUE(fs::exists(pagedir + "/NeueSeite.wik"));
    EXPECT_EQ(count_of(error_log(), "Audit log /dev/full not written"), 1u) << error_log();
}

} // namespace
