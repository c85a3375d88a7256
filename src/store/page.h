// The page record. (The page-store work fills in the record and its
// operations; the kinds and flags are fixed here because the output
// drivers name them.)
#pragma once

enum Pagetype {
    PT_NORMAL = 0,
    PT_USER = 1,
    PT_GROUP = 2,
    PT_CATEGORY = 3,
};

enum PageFlags {
    PF_CHANGED = 1,
    PF_PRIVATE = 2,
    PF_HIDDEN = 4,
};

struct Page;
