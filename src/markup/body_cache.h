// Rendered page bodies kept for the views: the screen HTML between a page's
// header and its footer, keyed by everything it depends on (the page, the
// mode, the viewer, the page text and the generation of the page set), so
// that a view of an unchanged page writes its dynamic frame (menu bar,
// footer with its time) around bytes rendered once. Only pages whose
// rendering can depend on nothing but the key are kept.
#pragma once

#include "store/page.h"

// Writes the body of page in mode for its text (as do_page hands it over,
// Latin-1, null for none) through the screen driver: the kept bytes when an
// entry of the same key holds them, else rendered by do_body and kept when
// the text allows it.
void body_cache_write(const Page *page, int mode, const char *text);

// True when the rendering of text depends only on the page set, the viewer
// and the mode: every "[" in it opens a bracketed address. Any other bracket
// may be a directive (time, counters, lists, forms, the request), a footnote
// (written by the footer), an image of the image directory or an attachment
// (files that change beside the page set).
bool body_cacheable(const char *text);

// What the cache did since the start of the process or the last clear.
struct BodyCacheCounts {
    unsigned long hits = 0;   // bodies written from an entry
    unsigned long stored = 0; // bodies rendered and kept
};
BodyCacheCounts body_cache_counts();
// Drops every entry and the counts.
void body_cache_clear();
