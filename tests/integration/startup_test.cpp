// Start-up, configuration errors, the daemon hand-shake, signals and logs,
// through the real binary.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "base/fd.h"
#include "support/wiki_fixture.h"

namespace {

using Startup = WikiFixture;

// Another program listening on every address at port.
UniqueFd listen_on(int port) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (!fd || bind(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(fd.get(), 1) != 0)
        return UniqueFd();
    return fd;
}

// Waits until pid no longer runs (or ms pass).
bool gone(int pid, int ms) {
    for (int i = 0; i < ms / 10; i++) {
        if (kill(pid, 0) != 0) return true;
        sleep_ms(10);
    }
    return kill(pid, 0) != 0;
}

TEST_F(Startup, UsageErrorsExitOneWithoutBecomingADaemon) {
    const std::vector<std::vector<std::string>> cases = {{}, {"testwiki", "second"}};
    for (const auto &args : cases) {
        std::string err;
        EXPECT_EQ(run_binary(args, &err), 1) << args.size() << " arguments";
        EXPECT_EQ(err, "usage: tarnwell <wikiname> \n");
        EXPECT_EQ(daemon_pid(), -1);
    }
}

TEST_F(Startup, MissingConfigurationIsReportedAndFails) {
    std::string err;
    EXPECT_EQ(run_binary({"nosuchwiki"}, &err), 1);
    EXPECT_EQ(err, "Error: Can not read config file for wiki of name nosuchwiki!\n");
    EXPECT_EQ(daemon_pid(), -1);
}

TEST_F(Startup, EveryRequiredKeyMissingEndsStartupBeforeListening) {
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"General", "description"}, {"General", "hostname"}, {"General", "port"},
        {"Files", "filedir"},       {"Files", "imagedir"},   {"Files", "pagedir"},
        {"Files", "accesslog"},     {"Files", "errorlog"}};
    const auto full = config;
    for (size_t i = 0; i < keys.size(); i++) {
        const auto &[section, key] = keys[i];
        config = full;
        config[section].erase(key);
        std::string err;
        EXPECT_EQ(run_binary({wikiname}, &err), 1) << key;
        // The keys before the missing one were reported as found.
        for (size_t j = 0; j < i; j++)
            EXPECT_NE(err.find("Info:  In [" + keys[j].first + "] " + keys[j].second + " is "),
                      std::string::npos)
                << err;
        EXPECT_NE(err.find("Error: In [" + section + "] " + key + " is not specified!\n" +
                           "Info:  Exiting.\n"),
                  std::string::npos)
            << err;
        EXPECT_FALSE(port_listening());
        EXPECT_EQ(daemon_pid(), -1);
    }
}

// Tests run beside each other: a port taken between its pick and the wiki's
// bind must not fail the test that picked it.
TEST_F(Startup, FixtureMovesToAnotherPortWhenItsPickIsTaken) {
    UniqueFd fd = listen_on(port);
    ASSERT_TRUE(fd);
    int taken = port;
    ASSERT_TRUE(start()) << stderr_text();
    EXPECT_NE(port, taken);
    EXPECT_EQ(config["General"]["port"], std::to_string(port));
    EXPECT_NE(get("/StartPage").status, 0); // answered on the new port
}

TEST_F(Startup, PortInUseFailsWithTheSystemReason) {
    UniqueFd fd = listen_on(port);
    ASSERT_TRUE(fd);
    env["LC_ALL"] = "C"; // the reason comes in the locale's language
    std::string err;
    EXPECT_EQ(run_binary({wikiname}, &err), 1);
    EXPECT_NE(err.find("Info:  In [General] port is " + std::to_string(port) + "!\n"),
              std::string::npos);
    EXPECT_NE(err.find("Can't create server: Address already in use\n"), std::string::npos) << err;
    EXPECT_EQ(daemon_pid(), -1);
}

TEST_F(Startup, DaemonStartReturnsZeroOnlyOnceServing) {
    write_file(filedir + "/hello.txt", "hello");
    std::string err;
    ASSERT_EQ(run_binary({wikiname}, &err), 0) << err;
    int pid = daemon_pid();
    ASSERT_GT(pid, 0);
    // Listening and loaded when the command returned: no waiting needed.
    HttpResponse r = get("/Files/hello.txt");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");
    // The configuration lines reached the terminal; the start message the log.
    EXPECT_NE(err.find("Info:  In [Files] errorlog is " + errorlog + "!\n"), std::string::npos);
    EXPECT_EQ(err.find("TarnWell started"), std::string::npos);
    EXPECT_NE(error_log().find("Info:  TarnWell started with configuration 'testwiki'.\n"),
              std::string::npos);
    kill(pid, SIGTERM);
    EXPECT_TRUE(gone(pid, 5000));
}

TEST_F(Startup, ClosedStandardDescriptorsAndStrayOnesLeaveTheSocketAlone) {
    write_file(filedir + "/hello.txt", "hello");
    for (const std::vector<int> &closed : {std::vector<int>{1}, std::vector<int>{0, 1, 2}}) {
        // A pipe of the starting process: the daemon must not keep it open.
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        closed_fds = closed;
        inherited_fds = {p[1]};
        EXPECT_EQ(run_binary({wikiname}), 0) << closed.size();
        close(p[1]);
        int pid = daemon_pid();
        ASSERT_GT(pid, 0);
        HttpResponse r = get("/Files/hello.txt");
        EXPECT_EQ(r.body, "hello") << closed.size() << " closed";
        // End of file once our write end is closed, unless the daemon holds one.
        pollfd pf{p[0], POLLIN, 0};
        EXPECT_EQ(poll(&pf, 1, 2000), 1) << "the daemon holds the pipe";
        close(p[0]);
        kill(pid, SIGTERM);
        EXPECT_TRUE(gone(pid, 5000));
    }
}

// A service manager reads the foreground process's standard error: it stays
// there after start-up and after a log reopening, and is never the error log.
TEST_F(Startup, ForegroundKeepsStandardErrorOnTheStarter) {
    ASSERT_TRUE(start()) << stderr_text();
    EXPECT_NE(stderr_text().find("Info:  In [General] description is Testwiki!\n"),
              std::string::npos);
    EXPECT_NE(stderr_text().find("Info:  TarnWell started with configuration 'testwiki'.\n"),
              std::string::npos);
    EXPECT_EQ(error_log().find("TarnWell started"), std::string::npos);
    auto fd_target = [&](int fd) {
        std::error_code ec;
        return std::filesystem::read_symlink(
                   "/proc/" + std::to_string(pid()) + "/fd/" + std::to_string(fd), ec)
            .string();
    };
    std::string err = fd_target(2), out = fd_target(1);
    EXPECT_EQ(err, root + "/stderr.txt");
    EXPECT_EQ(out, root + "/stdout.txt");
    signal(SIGHUP);
    EXPECT_EQ(get("/Files/fehlt.css").status, 404); // served after the reopening
    EXPECT_EQ(fd_target(2), err);
    EXPECT_EQ(fd_target(1), out);
    EXPECT_NE(error_log().find("File does not exist: /Files/fehlt.css"), std::string::npos);
}

TEST_F(Startup, UnwritableErrorLogKeepsServingWithErrorsOnStandardError) {
    std::string bad = root + "/missing-dir/error.log";
    config["Files"]["errorlog"] = bad;
    ASSERT_TRUE(start()) << stderr_text();
    EXPECT_NE(stderr_text().find("Error: Can not write Errorlog at " + bad + "!\n"),
              std::string::npos);
    EXPECT_EQ(get("/Files/missing.css").status, 404);
    std::string err = stderr_text();
    EXPECT_NE(err.find("Info:  TarnWell started with configuration 'testwiki'.\n"),
              std::string::npos);
    EXPECT_NE(err.find("[error] [client 127.0.0.1] File does not exist: /Files/missing.css\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(running());
}

TEST_F(Startup, UnwritableAccessLogKeepsServing) {
    std::string bad = root + "/missing-dir/access.log";
    config["Files"]["accesslog"] = bad;
    write_file(filedir + "/a.css", "x");
    ASSERT_TRUE(start());
    EXPECT_NE(stderr_text().find("Error: Can not write Accesslog at " + bad + "!\n"),
              std::string::npos);
    EXPECT_EQ(get("/Files/a.css").status, 200);
    EXPECT_TRUE(running());
}

TEST_F(Startup, AWaitWithoutClientsPassesSilently) {
    write_file(filedir + "/a.css", "x");
    const int scale = 5;
    scale_time_limits(scale);
    ASSERT_TRUE(start());
    std::string err = error_log(), out = stdout_text();
    sleep_ms(15000 / scale + 1000); // one whole wait for a connection and a bit
    EXPECT_TRUE(running());
    EXPECT_EQ(error_log(), err);
    EXPECT_EQ(stdout_text(), out);
    EXPECT_EQ(access_log(), "");
    EXPECT_EQ(get("/Files/a.css").status, 200);
}

TEST_F(Startup, TermAndIntEndTheProcessInOrder) {
    for (int sig : {SIGTERM, SIGINT}) {
        ASSERT_TRUE(start());
        signal(sig);
        // Well before the 15 seconds of the wait for a connection are over
        // (a sanitizer build's exit on a busy machine takes a few).
        EXPECT_TRUE(eventually([&] { return !running(); }, 12000)) << strsignal(sig);
        stop();
        EXPECT_EQ(exit_status(), 0) << strsignal(sig);
    }
}

TEST_F(Startup, TermAmidLogReopeningStopsAtOnce) {
    // Each SIGHUP reopens the logs just before the wait for a connection; a
    // SIGTERM landing then must still end the wait, not sleep through it.
    for (int round = 0; round < 5; round++) {
        ASSERT_TRUE(start());
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < end)
            signal(SIGHUP);
        signal(SIGTERM);
        EXPECT_TRUE(eventually([&] { return !running(); }, 12000)) << "round " << round;
        stop();
        EXPECT_EQ(exit_status(), 0);
    }
}

TEST_F(Startup, TermDuringARequestAnswersItFirst) {
    write_file(filedir + "/a.css", "body{}");
    ASSERT_TRUE(start());
    int fd = connect_client();
    ASSERT_GE(fd, 0);
    std::string part = "GET /Files/a.css HTTP/1.0\r\n";
    ASSERT_EQ(write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
    sleep_ms(200); // the request is in hand
    signal(SIGTERM);
    sleep_ms(200);
    ASSERT_EQ(write(fd, "\r\n", 2), 2);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    close(fd);
    EXPECT_EQ(got.rfind("HTTP/1.0 200 ", 0), 0u) << got;
    EXPECT_EQ(got.substr(got.size() - 6), "body{}");
    stop();
    EXPECT_EQ(exit_status(), 0);
    EXPECT_NE(access_log().find("GET \"/Files/a.css\" 200 6\n"), std::string::npos);
}

TEST_F(Startup, HangupReopensBothLogs) {
    write_file(filedir + "/a.css", "x");
    ASSERT_TRUE(start());
    EXPECT_EQ(get("/Files/a.css").status, 200);
    ASSERT_EQ(rename(accesslog.c_str(), (accesslog + ".1").c_str()), 0);
    ASSERT_EQ(rename(errorlog.c_str(), (errorlog + ".1").c_str()), 0);
    signal(SIGHUP);
    // Reopening makes both files anew.
    ASSERT_TRUE(eventually(
        [&] { return std::filesystem::exists(accesslog) && std::filesystem::exists(errorlog); }));
    EXPECT_EQ(get("/Files/gone.css").status, 404);
    EXPECT_TRUE(running());
    std::string acc = access_log(), err = error_log();
    EXPECT_NE(acc.find("GET \"/Files/gone.css\" 404"), std::string::npos) << acc;
    EXPECT_EQ(acc.find("a.css"), std::string::npos);
    EXPECT_NE(err.find("File does not exist: /Files/gone.css"), std::string::npos) << err;
    std::string old = read_file(accesslog + ".1");
    EXPECT_NE(old.find("GET \"/Files/a.css\" 200 1\n"), std::string::npos);
    EXPECT_EQ(old.find("gone.css"), std::string::npos);
    stop();
    EXPECT_EQ(exit_status(), 0);
}

} // namespace
