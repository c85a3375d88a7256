// The page record. (The page-store work fills in the record and its
// operations; the kinds and flags are fixed here because the output
// drivers name them.)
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

enum PageFlags {
    PF_CHANGED = 1,
    PF_PRIVATE = 2,
    PF_HIDDEN = 4,
};

struct Page;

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
    Page *group = nullptr; // borrowed from the page list
    std::optional<std::string> editor;
    time_t edittime = 0; // 0: no edit under way
    // Settings of a home page's user, kept in its meta file.
    bool nodblclick = false;            // a double-click does not open the editor
    std::optional<std::string> feedkey; // renewing it renews the user's feed token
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
const char *page_get_editor(const Page *self); // "UnbekannterEditor" for none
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
bool page_validate_group(Page *self, const Page *group);

// Page files.
// True when the text file exists but cannot be read (not a plain file, no
// permission, an I/O error): such a page is neither shown nor edited, since
// its empty text would be taken for the real one and overwrite it.
bool page_text_unreadable(const Page *page);
bool page_load_text(Page *page, bool *loaded);
// Texts once read are kept (a few MB at most) and used again while their
// file is unchanged; off until the page list is loaded, so start-up keeps
// nothing. Switching empties it.
void page_text_cache(bool on);
bool page_unload_text(Page *page, bool loaded);
void page_print_page(Page *page);
void page_scan_links(Page *page);
bool page_input_meta(Page *page, FILE *file);
// The same from the meta file's text, as start-up has read it.
bool page_input_meta_text(Page *page, const std::string &text);
bool page_load_meta(Page *page);
bool page_output_meta(const Page *page, FILE *file);
void page_print_meta(const Page *page);
bool page_save_meta(Page *page);

// A token of the page's text and of the properties its edit form shows,
// the same across restarts: the edit form carries it, and a save whose
// token is no longer the page's would overwrite what its sender has not
// seen. "<text hash>-<properties hash>" in hexadecimal; a page without text
// (or not yet saved) has the text hash of the empty text.
std::string page_get_token(const Page *page);
// The text part of a token, for a text of any revision.
std::string page_text_token(const std::string &text);
// Hexadecimal digits of a token's text part.
constexpr size_t PAGE_TOKEN_TEXT_DIGITS = 16;
// A token as the form sends it: the two hashes, nothing else.
bool page_token_parses(const char *token);
// Ends the edit lock when user holds it (the editor's "Abbrechen").
bool page_release_editor(Page *page, const char *user);

// A deleted page, kept aside for its owner or an administrator to restore:
// its text and meta files (copies) and its revision file, each named with
// the suffix of its deletion, ".deleted-<time>" and "-<n>" when needed.
struct DeletedPage {
    std::string name;
    std::string suffix; // ".deleted-1735070000"
    time_t when = 0;    // when it was deleted
    std::string owner;  // from the kept meta file; "" when none was kept
    std::string title;  // likewise
    bool history = false; // its revision file was moved aside
};
// Every deletion still kept, newest first; of one name, its latest only
// (an older one is restored after it).
std::vector<DeletedPage> page_deleted_list();
// The kept text and meta file of a deletion; false when none was kept.
bool page_deleted_files(const DeletedPage &d, std::string &text, std::string &meta);
// Removes the kept copies of a deletion once it is restored.
void page_deleted_forget(const DeletedPage &d);

// What the page store asks of the layers above it (who is logged in, the
// passwords and cookies of logins, the revision history), handed down at
// start-up. A hook left null stands for nobody logged in, no administrator,
// no initial password, no password or cookie set and no history: the store
// alone still loads, shows and saves pages.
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
    // Moves a deleted page's revision file aside.
    void (*retire)(const char *pagename) = nullptr;
};
// Replaces every hook (a null one falls back as above).
void page_set_hooks(const PageHooks &hooks);

// Creates or saves a page; false when refused or when a file could not be
// written (nothing is changed then). Text arguments may be null. *recorded
// (when given) becomes false when the page was saved but its revision could
// not be checked in.
bool page_edit(const char *name, const char *title, const char *text, const char *topic,
               const char *owner, const char *userid, const char *password, const char *group,
               const char *type, int seqno, bool priv, bool hidden, bool *recorded = nullptr);
// The check page_edit makes before it changes anything: it saves only on
// PE_SAVE. A new page needs a WikiWord for a name; an existing one must be
// seen and writable by the logged-in user, the form's seqno must pass
// page_is_saveable, and its text file must be readable.
enum PageEditCheck {
    PE_SAVE = 0,
    PE_BAD_NAME,     // no page of the name, and the name is no WikiWord
    PE_NOT_SEEN,     // hidden from the logged-in user
    PE_NOT_WRITABLE, // private, and not theirs
    PE_NOT_SAVEABLE, // nobody logged in, or a form older than the last save, not from the editor
    PE_UNREADABLE,   // page_text_unreadable
};
PageEditCheck page_edit_check(const char *name, int seqno);
bool page_del(Page *page);
bool page_del_force(Page *page);
bool page_unlink(Page *page);
