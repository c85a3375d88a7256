// What the four rooms of the page store share among themselves; no other
// code includes it.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "store/page_record.h"

namespace store_detail {

constexpr size_t NAME_CMP = 256; // names are compared over at most this many bytes

inline bool same_name(const char *a, const char *b) {
    return a && b && strncmp(a, b, NAME_CMP) == 0;
}

inline const char *opt_cstr(const std::optional<std::string> &s) {
    return s ? s->c_str() : nullptr;
}

// The hooks page_set_hooks handed down.
const PageHooks &hooks();
// The logged-in user's name, or null.
const char *logged_in();

// Writes data to path through a temporary file in the same directory, so
// that a failed write never leaves a half-written page behind.
bool replace_file(const std::string &path, const std::string &data);
bool read_file(const std::string &path, std::string &data);

// Makes the renames in the page directory durable once, at its end (or at
// flush), instead of after each: a save renames two files into it.
struct DirSyncOnce {
    DirSyncOnce();
    ~DirSyncOnce();
    DirSyncOnce(const DirSyncOnce &) = delete;
    DirSyncOnce &operator=(const DirSyncOnce &) = delete;
    void flush();
};

} // namespace store_detail
