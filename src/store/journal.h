// Operations that change several files of the page directory at once (a
// save's text and properties, a rename, an attachment replaced) stay whole
// across a crash: their steps are recorded durably before the first one is
// taken, and the next start-up takes whatever a recorded operation had left.
// The files themselves keep their formats; only the record is new.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The folder of the records, in the page directory. A leading dot: no page
// or attachment name can take it, and a backup leaves it out.
constexpr const char *JOURNAL_DIR = ".tw-journal";

// A step of an operation: a move, or a temporary replacing a file.
struct JournalStep {
    bool replace;
    std::string from, to;
};

// One operation. Paths are relative to the page directory and hold no
// blanks (page names, safe attachment names and temporaries never do).
class Journal {
  public:
    Journal() = default;
    // Without a commit (or after a failed one), the temporaries are removed.
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // A new temporary file in dir ("" for the page directory itself) that
    // holds data, written and synced; its path, or "" when it could not be
    // written (the commit then fails).
    std::string temp(const std::string &dir, std::string_view data);
    // from becomes to, which must not exist: a move never replaces a file.
    void move(const std::string &from, const std::string &to);
    // A temporary made by temp() replaces to.
    void replace(const std::string &tmp, const std::string &to);
    // path goes: a move to a temporary name beside it, removed once the
    // commit is over, so a failed step can still put it back. Only in the
    // page directory and the attachment folders, where the start-up removes
    // the temporary a crash leaves.
    void remove(const std::string &path);
    // Records the steps, then takes them in order and removes the record.
    // False, with nothing changed, when a temporary or the record could not
    // be written or a step failed (the steps before it are taken back).
    bool commit();

  private:
    std::vector<JournalStep> steps_;
    std::vector<std::string> temps_; // made by temp(), until committed
    std::vector<std::string> gone_;  // where remove() moves its files
    bool broken_ = false;            // a temporary or a path was refused
};

// Start-up, before anything reads a page: every whole record in pagedir is
// taken to its end and removed; a torn one (cut short while it was written,
// so no step was taken) is removed, and the temporaries it names with it.
void journal_recover(const char *pagedir);
