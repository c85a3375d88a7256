// 500 clients at once for 30 seconds with mixed requests through the real
// binary: every answer is complete and right, and the server's memory does
// not grow with the number of requests. The one long test; ctest starts it
// first (its cost is set high) so it runs beside the others.
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/text.h"
#include "support/wiki_fixture.h"

namespace {

using Load = WikiFixture;

TEST_F(Load, FiveHundredClientsForThirtySecondsAllAnsweredInStableMemory) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory in quarantine; bounded, it shows growth.
    env["ASAN_OPTIONS"] = "quarantine_size_mb=8:detect_leaks=0";
#endif
    std::string pw = hash_of("geheim");
    write_user("HansMeier", "Ich bin Hans.", pw);
    for (int i = 0; i < 20; i++)
        write_page("LastSeite" + std::to_string(i),
                   "Seite " + std::to_string(i) + " mit ''Text'' und StartPage.\n",
                   "title: Last Seite\nowner: HansMeier\n");
    write_file(filedir + "/a.css", "body{}");
    // Every client comes from one address, the partial ones held for their
    // time-out: the per-address cap is not what this measures.
    config["General"]["connectionsperaddress"] = "8192";
    ASSERT_TRUE(start());
    std::string hans = login("HansMeier", "geheim");
    ASSERT_FALSE(hans.empty());

    const int clients = 500;
    const auto length = std::chrono::seconds(30);
    std::atomic<long> answered{0}, failed{0};
    std::atomic<long> warmRss{0};
    std::mutex mu;
    std::vector<std::string> failures;
    auto fail = [&](const std::string &what) {
        failed++;
        std::lock_guard<std::mutex> lock(mu);
        if (failures.size() < 10) failures.push_back(what);
    };
    auto end = std::chrono::steady_clock::now() + length;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; c++) {
        threads.emplace_back([&, c] {
            for (long n = 0; std::chrono::steady_clock::now() < end; n++) {
                int kind = static_cast<int>((c + n) % 6);
                std::string page = "LastSeite" + std::to_string((c + n) % 20);
                HttpResponse r;
                bool ok = false;
                switch (kind) {
                case 0:
                    r = get("/Files/a.css");
                    ok = r.status == 200 && r.body == "body{}";
                    break;
                case 1:
                    r = get("/Wiki/" + page, hans);
                    ok = r.status == 200 && has(r.body, "mit <i>Text</i>") &&
                         has(r.body, "</body></html>\n");
                    break;
                case 2:
                    r = post("/Search/Result", "tarnwell-search=Seite&fullsearch=x", hans);
                    ok = r.status == 200 && has(r.body, "</body></html>\n");
                    break;
                case 3:
                    r = get("/Files/missing.css");
                    ok = r.status == 404 && has(r.body, "</BODY></HTML>\n");
                    break;
                case 4:
                    r = get("/Text/" + page, hans);
                    ok = r.status == 200 && has(r.body, "Seite ");
                    break;
                default:
                    // A client that sends part of its request and leaves.
                    if (int fd = connect_client(); fd >= 0) {
                        std::string part = "GET /Wiki/" + page + " HTTP/1.0\r\n";
                        ok = write(fd, part.data(), part.size()) > 0;
                        close(fd);
                    }
                    if (ok) {
                        answered++;
                        continue;
                    }
                }
                if (ok)
                    answered++;
                else
                    fail(std::to_string(kind) + ": " + r.statusLine + " " +
                         std::to_string(r.raw.size()) + " bytes");
            }
        });
    }
    // Memory once every client is going, and again at the end.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    warmRss = rss_kib(pid());
    for (auto &t : threads)
        t.join();
    long endRss = rss_kib(pid());

    EXPECT_EQ(failed.load(), 0) << (failures.empty() ? "" : failures.front());
    EXPECT_GT(answered.load(), clients);
    EXPECT_TRUE(running());
    ASSERT_GT(warmRss.load(), 0);
    // Stable: what it holds after 8 seconds it still holds after 30, give
    // or take what the allocator keeps.
    EXPECT_LT(endRss, warmRss.load() + 16 * 1024 + warmRss.load() / 4)
        << warmRss.load() << " KiB then " << endRss << " KiB";
    std::string log = access_log();
    EXPECT_FALSE(has(log, " 500 "));
    stop();
    EXPECT_EQ(exit_status(), 0);
}

} // namespace
