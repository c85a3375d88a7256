// The page record: its fields, accessors, access rules and link scan, and
// the hooks through which the store asks the layers above it.
#pragma once

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

enum Pagetype {
    PT_NORMAL = 0,
    PT_USER = 1,
    PT_GROUP = 2,
    PT_CATEGORY = 3,
};

// One user who has the page's editor open: an advisory notice for the
// others, never a lock (the save token and the merge protect the texts).
struct PageEditor {
    std::string user;
    time_t since = 0;   // first opening while the notice runs
    time_t renewed = 0; // last opening or use of the form; ends EDIT_NOTICE_SECONDS later
};
// How long a notice runs after its last renewal, and how many users one
// page keeps at most (the oldest make way).
constexpr time_t EDIT_NOTICE_SECONDS = 600;
constexpr size_t EDITORS_MAX = 8;

enum PageFlags {
    PF_CHANGED = 1,
    PF_PRIVATE = 2,
    PF_HIDDEN = 4,
    // Its properties file is there but could not be read, or is torn: who
    // may see or change the page is unknown, so only administrators may,
    // and the file is never written over (page_meta.h).
    PF_META_UNREADABLE = 8,
};

// One wiki page in memory for the whole run. The text is held only between
// page_load_text and the matching page_unload_text.
struct Page {
    std::string name;                // a WikiWord; key of the page table
    std::optional<std::string> text; // none unless loaded
    int flags = 0;                   // PageFlags
    int seqno = 0;                   // saves since the process started
    time_t time = 0;                 // last change of the text
    std::vector<std::string> links;  // distinct WikiWords, first appearance order
    size_t linkcnt = 0;              // == links.size()
    Pagetype pagetype = PT_NORMAL;
    std::string title;
    std::optional<std::string> owner;
    std::optional<std::string> userid;   // never used
    std::optional<std::string> password; // crypt(3) hash
    long generation = 0;                 // of the user's logins; raising it ends them all
    std::optional<std::string> topic;
    Page *group = nullptr;           // borrowed from the page list
    std::vector<PageEditor> editors; // who has the editor open, in order of opening
    // Settings of a home page's user, kept in its meta file.
    bool nodblclick = false;            // a double-click does not open the editor
    std::optional<std::string> feedkey; // renewing it renews the user's feed token
    // The second factor: its secret once confirmed and while awaiting
    // confirmation (each wrapped with the wiki's secret), the last step a
    // code was accepted for, and the hashes of the unused recovery codes.
    std::optional<std::string> totp;
    std::optional<std::string> totppending;
    long totpstep = 0;
    std::optional<std::string> recovery;
    // The administration of the account: a disabled user cannot log in; a
    // user who must change the password sees nothing else until it is done;
    // an invitation ("<expiry> <hash of its code>") lets its holder choose
    // the password once; the last login (0: none recorded).
    bool disabled = false;
    bool mustchange = false;
    std::optional<std::string> invitation;
    time_t lastlogin = 0;
    std::optional<std::string> email; // the user's address, as the administrator gave it
};

// Creation and release. page_new does not enter the page into the list.
Page *page_new(const char *name, int flags);
bool page_free(Page *page);

// Accessors; borrowed strings, valid until the field changes.
const char *page_get_name(const Page *self);
const char *page_get_title(const Page *self);
const char *page_get_owner(const Page *self);     // "UnbekannterAuthor" for none
const char *page_get_ownername(const Page *self); // owner's title or "Unbekannter Author"
const char *page_get_topic(const Page *self);
const char *page_get_editor(const Page *self); // the latest one; "UnbekannterEditor" for none
// Who has the editor open now, but the user except (may be null).
std::vector<PageEditor> page_editors(const Page *self, const char *except);
const char *page_get_groupname(const Page *self);
Pagetype page_get_type(const Page *self);
const char *page_get_text(const Page *self);
time_t page_get_time(const Page *self);
int page_get_seqno(const Page *self);
bool page_has_changed(const Page *self);
const char *page_find_title(const char *name); // "" when there is no such page

// Setters. Owner and topic are kept only when they are WikiWords.
void page_set_owner(Page *self, const char *owner);
void page_set_topic(Page *self, const char *topic);
// Records (or renews) that editor has the page's editor open.
void page_set_editor(Page *self, const char *editor);

// File names; false (fn untouched) for a page without a name.
bool page_get_textfilename(const Page *self, std::string &fn);
bool page_get_metafilename(const Page *self, std::string &fn);
bool page_get_rcsfilename(const Page *self, std::string &fn);

// Date texts of the page's time in the process locale (Latin-1).
std::string page_get_datestring(const Page *page); // "%A, %d. %b. %Y"
std::string page_get_timestring(const Page *page); // "%A,  %d. %b. %Y,  %k:%M"

// Access predicates against the logged-in user.
bool page_is_category(const Page *self);
bool page_is_private(const Page *self);
bool page_is_hidden(const Page *self);
bool page_is_mine(const Page *self);
bool page_is_member(const Page *self);
bool page_is_seen(const Page *self);
bool page_is_writable(const Page *self);
bool page_is_edited(const Page *self);
bool page_is_saveable(const Page *self, int seqno);
// Its properties could not be read (PF_META_UNREADABLE).
bool page_meta_unreadable(const Page *self);
bool page_validate_group(Page *self, const Page *group);

// Rebuilds links and linkcnt from the text in memory.
void page_scan_links(Page *page);
// Ends user's editing notice (the editor's "Abbrechen", a save); false
// when there was none.
bool page_release_editor(Page *page, const char *user);

// What the page store asks of the layers above it (who is logged in, the
// passwords and cookies of logins, the revision history), handed down at
// start-up. A hook left null stands for nobody logged in, no administrator,
// no initial password, no password or cookie set and no history: the store
// alone still loads, shows and saves pages.
class Journal;

struct PageHooks {
    // The logged-in user's name, or null.
    const char *(*logname)() = nullptr;
    // Whether the logged-in user is an administrator.
    bool (*is_admin)() = nullptr;
    // The password a new home page starts with, or null for none.
    const char *(*initial_password)() = nullptr;
    // Sets the page's password hash from a password in the clear.
    void (*set_password)(Page *page, const char *password) = nullptr;
    // Renews the browser's login cookies once the logged-in user's own new
    // password hash is on disk.
    void (*set_login_cookies)(const Page *page) = nullptr;
    // Checks in the text a page had before it had a history, when it has
    // none yet (and revisions are kept at all).
    void (*checkin_found)(const char *pagename, const char *username) = nullptr;
    // Records the saved text as a new revision; false when it could not be
    // recorded (true when revisions are not kept at all).
    bool (*checkin)(const char *pagename, const char *username) = nullptr;
    // The steps of j that move a deleted page's revision file aside, its
    // name ending in suffix.
    void (*retire)(Journal &j, const char *pagename, const std::string &suffix) = nullptr;
};
// Replaces every hook (a null one falls back as above).
void page_set_hooks(const PageHooks &hooks);
