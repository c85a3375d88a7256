// One child program with real programs: its status, its output, and that
// every way out reaps it without waiting on a pipe nobody reads.
#include "history/child.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

std::string read_all(FILE *f) {
    std::string s;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}

// No child of this process is left to reap.
bool no_children() {
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(Child, StatusAndOutputOfAProgram) {
    struct Case {
        std::vector<std::string> args;
        bool started;
        int status;
    } cases[] = {
        {{"true"}, true, 0},
        {{"false"}, true, 1},
        {{"sh", "-c", "exit 3"}, true, 3},
        {{"sh", "-c", "kill -9 $$"}, true, -1}, // did not exit normally
        {{"tarnwell-no-such-program"}, false, 127},
        {{"/"}, false, 127}, // not executable
    };
    for (const Case &c : cases) {
        Child child(c.args, false);
        EXPECT_EQ(child.started(), c.started) << c.args[0];
        EXPECT_EQ(child.out(), nullptr);
        EXPECT_EQ(child.wait(), c.status) << c.args[0];
        EXPECT_EQ(child.wait(), c.status) << "a second wait keeps the status";
    }
    {
        // Arguments reach the program as they are, one each, no shell.
        Child echo({"printf", "%s|", "a b", "$HOME", "; ls"}, true);
        ASSERT_TRUE(echo.started());
        ASSERT_NE(echo.out(), nullptr);
        EXPECT_EQ(echo.out(), echo.out());
        EXPECT_EQ(read_all(echo.out()), "a b|$HOME|; ls|");
        EXPECT_EQ(echo.wait(), 0);
    }
    EXPECT_TRUE(no_children());
}

TEST(Child, EndingEarlyNeitherHangsNorLeavesAZombie) {
    {
        // Far more output than a pipe holds, none of it read: the wait
        // closes the pipe first, so the writer ends instead of blocking.
        Child yes({"yes"}, true);
        ASSERT_TRUE(yes.started());
        ASSERT_GE(yes.out_fd(), 0);
        EXPECT_EQ(yes.wait(), -1);
        EXPECT_EQ(yes.out_fd(), -1);
    }
    {
        Child sleeper({"sleep", "600"}, false);
        ASSERT_TRUE(sleeper.started());
        sleeper.kill_now();
        EXPECT_EQ(sleeper.wait(), -1);
    }
    {
        // Left to the destructor, with output unread.
        Child yes({"yes"}, true);
        ASSERT_TRUE(yes.started());
    }
    EXPECT_TRUE(no_children());
}

} // namespace
