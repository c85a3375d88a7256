// Files attached to a page. They live in the page directory under
// attachments/<PageName>/, each under its safe name; ".meta/<name>" holds
// who uploaded it and when, and ".old/<name>/<n>" (with "<n>.meta") keeps
// every version that was replaced or deleted, numbered from 1.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "store/page.h"

class Journal;

constexpr size_t ATTACH_NAME_MAX = 100;
constexpr const char *ATTACH_DIR = "attachments";

struct Attachment {
    std::string name;
    long long size = 0;
    time_t time = 0;                               // when it was uploaded
    std::string user;                              // who uploaded it; empty when unknown
    const char *type = "application/octet-stream"; // by content, never by name
    bool image = false;                            // PNG, JPEG, GIF or WebP: may be shown inline
    int versions = 0;                              // older versions kept
};

enum AttachNameResult {
    ATTACH_NAME_OK = 0,
    ATTACH_NAME_EMPTY = -1, // nothing usable left (no name, or only dots)
    ATTACH_NAME_BAD = -2,   // slashes or control bytes: a path, not a name
};
// The stored name for a file name as a browser sends it (UTF-8): umlauts
// spelt out, every other character outside A-Z a-z 0-9 . _ - made "_",
// no leading dot, at most ATTACH_NAME_MAX characters.
int attach_safe_name(std::string_view sent, std::string &name);
// True for a name attach_safe_name could have made (so it stays inside the
// page's folder).
bool attach_valid_name(const char *name);
// The type of a file by its first bytes; *image tells whether it is one of
// the image kinds shown inline.
const char *attach_content_type(std::string_view head, bool *image);

// The page's folder and the path of one attachment (or of an older
// version of it, version > 0). Names are not checked here.
std::string attach_dir(const char *pagename);
std::string attach_path(const char *pagename, const char *name, int version = 0);

// The page's attachments by name; empty when there are none.
std::vector<Attachment> attach_list(const Page *page);
// The current (version 0) or an older version of one attachment.
bool attach_find(const Page *page, const char *name, Attachment &found, int version = 0);
// Stores data as the attachment name (a safe name); a file of that name
// is kept as its newest older version first. False when nothing was
// changed because a write failed. *replaced tells whether one was kept.
bool attach_store(const Page *page, const std::string &name, std::string_view data,
                  const char *user, bool *replaced);
// Takes the attachment out of the list; its content is kept as an older
// version. False when there is no such attachment or a move failed.
bool attach_remove(const Page *page, const char *name);
// Start-up, once the journal is finished: removes the temporaries an upload
// cut short by a crash left in the pages' folders.
void attach_remove_leftovers(const char *pagedir);
// The step of j that moves a deleted page's folder aside ("<Page>" +
// suffix, ".deleted-<time>"), so a new page of that name starts without the
// old (perhaps hidden) page's files; none when it has no folder.
void attach_retire(Journal &j, const char *pagename, const std::string &suffix);
// The step of j that puts a folder moved aside with that suffix back when
// the page is restored; false (no step) when there is none or the page has
// a folder again.
bool attach_unretire(Journal &j, const char *pagename, const std::string &suffix);
