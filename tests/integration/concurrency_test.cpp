// Many clients at once through the real binary: slow senders, clients that
// do not read, a slow reader of the backup, the limits of each connection,
// descriptors running out, a stop in a busy moment and IPv6 clients.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace {

namespace fs = std::filesystem;

// True while the server has neither answered nor closed the connection.
bool still_waiting(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

std::string body_of(const std::string &raw) {
    size_t p = raw.find("\r\n\r\n");
    size_t q = raw.find("\n\n");
    if (p != std::string::npos && (q == std::string::npos || p < q)) return raw.substr(p + 4);
    return q == std::string::npos ? std::string() : raw.substr(q + 2);
}

class Concurrency : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        write_file(filedir + "/a.css", "body{}");
        write_user("HansMeier", "Ich bin Hans.", hash_of("geheim"));
    }
    std::string get_raw(const std::string &path, const std::string &cookies = "") {
        std::string raw = "GET " + path + " HTTP/1.0\r\n";
        if (!cookies.empty()) raw += "Cookie: " + cookies + "\r\n";
        return raw + "\r\n";
    }
};

TEST_F(Concurrency, SlowSendersAndANonReaderHoldNoOtherClient) {
    std::string big(16 << 20, 'x');
    write_file(filedir + "/big.bin", big);
    scale_time_limits(2); // a busy sanitizer build still needs some seconds
    ASSERT_TRUE(start());
    std::string hans = login("HansMeier", "geheim");
    ASSERT_FALSE(hans.empty());

    std::vector<int> slow;
    for (int i = 0; i < 100; i++) {
        int fd = connect_client();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, "GET /Fil"));
        slow.push_back(fd);
    }
    int lazy = connect_client(4096);
    ASSERT_GE(lazy, 0);
    ASSERT_TRUE(send_all(lazy, "GET /Files/big.bin HTTP/1.0\r\n\r\n"));
    sleep_ms(300);

    for (int round = 0; round < 3; round++) {
        HttpResponse file = get("/Files/a.css");
        EXPECT_EQ(file.status, 200);
        EXPECT_EQ(file.body, "body{}");
        HttpResponse page = get("/Wiki/HansMeier", hans);
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(has(page.body, "Ich bin Hans.")) << page.raw.substr(0, 300);
        // One more byte each: they are trickling, not gone.
        for (int fd : slow)
            ASSERT_TRUE(send_all(fd, round == 0 ? "e" : round == 1 ? "s" : "/"));
    }
    // Nobody waited for them: all are still connected and unanswered.
    for (int fd : slow)
        EXPECT_TRUE(still_waiting(fd));

    // Then each is dropped after its time, without an answer.
    for (int fd : slow) {
        int err;
        EXPECT_EQ(read_to_end(fd, &err), "");
        close(fd);
    }
    // The client that took nothing of its answer for the write time-out is
    // reset: what it then reads is cut, and it learns that it is.
    // Waits for the reset without reading: reading would be progress.
    pollfd p{lazy, 0, 0};
    EXPECT_EQ(poll(&p, 1, 15000), 1);
    int err;
    std::string got = read_to_end(lazy, &err, 20000);
    close(lazy);
    EXPECT_LT(got.size(), big.size());
    EXPECT_EQ(err, ECONNRESET) << got.size();
    EXPECT_FALSE(has(access_log(), "\"/Files/\""));
    // Its log line, written when it was given up, counts what it took.
    std::string log = access_log();
    const std::string line = "GET \"/Files/big.bin\" 200 ";
    size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_LT(std::atol(log.c_str() + at + line.size()), static_cast<long>(big.size())) << log;
}

TEST_F(Concurrency, SlowReaderGetsTheWholeBackupWhileOthersAreServed) {
    std::string text;
    for (int i = 0; i < 640; i++)
        text += "Zeile " + std::to_string(i) + " mit etwas Text darin, damit es sich lohnt.\n";
    const int pages = 300;
    for (int i = 0; i < pages; i++)
        write_page("SeiteNummer" + std::to_string(i), text,
                   "title: Seite " + std::to_string(i) + "\nowner: HansMeier\n");
    fs::create_directories(root + "/spool");
    env["TMPDIR"] = root + "/spool";
    ASSERT_TRUE(start());
    std::string hans = login("HansMeier", "geheim");
    ASSERT_FALSE(hans.empty());

    int fd = connect_client(8192);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, get_raw("/Backup/pages.tar", hans)));
    // The archive waits in an unlinked file, not in the server's memory.
    EXPECT_TRUE(eventually([&] {
        for (const std::string &f : open_files(pid()))
            if (f.rfind(root + "/spool/", 0) == 0 && has(f, "(deleted)")) return true;
        return false;
    }));

    std::string got;
    std::vector<char> buf(16384);
    for (int i = 0; i < 20; i++) {
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        ASSERT_GT(n, 0);
        got.append(buf.data(), static_cast<size_t>(n));
        // Others are answered meanwhile.
        if (i % 5 == 0) {
            EXPECT_EQ(get("/Files/a.css").body, "body{}");
        }
        sleep_ms(20);
    }
    int err;
    got += read_to_end(fd, &err, 30000, 32768, 5);
    close(fd);
    EXPECT_EQ(err, 0);

    std::string tar = body_of(got);
    std::string path = root + "/backup.tar";
    std::ofstream(path, std::ios::binary) << tar;
    std::string cmd = "tar -tf " + path + " > " + root + "/list.txt 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0) << read_file(root + "/list.txt");
    std::string list = read_file(root + "/list.txt");
    for (int i = 0; i < pages; i++)
        EXPECT_TRUE(has(list, "SeiteNummer" + std::to_string(i) + ".wik\n")) << i;
    // Once sent, the file is gone with the connection.
    std::vector<std::string> files;
    EXPECT_TRUE(eventually([&] {
        files = open_files(pid());
        return std::none_of(files.begin(), files.end(), [&](const std::string &f) {
            return f.rfind(root + "/spool/", 0) == 0;
        });
    })) << ::testing::PrintToString(files);
}

TEST_F(Concurrency, RequestLimitsHoldForEachConnection) {
    scale_time_limits(2); // a busy sanitizer build still needs some seconds
    ASSERT_TRUE(start());
    int stalled = connect_client();
    ASSERT_GE(stalled, 0);
    ASSERT_TRUE(send_all(stalled, "POST /Files/a.css HTTP/1.0\r\nContent-Length: 10\r\n\r\nab"));

    HttpResponse body = post("/Files/a.css", std::string(1024000, 'x'));
    EXPECT_EQ(body.statusLine, "HTTP/1.0 413 Request Entity Too Large");
    std::string huge = "GET /Files/a.css HTTP/1.0\r\n";
    for (int i = 0; i < 3; i++)
        huge += "X-Fill: " + std::string(1000000, 'y') + "\r\n";
    HttpResponse head = request(huge + "\r\n");
    EXPECT_EQ(head.statusLine, "HTTP/1.0 413 Request Entity Too Large");

    // A request that arrives byte by byte is read as one.
    int fd = connect_client();
    ASSERT_GE(fd, 0);
    std::string form = "username=HansMeier&password=geheim";
    std::string raw = "POST /Wiki/HansMeier HTTP/1.0\r\nContent-Type: "
                      "application/x-www-form-urlencoded\r\nContent-Length: " +
                      std::to_string(form.size()) + "\r\n\r\n" + form;
    for (char c : raw) {
        ASSERT_TRUE(send_all(fd, std::string(1, c)));
        if (c == '\n') sleep_ms(5);
    }
    int err;
    std::string answer = read_to_end(fd, &err);
    close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.0 303 ", 0), 0u) << answer.substr(0, 200);
    EXPECT_TRUE(has(answer, "\r\nLocation: /Wiki/HansMeier\r\n"));
    EXPECT_TRUE(has(answer, "tarnwell-auth="));

    // A body cut short by the end of the input is served with what came.
    fd = connect_client();
    ASSERT_TRUE(send_all(fd, "POST /Files/a.css HTTP/1.0\r\nContent-Length: 100\r\n\r\nx=1"));
    shutdown(fd, SHUT_WR);
    answer = read_to_end(fd, &err);
    close(fd);
    EXPECT_EQ(body_of(answer), "body{}");

    // All the while the stalled client was waiting, and then it is dropped.
    EXPECT_TRUE(still_waiting(stalled));
    EXPECT_EQ(read_to_end(stalled, &err), "");
    close(stalled);
}

TEST_F(Concurrency, RunningOutOfDescriptorsNeitherSpinsNorCrashes) {
    nofile = 32;
    scale_time_limits(5);
    ASSERT_TRUE(start());
    std::vector<int> idle;
    for (int i = 0; i < 120; i++) {
        int fd = connect_client();
        if (fd >= 0) idle.push_back(fd);
    }
    // Measured once the clients beyond the caps are refused or wait: the
    // cap leaves descriptors for every connection it takes, so accepting
    // never fails for want of one.
    EXPECT_TRUE(eventually([&] { return has(error_log(), "beyond"); })) << error_log();
    EXPECT_FALSE(has(error_log(), "Too many open files")) << error_log();
    long before = cpu_ticks(pid());
    sleep_ms(2000);
    long used = cpu_ticks(pid()) - before;
    // A loop that retried the accept at once would use all of the two seconds.
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 2) << used;
    EXPECT_TRUE(running());
    for (int fd : idle)
        close(fd);
    // The closed clients still hold the address's share until the loop has
    // read their end (those in the listening queue first have to be taken),
    // so a client right after them may be refused: the server serves again
    // once they are gone.
    HttpResponse r;
    EXPECT_TRUE(eventually([&] {
        r = get("/Files/a.css");
        return r.status != 0;
    }));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "body{}");
    std::string hans;
    EXPECT_TRUE(eventually([&] { return !(hans = login("HansMeier", "geheim")).empty(); }));
    EXPECT_TRUE(has(get("/Wiki/HansMeier", hans).body, "Ich bin Hans."));
    stop();
    EXPECT_EQ(exit_status(), 0);
}

TEST_F(Concurrency, StopInABusyMomentAnswersTheConnectedClientsFirst) {
    std::string text;
    for (int i = 0; i < 2000; i++)
        text +=
            "Eine Zeile ''Text'' mit StartPage und HansMeier, Nummer " + std::to_string(i) + ".\n";
    write_page("GrosseSeite", text, "title: Grosse Seite\nowner: HansMeier\n");
    ASSERT_TRUE(start());
    std::string hans = login("HansMeier", "geheim");
    HttpResponse ref = get("/Wiki/GrosseSeite", hans);
    ASSERT_EQ(ref.status, 200);
    ASSERT_GT(ref.body.size(), 150000u);

    std::vector<int> full, partial;
    for (int i = 0; i < 10; i++) {
        int fd = connect_client(4096);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, get_raw("/Wiki/GrosseSeite", hans)));
        full.push_back(fd);
    }
    for (int i = 0; i < 5; i++) {
        int fd = connect_client();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, "GET /Files/a.css HTTP/1.0\r\n"));
        partial.push_back(fd);
    }
    sleep_ms(300);
    // Clients that the kernel connects while the loop has not come round to
    // accepting them are connected all the same.
    signal(SIGSTOP);
    std::vector<int> queued;
    for (int i = 0; i < 3; i++) {
        int fd = connect_client();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, "GET /Files/a.css HTTP/1.0\r\n\r\n"));
        queued.push_back(fd);
    }
    signal(SIGTERM);
    signal(SIGCONT);
    // No new client is taken: the listening socket goes once the request in
    // hand is done (which may take a while on a busy machine).
    for (int i = 0; i < 2000 && port_listening(); i++)
        sleep_ms(10);
    EXPECT_FALSE(port_listening());
    EXPECT_LT(connect_client(), 0);
    // Those connected by then are still read and answered, whole.
    for (int fd : partial)
        ASSERT_TRUE(send_all(fd, "\r\n"));
    int err;
    for (int fd : queued) {
        std::string got = read_to_end(fd, &err);
        close(fd);
        EXPECT_EQ(body_of(got), "body{}");
    }
    for (int fd : partial) {
        std::string got = read_to_end(fd, &err);
        close(fd);
        EXPECT_EQ(body_of(got), "body{}");
    }
    for (int fd : full) {
        std::string got = body_of(read_to_end(fd, &err));
        close(fd);
        EXPECT_EQ(err, 0);
        // Whole: only the rendering time in the footer may differ.
        EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(ref.body.size()), 8);
        EXPECT_TRUE(has(got, "Nummer 1999.\n</p>\n"));
        EXPECT_EQ(got.substr(got.size() - 15), "</body></html>\n");
    }
    stop();
    EXPECT_EQ(exit_status(), 0);
    std::string log = access_log();
    size_t pages = 0, files = 0;
    for (size_t p = 0; (p = log.find("GET \"/Wiki/GrosseSeite\" 200 ", p)) != std::string::npos;
         p++)
        pages++;
    for (size_t p = 0; (p = log.find("GET \"/Files/a.css\" 200 6\n", p)) != std::string::npos; p++)
        files++;
    EXPECT_EQ(pages, 11u);
    EXPECT_EQ(files, 8u);
}

TEST_F(Concurrency, IPv6ClientsAreServedAndLoggedInTheirForm) {
    ASSERT_TRUE(start());
    int fd = socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ASSERT_TRUE(send_all(fd, "GET /Files/a.css HTTP/1.0\r\n\r\n"));
    int err;
    std::string got = read_to_end(fd, &err);
    close(fd);
    EXPECT_EQ(body_of(got), "body{}");
    ASSERT_EQ(get("/Files/a.css").status, 200);
    std::string log = access_log();
    EXPECT_EQ(log.rfind("::1 - - [", 0), 0u) << log;
    EXPECT_TRUE(has(log, "\n127.0.0.1 - - [")) << log;

    // One address named in the configuration: only that one is served.
    stop();
    config["General"]["address"] = "127.0.0.1";
    ASSERT_TRUE(start());
    fd = socket(AF_INET6, SOCK_STREAM, 0);
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    close(fd);
    EXPECT_EQ(get("/Files/a.css").status, 200);
}

} // namespace
