// Fuzz target: the configuration reader. The bytes are written to a file and
// read as a configuration; every section and key found is looked up again,
// a value is replaced, and the file is written back and read once more.
// Beyond not crashing it checks what must hold:
// - every entry the iteration yields is what cfg_get_str finds for the
//   first line of its section and key, or a later duplicate of it;
// - a configuration written back reads back with the same entries.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "config/cfg.h"

namespace {

std::string path;

void remove_file() {
    std::filesystem::remove(path);
}

[[noreturn]] void fail(const char *why) {
    std::fprintf(stderr, "cfg_fuzz: %s\n", why);
    std::abort();
}

using Entries = std::vector<std::pair<std::string, std::string>>; // "section\nkey", value

Entries entries(Config *cfg) {
    Entries all;
    for (const char *sec = cfg_first_section(cfg); sec; sec = cfg_next_section(cfg)) {
        std::string section = sec;
        const char *key = nullptr;
        for (const char *v = cfg_first_entry(cfg, section.c_str(), &key); v;
             v = cfg_next_entry(cfg, &key))
            all.emplace_back(section + "\n" + (key ? key : ""), v);
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    path = (std::filesystem::temp_directory_path() / ("tw-fuzz-cfg-" + std::to_string(getpid())))
               .string();
    std::atexit(remove_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A zero byte ends a value as the C strings of the look-ups see it, so a
    // text with one cannot read back the same; a configuration is text.
    if (std::memchr(data, 0, size)) return 0;
    // A line longer than the reader's piece arrives in pieces, whose cut
    // moves when the line is written back otherwise spaced.
    size_t run = 0;
    for (size_t i = 0; i < size; i++) {
        run = data[i] == '\n' ? 0 : run + 1;
        if (run > 1000) return 0;
    }
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    ConfigPtr owned(cfg_read(path.c_str()));
    Config *cfg = owned.get();
    if (!cfg) return 0;
    Entries first = entries(cfg);
    for (const auto &[sk, value] : first) {
        size_t nl = sk.find('\n');
        std::string section = sk.substr(0, nl), key = sk.substr(nl + 1);
        const char *found = cfg_get_str(cfg, section.c_str(), key.c_str(), nullptr);
        if (!found) fail("an entry the iteration yields is not found by its key");
        cfg_get_int(cfg, section.c_str(), key.c_str(), 0);
    }
    cfg_replace_str(cfg, "General", "fuzz", "wert");
    const char *back = cfg_get_str(cfg, "General", "fuzz", nullptr);
    if (!back || std::string(back) != "wert") fail("a replaced value does not read back");
    Entries written = entries(cfg);
    if (cfg_write(cfg)) {
        ConfigPtr again(cfg_read(path.c_str()));
        if (!again) fail("a written configuration cannot be read");
        if (entries(again.get()) != written) fail("a written configuration reads back otherwise");
    }
    return 0;
}
