// Saving a page (page_edit and its steps), deleting one, the deleted pages
// kept aside and their restore.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "store/page_record.h"

class Journal;

// A deleted page, kept aside for its owner or an administrator to restore:
// its text and meta files (copies) and its revision file, each named with
// the suffix of its deletion, ".deleted-<time>" and "-<n>" when needed.
struct DeletedPage {
    std::string name;
    std::string suffix;   // ".deleted-1735070000"
    time_t when = 0;      // when it was deleted
    std::string owner;    // from the kept meta file; "" when none was kept
    std::string title;    // likewise
    bool history = false; // its revision file was moved aside
};
// Every deletion still kept, newest first; of one name, its latest only
// (an older one is restored after it).
std::vector<DeletedPage> page_deleted_list();
// The kept text and meta file of a deletion; false when none was kept.
bool page_deleted_files(const DeletedPage &d, std::string &text, std::string &meta);

// The check page_edit makes before it changes anything: it saves only on
// PE_SAVE. A new page needs a WikiWord for a name; an existing one must be
// seen and writable by the logged-in user, the form's seqno must pass
// page_is_saveable, and its text and properties files must be readable.
enum PageEditCheck {
    PE_SAVE = 0,
    PE_BAD_NAME,     // no page of the name, and the name is no WikiWord
    PE_NOT_SEEN,     // hidden from the logged-in user
    PE_NOT_WRITABLE, // private, and not theirs
    PE_NOT_SAVEABLE, // nobody logged in, or a form older than the last save, not from the editor
    PE_UNREADABLE,   // page_text_unreadable
    // Its properties could not be read (page_meta_unreadable): not saved
    // over by anyone, administrators included, so they are not replaced
    // by defaults.
    PE_META_UNREADABLE,
    // Past the check (page_edit only): the record could not be made or a
    // file not written.
    PE_NOT_STORED,
};
PageEditCheck page_edit_check(const char *name, int seqno);

// What page_edit did: saved, or the reason it did not.
class PageEditResult {
  public:
    explicit PageEditResult(PageEditCheck reason) : reason_(reason) {}
    bool ok() const { return reason_ == PE_SAVE; }
    explicit operator bool() const { return ok(); }
    PageEditCheck reason() const { return reason_; }

  private:
    PageEditCheck reason_;
};

// Creates or saves a page; refused, or when a file could not be written,
// it changes nothing and says why. Text arguments may be null. *recorded
// (when given) becomes false when the page was saved but its revision could
// not be checked in.
PageEditResult page_edit(const char *name, const char *title, const char *text, const char *topic,
                         const char *owner, const char *userid, const char *password,
                         const char *group, const char *type, int seqno, bool priv, bool hidden,
                         bool *recorded = nullptr);
// Deletes the page (its record too) when the logged-in user may; false,
// with nothing changed, when refused or its files could not be moved.
bool page_del(Page *page);
// Moves every file of the page aside under one new suffix and takes it out
// of its members' properties files, as one recorded operation; false, with
// nothing changed, when that failed. The records stay the caller's.
bool page_del_force(Page *page);
// Restores the deletion d as a new page with that text and probe's
// properties (read from its kept copy), owned by owner; a home page keeps
// its password and login generation. The kept copies go and its
// attachments come back in the same recorded operation as the save and
// the steps the caller put in j (its history's). Refused or failed, it
// changes nothing and says why.
PageEditResult page_restore(Journal &j, const DeletedPage &d, const std::string &text,
                            const Page &probe, const char *owner);
bool page_unlink(Page *page);
