// The event loop's bounds through the real binary: what anonymous floods may
// make it hold, the connections of one address, the descriptors of spooled
// answers, a slow steady reader, and a request whose length is ambiguous.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Timing and memory bounds hold for the plain build only: the sanitizers
// make every step slower and keep freed memory back.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool PLAIN_BUILD = false;
#else
constexpr bool PLAIN_BUILD = true;
#endif

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

const std::string BOUNDARY = "----LimitsBoundary";

std::string upload_head(const std::string &page, size_t length, const std::string &cookies) {
    std::string raw = "POST /Upload/" + page +
                      " HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=" + BOUNDARY +
                      "\r\nContent-Length: " + std::to_string(length) + "\r\n";
    if (!cookies.empty()) raw += "Cookie: " + cookies + "\r\n";
    return raw + "\r\n";
}

class Limits : public WikiFixture {
  protected:
    void SetUp() override {
        WikiFixture::SetUp();
        write_file(filedir + "/a.css", "body{}");
        write_user("HansMeier", "Ich bin Hans.", hash_of("geheim"));
    }
    void begin() {
        ASSERT_TRUE(start()) << stderr_text();
        hans = login("HansMeier", "geheim");
        ASSERT_FALSE(hans.empty());
    }
    // A client from another loopback address (all of 127/8 reaches the
    // wiki), or -1.
    int connect_from(const char *source, int rcvbuf = 0) const {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return -1;
        if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, source, &a.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // A whole request from that address; the answer as received.
    std::string request_from(const char *source, const std::string &raw) const {
        int fd = connect_from(source);
        if (fd < 0) return "";
        send_all(fd, raw);
        int err;
        std::string got = read_to_end(fd, &err, 60000);
        close(fd);
        return got;
    }
    std::string get_raw(const std::string &path, const std::string &cookies = "") const {
        std::string raw = "GET " + path + " HTTP/1.0\r\n";
        if (!cookies.empty()) raw += "Cookie: " + cookies + "\r\n";
        return raw + "\r\n";
    }
    std::string hans;
};

TEST_F(Limits, ConflictingContentLengthsAreRefusedAndIdenticalOnesTaken) {
    begin();
    const struct {
        const char *lengths;
        int status;
    } cases[] = {
        {"Content-Length: 3\r\nContent-Length: 4\r\n", 400},
        {"Content-Length: 4\r\nContent-Length: 3\r\n", 400},
        {"Content-Length: 3\r\nContent-Length: 0\r\n", 400},
        {"Content-Length: 3\r\nContent-Length: 3\r\n", 200},
        {"Content-Length: 3\r\ncontent-length: 003\r\n", 200},
    };
    for (const auto &c : cases) {
        HttpResponse r =
            request(std::string("POST /Files/a.css HTTP/1.0\r\n") + c.lengths + "\r\nx=1y");
        EXPECT_EQ(r.status, c.status) << c.lengths << r.raw;
        if (c.status == 200) {
            EXPECT_EQ(r.body, "body{}");
        }
    }
    // Logged in it is no different, and the refusal is logged as such.
    HttpResponse r = request("POST /Wiki/HansMeier HTTP/1.0\r\nCookie: " + hans +
                             "\r\nContent-Length: 3\r\nContent-Length: 40\r\n\r\nx=1");
    EXPECT_EQ(r.statusLine, "HTTP/1.0 400 Bad Request");
    EXPECT_TRUE(has(access_log(), "POST \"/Wiki/HansMeier\" 400 ")) << access_log();
    EXPECT_TRUE(running());
}

// Without a login the body limit is the login form's, answered before the
// body is sent; with one, a large upload goes to a file as it arrives and
// comes out byte for byte.
TEST_F(Limits, AnonymousBodiesAreRefusedAtOnceAndUploadsGoToAFile) {
    fs::create_directories(root + "/spool");
    env["TMPDIR"] = root + "/spool";
    begin();
    // Only the header block: a server waiting for the body would answer
    // nothing before the request time-out ends the connection.
    for (const std::string &cookies : {std::string(), std::string("tarnwell-user=HansMeier; "
                                                                  "tarnwell-auth=0123")}) {
        int fd = connect_client();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_all(fd, upload_head("HansMeier", 5 << 20, cookies)));
        int err;
        std::string got = read_to_end(fd, &err);
        close(fd);
        EXPECT_EQ(got.rfind("HTTP/1.0 413 ", 0), 0u) << got.substr(0, 200);
    }
    // The login form itself still fits.
    EXPECT_EQ(login("HansMeier", "geheim").empty(), false);

    std::string data = random_bytes(3 << 20, 7);
    std::string body = "--" + BOUNDARY +
                       "\r\nContent-Disposition: form-data; name=\"formtoken\"\r\n\r\n" +
                       form_token(hans) + "\r\n--" + BOUNDARY +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"daten.bin\""
                       "\r\n\r\n" +
                       data + "\r\n--" + BOUNDARY + "--\r\n";
    int fd = connect_client();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, upload_head("HansMeier", body.size(), hans)));
    ASSERT_TRUE(send_all(fd, body.substr(0, body.size() / 2)));
    // Half-way the body waits in an unlinked file, not in the memory.
    std::vector<std::string> files;
    EXPECT_TRUE(eventually([&] {
        files = open_files(pid());
        return std::any_of(files.begin(), files.end(), [&](const std::string &f) {
            return f.rfind(root + "/spool/", 0) == 0 && has(f, "(deleted)");
        });
    })) << ::testing::PrintToString(files);
    ASSERT_TRUE(send_all(fd, body.substr(body.size() / 2)));
    int err;
    std::string answer = read_to_end(fd, &err, 60000);
    close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 ", 0), 0u) << answer.substr(0, 300);
    HttpResponse back = get("/Attachment/HansMeier?name=daten.bin", hans);
    EXPECT_EQ(back.status, 200);
    EXPECT_TRUE(back.body == data) << back.body.size();
    // Its file is gone with the request.
    EXPECT_TRUE(eventually([&] {
        files = open_files(pid());
        return std::none_of(files.begin(), files.end(), [&](const std::string &f) {
            return f.rfind(root + "/spool/", 0) == 0;
        });
    })) << ::testing::PrintToString(files);
}

// Half-sent uploads and header floods from anonymous clients hold the
// request memory; the server keeps its bound and answers the rest.
TEST_F(Limits, FloodsKeepTheMemoryBoundWhileALoggedInClientIsServed) {
    begin();
    long before = rss_kib(pid());
    ASSERT_GT(before, 0);
    std::vector<int> flood;
    const std::string pad = "X-Pad: " + std::string(1000, 'p') + "\r\n";
    // Header blocks just below the bound, never ended, from two addresses.
    std::vector<size_t> sent;
    for (int i = 0; i < 240; i++) {
        int fd = connect_from(i % 2 ? "127.0.0.2" : "127.0.0.4");
        ASSERT_GE(fd, 0) << i;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::string head =
            i % 3 == 0 ? upload_head("HansMeier", 9 << 20, "") : "GET /Wiki/HansMeier HTTP/1.0\r\n";
        if (i % 3 == 0) head.resize(head.size() - 2); // the header block goes on
        send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        flood.push_back(fd);
        sent.push_back(0);
    }
    // Anonymous half-sent uploads with their body on its way.
    for (int i = 0; i < 60; i++) {
        int fd = connect_from("127.0.0.5");
        ASSERT_GE(fd, 0);
        std::string body(9 << 10, 'u');
        std::string raw = upload_head("HansMeier", 10 << 20, "") + body;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
        flood.push_back(fd);
    }
    // Fill: as much as each connection takes, up to 1.9 MB of header lines.
    auto fill_until = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < fill_until) {
        bool any = false;
        for (size_t i = 0; i < sent.size(); i++) {
            if (sent[i] > 1900000) continue;
            ssize_t n = send(flood[i], pad.data(), pad.size(), MSG_NOSIGNAL);
            if (n > 0) {
                sent[i] += static_cast<size_t>(n);
                any = true;
            }
        }
        if (!any) sleep_ms(20);
    }
    long total = 0;
    for (size_t n : sent)
        total += static_cast<long>(n);
    // The clients sent far more than the bound (or the kernel holds it).
    EXPECT_GT(total, 128L << 20);

    // A logged-in view, an anonymous small request and a login meanwhile.
    std::vector<double> ms;
    for (int i = 0; i < 100; i++) {
        auto t0 = Clock::now();
        std::string page = request_from("127.0.0.3", get_raw("/Wiki/HansMeier", hans));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ASSERT_TRUE(has(page, "Ich bin Hans.")) << page.substr(0, 300);
    }
    EXPECT_TRUE(has(request_from("127.0.0.2", get_raw("/Files/a.css")), "body{}"));
    long rss = rss_kib(pid());
    std::sort(ms.begin(), ms.end());
    double p99 = ms[98];
    for (int fd : flood)
        close(fd);
    EXPECT_TRUE(running());
    EXPECT_FALSE(has(error_log(), "Out of memory")) << error_log();
    if (PLAIN_BUILD) {
        EXPECT_LT(rss, 128L * 1024) << "before the flood " << before << " KiB";
        EXPECT_LT(p99, 20.0) << "median " << ms[50] << " ms";
    }
    std::printf("limits: flood sent %ld MB, RSS %ld KiB (before %ld), view p50 %.2f p99 %.2f ms\n",
                total >> 20, rss, before, ms[50], p99);
}

TEST_F(Limits, PerAddressCapLeavesAnotherAddressAlone) {
    config["General"]["connectionsperaddress"] = "20";
    begin();
    std::vector<int> idle;
    for (int i = 0; i < 60; i++) {
        int fd = connect_from("127.0.0.2");
        ASSERT_GE(fd, 0);
        // One beyond the cap may be reset before this is sent.
        send_all(fd, "GET /Fi");
        idle.push_back(fd);
    }
    // Those beyond the cap are reset at once; the first 20 wait.
    int held = 0, refused = 0;
    for (int fd : idle) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, held + refused < 20 ? 0 : 5000) == 0) {
            held++;
            continue;
        }
        char c;
        if (recv(fd, &c, 1, 0) <= 0) refused++; // reset (or its error taken by the send)
    }
    EXPECT_EQ(held, 20);
    EXPECT_EQ(refused, 40);
    std::string page = request_from("127.0.0.3", get_raw("/Wiki/HansMeier", hans));
    EXPECT_TRUE(has(page, "Ich bin Hans.")) << page.substr(0, 300);
    EXPECT_TRUE(has(request_from("127.0.0.3", get_raw("/Files/a.css")), "body{}"));
    // A burst is one line, not one per connection.
    EXPECT_EQ(count_of(error_log(), "beyond 20 at once refused"), 1u) << error_log();
    // Room again once its connections end.
    for (int fd : idle)
        close(fd);
    EXPECT_TRUE(eventually(
        [&] { return has(request_from("127.0.0.2", get_raw("/Files/a.css")), "body{}"); }));
}

// 4 KB/s against 10 s of write time-out, scaled: a fiftieth of the time
// limits and fifty times the rate take the same bytes in each time-out.
TEST_F(Limits, SlowSteadyReaderGetsTheWholeArchive) {
    if (program_path("tar").empty()) GTEST_SKIP() << "tar is not installed";
    const int scale = 50;
    scale_time_limits(scale);
    begin();
    std::string data = random_bytes(5 << 20, 11);
    ASSERT_EQ(upload_file("HansMeier", "gross.bin", data, hans).status, 200);
    std::string admin = login("WikiAdmin", "geheim");
    ASSERT_FALSE(admin.empty());

    int fd = connect_client(4096);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, get_raw("/FullBackup/x.tar", admin)));
    const double rate = 4096.0 * scale; // bytes per second
    std::string got;
    char buf[4096];
    int err = 0;
    auto t0 = Clock::now();
    for (;;) {
        double allowed = rate * std::chrono::duration<double>(Clock::now() - t0).count();
        if (static_cast<double>(got.size()) >= allowed) {
            sleep_ms(5);
            continue;
        }
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            got.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        break;
    }
    close(fd);
    EXPECT_EQ(err, 0) << got.size();
    size_t at = got.find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos);
    std::string archive = root + "/full.tar";
    write_file(archive, got.substr(at + 4));
    EXPECT_GT(got.size(), data.size());
    write_file(root + "/want.bin", data);
    std::string cmp = shell_output("tar -xOf '" + archive +
                                   "' attachments/HansMeier/gross.bin | "
                                   "cmp - '" +
                                   root + "/want.bin' && echo same");
    EXPECT_EQ(cmp, "same\n") << shell_output("tar -tf '" + archive + "' 2>&1 | head");
}

// Every answer that waits for a non-reader holds a spool file beside its
// socket; the cap leaves room for both and for the wiki's own files, and
// one address holds no more than half of it.
TEST_F(Limits, NonReadersAtASmallDescriptorLimitDelayNoViewAndNoFile) {
    nofile = 64;
    // More than the socket buffers take, so that each answer is spooled.
    write_file(filedir + "/big.bin", std::string(6 << 20, 'b'));
    begin();
    ASSERT_EQ(upload_file("HansMeier", "klein.txt", "Anhang\n", hans).status, 200);
    std::vector<int> lazy;
    auto hold = [&](const char *source, int n) {
        for (int i = 0; i < n; i++) {
            int fd = connect_from(source, 4096);
            ASSERT_GE(fd, 0);
            send_all(fd, get_raw("/Files/big.bin"));
            lazy.push_back(fd);
        }
    };
    auto served = [&](bool timed) {
        auto t0 = Clock::now();
        std::string page = request_from("127.0.0.3", get_raw("/Wiki/HansMeier", hans));
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        EXPECT_TRUE(has(page, "Ich bin Hans.")) << page.substr(0, 300);
        if (timed && PLAIN_BUILD) {
            EXPECT_LT(ms, 1000.0);
        }
        EXPECT_TRUE(has(request_from("127.0.0.3", get_raw("/Files/a.css")), "body{}"));
        std::string file =
            request_from("127.0.0.3", get_raw("/Attachment/HansMeier?name=klein.txt", hans));
        EXPECT_EQ(file.rfind("HTTP/1.0 200 ", 0), 0u) << file.substr(0, 300);
        EXPECT_TRUE(has(file, "Anhang\n"));
    };
    // Twice as many as the descriptors would hold, from one address.
    hold("127.0.0.2", 40);
    sleep_ms(500);
    for (int round = 0; round < 5; round++)
        served(true);
    // Then from more addresses, up to the cap: still no descriptor missing.
    hold("127.0.0.4", 20);
    hold("127.0.0.5", 20);
    sleep_ms(1000);
    EXPECT_LT(open_files(pid()).size(), 64u);
    for (int fd : lazy)
        close(fd);
    served(false);
    EXPECT_FALSE(has(error_log(), "Too many open files")) << error_log();
    EXPECT_FALSE(has(access_log(), " 500 ")) << access_log();
    EXPECT_TRUE(running());
}

} // namespace
