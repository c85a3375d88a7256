// Revision history through the RCS programs.
#pragma once

// Probes ci, rlog, rcsdiff and rcs and reports the result on stderr.
void rcs_init();
bool rcs_available();
// Checks the page's text file in with the log message "user: <username>".
bool rcs_checkin(const char *pagename, const char *username);
// Moves a deleted page's revision file aside (renamed, not removed).
void rcs_retire(const char *pagename);

// Writes one history table row per pair of consecutive revisions of the
// page (through out, the difference link straight to the response). False
// when rlog cannot be started or the name is no page name.
bool rcs_log(const char *pagename);
// The cell content naming the user who saved a revision: a link to the
// home page, a broken link, or the bare title when the page is not visible.
void rcs_print_user(const char *username);
// The link to the difference view between rev1 (older) and rev2 (newer),
// or the bare word when one of them is missing. Values are HTML-escaped.
void rcs_print_diff(const char *pagename, const char *rev1, const char *rev2);
// Writes the styled context difference between the two revisions. The
// revisions travel only inside rcsdiff's two -r arguments. False when
// rcsdiff cannot be started or the name is no page name.
bool rcs_diff(const char *pagename, const char *revision1, const char *revision2);
