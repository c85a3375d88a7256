// Revision history through the RCS programs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/diff_lines.h"

class Child;
class Journal;

// One revision as rlog lists it; texts are Latin-1.
struct RcsRevision {
    std::string revision; // "1.4"
    std::string date;     // local time, "2005-01-02 10:00:00"
    std::string user;     // from the log message's "user:" line
    std::string note;     // the next line of the log message, if any
};

// Probes ci, rlog, rcsdiff and rcs and reports the result on stderr.
void rcs_init();
bool rcs_available();
// Checks the page's text file in with the log message "user: <username>"
// and the note set before, if any.
// False (with an error-log line) when the revision was not recorded.
bool rcs_checkin(const char *pagename, const char *username);
// A line added to the log message of the next check-in only (such as
// "wiederhergestellt aus 1.4"); that revision is recorded even when the
// text is unchanged. Null or "" clears it.
void rcs_set_note(const char *note);
// An edit summary as the next check-in's note: one line, control characters
// dropped, at most SUMMARY_MAX characters; empty for none.
constexpr size_t SUMMARY_MAX = 200;
std::string rcs_clean_summary(const char *summary);
// Sets the cleaned summary as the next check-in's note (none: today's log).
void rcs_set_summary(const char *summary);
// Removes what a check-in killed half-way leaves in the page directory and
// its RCS directory (the lock that would refuse every later check-in of the
// page). Only at start-up, when no check-in can be running.
void rcs_remove_leftovers(const char *pagedir);
// The steps of j that move a deleted page's revision file aside (renamed,
// not removed), its name ending in suffix.
void rcs_retire(Journal &j, const char *pagename, const std::string &suffix);

// True for a revision number such as "1.4" or "1.2.1.3": digits in an even
// count of dot-separated fields, at most 63 characters. Only such a text is
// ever passed on to an RCS program.
bool rcs_is_revision(const char *text);
// The page's revisions, newest first (one rlog run). Empty for no name, no
// RCS file, or no rlog.
std::vector<RcsRevision> rcs_revisions(const char *pagename);
// What rlog lists of the page, newest first, into revs, also when it then
// fails (logged where the page has a history; *status gets its exit
// status). False, with revs empty, when rlog cannot be started or the name
// is no page name.
bool rcs_read_log(const char *pagename, std::vector<RcsRevision> &revs, int *status = nullptr);
// The entry of that revision in revs, or null; points into revs.
const RcsRevision *rcs_find_revision(const std::vector<RcsRevision> &revs, const char *revision);
// The page's text of that revision, exactly as it was checked in; none
// when the name or revision is malformed, the revision does not exist or
// co fails.
std::optional<std::string> rcs_checkout(const char *pagename, const char *revision);
// Checks the page's text file in as a new revision even when the text did
// not change, with the log message "user: <username>" and a line of note.
bool rcs_checkin_note(const char *pagename, const char *username, const char *note);
// Moves the revision file of page from to page to (a rename). False, with
// nothing moved, when to already has one or the move failed; true when
// from has none.
bool rcs_rename(const char *from, const char *to);

// Checks in a text that was there before the page had a history, dated by
// its file and with a note saying so; a pending note stays for the save.
bool rcs_checkin_found(const char *pagename, const char *username);
// Whether the page has a revision file (of its own, not one moved aside).
bool rcs_has_history(const char *pagename);
// Three-way merge with RCS's merge: the changes from base to mine are
// carried into saved. 0 for a clean merge, 1 when changes overlap (marked
// in merged between "<<<<<<<" and ">>>>>>>"), -1 when the merge could not
// run or ran too long (merged is empty then). Texts are Latin-1.
int rcs_merge(const std::string &saved, const std::string &base, const std::string &mine,
              std::string &merged);
// Whether text still holds a block of markers as rcs_merge writes them:
// whole lines "<<<<<<< Gespeicherte Fassung", "=======" and ">>>>>>> Ihre
// Fassung", in that order (a line may end in a carriage return).
bool rcs_has_merge_markers(const std::string &text);
// The difference of two texts in diff's unified form; false when diff
// could not run or ran too long.
bool rcs_text_diff(const std::string &saved, const std::string &mine, std::string &diff);
// The step of j that moves the revision file a deletion moved aside (with
// that suffix) back in place; false (no step) when the page has one again
// or there is none to move.
bool rcs_unretire(Journal &j, const char *pagename, const std::string &suffix);
// The text of the newest revision of the file a deletion moved aside with
// that suffix, exactly as it was checked in; none when there is no such
// file or the programs fail.
std::optional<std::string> rcs_retired_text(const char *pagename, const std::string &suffix);

// The context difference from revision1 to revision2 (either order) as
// rcsdiff gives it, line by line; with whole every line of the text is in
// it, else a few around each change.
class RcsDiff {
  public:
    // Both must be revisions of the page (rcs_is_revision and listed by
    // rlog), else nothing is run and ok() is false; false too when rcsdiff
    // cannot be started or the name is no page name.
    RcsDiff(const char *pagename, const char *revision1, const char *revision2, bool whole);
    ~RcsDiff();
    RcsDiff(const RcsDiff &) = delete;
    RcsDiff &operator=(const RcsDiff &) = delete;

    bool ok() const { return ok_; }
    // The page's revisions as listed for the check, newest first.
    const std::vector<RcsRevision> &revisions() const { return revs_; }
    // The next line (a longer one in pieces); false at the end. The line
    // points into this object and holds until the next call.
    bool next(DiffLine &line);
    // Waits for rcsdiff; an exit status that means trouble (such as a
    // revision it does not have) goes to the error log.
    void finish();

  private:
    std::string pagename_;
    std::vector<RcsRevision> revs_;
    std::unique_ptr<Child> rcsdiff_;
    DiffClassifier classifier_;
    std::string line_;
    bool ok_ = false;
};
