// The audit log: one line per event that changes who may do what or takes
// content away or out of the wiki (logins, rights, deletions, renames,
// backups), for the administrators to read later. Each line is
//
//   time <TAB> user <TAB> address <TAB> action <TAB> page <TAB> detail
//
// with the time in UTC (2027-01-02T09:44:39Z), every field escaped as the
// access log escapes its fields (control characters, the tab among them,
// and bytes beyond ASCII as \xhh, quote and backslash with a backslash) and
// "-" for an empty one, so no request can forge a line or split a field.
// Actions are lower-case words joined by "-" ("login-failed").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/answer.h"

// Opens the log at start-up (appending, created when missing); false when it
// cannot be opened: writes then report their failure to the error log.
bool audit_open(const std::string &path);
// After a log rotation: a log that cannot be reopened keeps its old file.
void audit_reopen();
void audit_close();

// One event of the logged-in user of a (after user_is_authenticated) and the
// request's client address. A write that fails is reported to the error log
// (once until a write succeeds again) and never stops the request.
void audit_write(const Answer &a, std::string_view action, std::string_view page,
                 std::string_view detail = {});
// The same for a user the request names but is not logged in as (a failed
// login's typed name).
void audit_write_as(const Answer &a, std::string_view user, std::string_view action,
                    std::string_view page, std::string_view detail = {});

// The last n lines of the log as written (escaped, without the line end),
// oldest first; fewer when the log holds fewer, none when it cannot be read.
std::vector<std::string> audit_tail(size_t n);
