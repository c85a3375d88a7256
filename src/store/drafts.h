// Drafts: the editor's unsaved text, one per user and page, kept under
// <pagedir>/.drafts/<User>/<Page> until a save or a discard. A draft is
// read only for its own user; the page list, the search and the backups
// never see the directory. Texts are Latin-1.
#pragma once

#include <ctime>
#include <optional>
#include <string>

struct Draft {
    std::string page; // a WikiWord
    std::string text, title, topic;
    std::string section; // "" for the whole page
    // The state the editor was opened on: a save of the restored draft is
    // judged (and merged) against it.
    std::string token, baserev;
    int seqno = 0;
    bool created = false; // the page did not exist when it was written
    time_t when = 0;      // when it was written
};

// Drafts one user keeps at most; the oldest goes for a new one.
constexpr size_t DRAFTS_PER_USER = 100;
// Drafts older than this go at start-up.
constexpr int DRAFT_MAX_DAYS = 30;

// Writes d (its when set to now) crash-safely; false when user or page is
// no WikiWord or the file could not be written.
bool draft_save(const std::string &user, Draft d);
// The user's draft of page, if there is one that can be read.
std::optional<Draft> draft_load(const std::string &user, const std::string &page);
// Removes it; true when none is left (also when there was none).
bool draft_remove(const std::string &user, const std::string &page);
// Start-up: drafts of users or pages that no longer exist (a draft for a
// new page stays while the page is not made), drafts older than
// DRAFT_MAX_DAYS, and half-written files go.
void drafts_clean(time_t now);
