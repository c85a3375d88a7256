// Revision history through the RCS programs.
#pragma once

// Probes ci, rlog, rcsdiff and rcs and reports the result on stderr.
void rcs_init();
bool rcs_available();
// Checks the page's text file in with the log message "user: <username>".
bool rcs_checkin(const char *pagename, const char *username);
