// Shared by the micro-benchmarks: best-of timing and the report line that
// puts a figure next to a plain reference loop measured in the same run, so
// the ratio means the same on a fast and on a slow machine.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// Keeps the optimiser from dropping the work of a loop.
inline volatile size_t sink;

// Milliseconds of the fastest of `reps` runs of f; the fastest run is the
// one least disturbed by the rest of the machine.
template <class F> double best_ms(int reps, F &&f) {
    double best = 1e300;
    for (int i = 0; i < reps; i++) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

// The reference: one copy and one length scan of the same bytes, the least
// any pass over them costs.
inline void reference_pass(const std::string &bytes) {
    static std::vector<char> copy;
    copy.resize(bytes.size() + 1);
    std::memcpy(copy.data(), bytes.c_str(), bytes.size() + 1);
    sink = sink + std::strlen(copy.data());
}

// Reference for work that also writes its result: the copy pass plus the
// same bytes written to fd in 64 KiB pieces.
inline void reference_write(const std::string &bytes, int fd) {
    reference_pass(bytes);
    for (size_t off = 0; off < bytes.size(); off += 65536) {
        size_t n = std::min<size_t>(65536, bytes.size() - off);
        if (write(fd, bytes.data() + off, n) < 0) break;
    }
}

inline void header(const char *title) {
    std::printf("\n%s\n", title);
    std::printf("  %-44s %11s %11s %10s\n", "case", "time", "reference", "ratio");
}

// One line: the case, its time, the reference time and how many times
// slower than the reference it is.
// The case name may hold Latin-1 (a search pattern); the terminal gets UTF-8.
inline void report(const char *name, double ms, double ref_ms) {
    std::string label;
    size_t width = 0;
    for (const char *p = name; *p; p++, width++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            label += static_cast<char>(c);
        } else {
            label += static_cast<char>(0xC0 | (c >> 6));
            label += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    if (width < 44) label.append(44 - width, ' ');
    std::printf("  %s %8.3f ms %8.3f ms %9.1fx\n", label.c_str(), ms, ref_ms,
                ref_ms > 0 ? ms / ref_ms : 0.0);
    std::fflush(stdout);
}

inline int devnull() {
    int fd = open("/dev/null", O_WRONLY);
    if (fd < 0) {
        std::perror("/dev/null");
        std::exit(0); // a benchmark never fails a build
    }
    return fd;
}

// Repetitions; BENCH_QUICK=1 takes fewer for a smoke run.
inline int reps(int normal) {
    const char *q = std::getenv("BENCH_QUICK");
    return q && *q == '1' ? 1 : normal;
}

} // namespace bench
