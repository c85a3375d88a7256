// The history table's rows and the difference view, written from what the
// RCS programs list (history/rcs) through out and, for the fixed HTML
// fragments, straight to the response.
#pragma once

#include <cstddef>
#include <vector>

#include "history/rcs.h"

// Writes one history table row per revision of the page, newest first:
// the choices of the comparison form (screen only), the revision linked to
// its view, date, author and note, and the difference link from the
// revision before (through out, the choices and the difference link
// straight to the response). *rows gets the number of rows. False when
// rlog cannot be started or the name is no page name.
bool rcs_log(const char *pagename, size_t *rows = nullptr);
// The rows rcs_log writes, from revisions already listed (newest first, as
// rcs_revisions gives them): a caller that keeps the list runs rlog once.
void rcs_write_rows(const char *pagename, const std::vector<RcsRevision> &revs);
// The cell content naming the user who saved a revision: a link to the
// home page, a broken link, or the bare title when the page is not visible.
void rcs_print_user(const char *username);
// The link to the difference view between rev1 (older) and rev2 (newer),
// or the bare word when one of them is missing. Values are HTML-escaped.
void rcs_print_diff(const char *pagename, const char *rev1, const char *rev2);
// Writes the styled context difference from revision1 to revision2 (either
// order), headed by the page, revision, date and author of each; with whole
// every line of the text is shown, else a few around each change. Both
// must be revisions of the page (rcs_is_revision and listed by rlog),
// else nothing is run or written and the result is false; false too when
// rcsdiff cannot be started or the name is no page name.
bool rcs_diff(const char *pagename, const char *revision1, const char *revision2,
              bool whole = false);
