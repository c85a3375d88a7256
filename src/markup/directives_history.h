// The directives of the history and difference views. They read the
// request variables "page", "rev1" and "rev2" and write through out.
#pragma once

// [PageHistory]: the revision table of the page named by "page".
void do_history();
// [PageDiffs]: the difference between "rev1" and "rev2" of that page, the
// whole text when "full" is set.
void do_diffs();
// [PageRevision]: the revision of the revision view ("rev"), else the
// newer one of the difference view ("rev2").
void do_revision();
