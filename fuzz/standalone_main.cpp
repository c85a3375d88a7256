// A driver for the fuzz targets without libFuzzer, so they build with g++
// (ideally under the sanitizer build) and can be run over a corpus:
//
//   <target> [-runs=N] [-max_total_time=S] [-max_len=N] [-seed=N]
//            [-artifact_prefix=P] [file|dir]...
//
// Every file named, and every file below a directory named, is run once;
// then N more inputs are made by mutating those files (or from random
// bytes when there are none), for at most S seconds when given (then -runs
// defaults to no bound). The rate of executions is printed at the end. An input that crashes the
// target is saved as P + "crash-<n>" before the process dies.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);
// Present under AddressSanitizer: called before a reported error ends the process.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*)(void));

namespace {

namespace fs = std::filesystem;

// The input in hand and where it goes on a crash; plain globals, because
// the signal handler may only use write(2).
std::string current;
std::string crash_path;
bool saved = false;

void save_current() {
    if (saved || crash_path.empty()) return;
    saved = true;
    int fd = open(crash_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < current.size()) {
        ssize_t n = write(fd, current.data() + done, current.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    const char msg[] = "\nstandalone: crashing input saved to ";
    (void)!write(2, msg, sizeof msg - 1);
    (void)!write(2, crash_path.c_str(), crash_path.size());
    (void)!write(2, "\n", 1);
}

void on_signal(int sig) {
    save_current();
    signal(sig, SIG_DFL);
    raise(sig);
}

void run(const std::string &input) {
    current = input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(current.data()), current.size());
}

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A few byte-level mutations in the manner of libFuzzer: flips, inserts,
// deletions, copies inside the input and splices with another input.
std::string mutate(std::string s, const std::vector<std::string> &corpus, std::mt19937_64 &rng,
                   size_t max_len) {
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    static const char *const tokens[] = {
        "\n",
        "\r\n",
        "\r\n\r\n",
        " ",
        "''",
        "'''",
        "[",
        "]",
        "[[",
        "]]",
        "|",
        "||",
        "*",
        " * ",
        "  1. ",
        ">",
        ">>",
        "= ",
        "== ",
        "=== ",
        "----",
        "    ",
        "#",
        "%",
        "%C3%A4",
        "%00",
        "+",
        "&",
        "=",
        "/../",
        "/./",
        "//",
        "?",
        "http://",
        "mailto:",
        "Content-Length: ",
        "Cookie: ",
        "Authorization: Basic ",
        "GET / HTTP/1.0\r\n",
        "POST /Wiki/X HTTP/1.0\r\n",
        "\xC3\xA4",
        "\xE4",
        "\xFF",
        "\xC0",
        "WikiWord",
        "StartPage",
        "HiddenPage",
        "KategorieWiki",
        "-1",
        "99999999999",
        "2147483648",
    };
    int n = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; i++) {
        size_t pos = pick(s.size() + 1);
        switch (rng() % 7) {
        case 0:
            if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << (rng() % 8));
            break;
        case 1:
            s.insert(pos, 1, static_cast<char>(rng() & 0xFF));
            break;
        case 2:
            if (!s.empty()) s.erase(pos, 1 + pick(16));
            break;
        case 3:
            s.insert(pos, tokens[pick(sizeof tokens / sizeof tokens[0])]);
            break;
        case 4:
            if (!s.empty()) {
                size_t from = pick(s.size());
                s.insert(pos, s.substr(from, 1 + pick(64)));
            }
            break;
        case 5:
            if (!corpus.empty()) {
                const std::string &o = corpus[pick(corpus.size())];
                size_t from = pick(o.size() + 1);
                s.insert(pos, o.substr(from, 1 + pick(256)));
            }
            break;
        default:
            if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng() & 0xFF);
            break;
        }
    }
    if (s.size() > max_len) s.resize(max_len);
    return s;
}

bool option(const char *arg, const char *name, std::string &value) {
    size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
    value = arg + n + 1;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    long runs = 0;
    long max_time = 0;
    bool runs_given = false;
    size_t max_len = 4096;
    unsigned long seed =
        static_cast<unsigned long>(time(nullptr)) ^ static_cast<unsigned long>(getpid());
    std::string prefix = "./";
    std::vector<fs::path> paths;
    for (int i = 1; i < argc; i++) {
        std::string v;
        if (option(argv[i], "-runs", v)) {
            runs = std::atol(v.c_str());
            runs_given = true;
        } else if (option(argv[i], "-max_total_time", v))
            max_time = std::atol(v.c_str());
        else if (option(argv[i], "-max_len", v))
            max_len = static_cast<size_t>(std::atol(v.c_str()));
        else if (option(argv[i], "-seed", v))
            seed = std::strtoul(v.c_str(), nullptr, 10);
        else if (option(argv[i], "-artifact_prefix", v))
            prefix = v;
        else if (argv[i][0] == '-')
            std::fprintf(stderr, "standalone: ignoring option %s\n", argv[i]);
        else
            paths.emplace_back(argv[i]);
    }
    std::string name = fs::path(argv[0]).filename().string();
    crash_path = prefix + "crash-" + name + "-" + std::to_string(getpid());
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        signal(sig, on_signal);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(save_current);

    std::vector<std::string> corpus;
    for (const fs::path &p : paths) {
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            for (const auto &e : fs::recursive_directory_iterator(p, ec))
                if (e.is_regular_file()) corpus.push_back(slurp(e.path()));
        } else {
            corpus.push_back(slurp(p));
        }
    }
    for (const std::string &c : corpus)
        run(c);
    std::printf("%s: %zu corpus inputs run\n", name.c_str(), corpus.size());

    std::mt19937_64 rng(seed);
    if (max_time > 0 && !runs_given) runs = LONG_MAX;
    auto start = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    long done = 0;
    for (long i = 0; i < runs; i++, done++) {
        if (max_time > 0 && (i & 63) == 0 && seconds() >= static_cast<double>(max_time)) break;
        std::string base;
        if (!corpus.empty() && rng() % 8 != 0) {
            base = corpus[rng() % corpus.size()];
        } else {
            base.resize(rng() % 256);
            for (char &c : base)
                c = static_cast<char>(rng() & 0xFF);
        }
        run(mutate(base, corpus, rng, max_len));
    }
    if (done)
        std::printf("%s: %ld generated inputs run (seed %lu) in %.1f s, %.0f/s, no crash\n",
                    name.c_str(), done, seed, seconds(), static_cast<double>(done) / seconds());
    return 0;
}
