// The last lines of the audit log, as the administration reads them: read
// backwards across blocks, whole lines only, oldest first.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/answer.h"
#include "users/audit.h"

namespace {

class AuditTail : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tw-audit-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/audit.log";
        ASSERT_TRUE(audit_open(path));
        a.answer.client_ip = "192.0.2.7";
    }
    void TearDown() override {
        audit_close();
        std::filesystem::remove_all(dir);
    }
    // Enough lines of some 80 bytes to fill several blocks of the reader.
    void fill(int n) {
        for (int i = 0; i < n; i++)
            audit_write_as(a.answer, "HansMeier", "rename", "ProjektSeite",
                           "Zeile" + std::to_string(i) + std::string(40, 'x'));
    }
    static std::string detail(const std::string &line) { return line.substr(line.rfind('\t') + 1); }

    std::string dir, path;
    StringAnswer a;
};

TEST_F(AuditTail, LastLinesAcrossBlocks) {
    fill(3000); // about 240 KB
    std::vector<std::string> last = audit_tail(5);
    ASSERT_EQ(last.size(), 5u);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(detail(last[i]), "Zeile" + std::to_string(2995 + i) + std::string(40, 'x'));
    // A line cut by a block's start is never handed out in part.
    std::vector<std::string> many = audit_tail(2500);
    ASSERT_EQ(many.size(), 2500u);
    EXPECT_TRUE(many.front().starts_with("20")) << many.front();
    EXPECT_EQ(detail(many.front()), "Zeile500" + std::string(40, 'x'));
    EXPECT_EQ(many.front().find("\tHansMeier\t192.0.2.7\trename\tProjektSeite\t"), 20u)
        << many.front();
}

TEST_F(AuditTail, FewerLinesThanAsked) {
    EXPECT_TRUE(audit_tail(10).empty()); // an empty log
    fill(3);
    std::vector<std::string> all = audit_tail(10);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(detail(all[0]), "Zeile0" + std::string(40, 'x'));
    EXPECT_TRUE(audit_tail(0).empty());
    // No log at all: nothing to read, nothing written.
    audit_close();
    EXPECT_TRUE(audit_tail(10).empty());
    fill(1);
    ASSERT_TRUE(audit_open(path));
    EXPECT_EQ(audit_tail(10).size(), 3u);
}

} // namespace
