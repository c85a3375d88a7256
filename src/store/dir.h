// An owner of an open directory stream for the page store's scans: every
// early return closes it.
#pragma once

#include <dirent.h>

#include <memory>

struct DirCloser {
    void operator()(DIR *d) const { closedir(d); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;
