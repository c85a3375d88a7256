// The built-in pages and the templates they are created from.
#pragma once

bool create_is_special(const char *name);
// A built-in page that shows the wiki itself (editor, error page, lists)
// rather than text people write: StartPage, HelpPage and WikiAdmin are not.
bool create_is_plumbing(const char *name);
bool create_special_page(const char *name);

bool create_editpage();
bool create_sourcepage();
bool create_searchpage();
bool create_reversepage();
bool create_errorpage();
// The error page's template, also rendered straight from memory when the
// page cannot be created (a full or read-only page directory).
const char *create_errorpage_text();
bool create_startpage();
bool create_indexpage();
bool create_changespage();
bool create_infopage();
bool create_deletepage();
bool create_categorypage();
bool create_helppage();
bool create_histpage();
bool create_diffpage();
bool create_wikiadmin();
// A home page for a user seen for the first time (the proxy in front
// signed them in): owned by itself, without a password, so that only the
// proxy logs it in. False when a page of that name exists or it could not
// be stored.
bool create_homepage(const char *name);
// The deleted pages its reader may restore, with a button each.
bool create_deletedpages();
