// The request handlers of the URL table, the method check, the view mode
// and the page-name rule they share.
#pragma once

#include <cstddef>

#include "http/http.h"

int wiki_get_pagemode(httpd *srv);
// The page name inside the request path (decoded, cut at the first "."),
// valid until the request ends. Decodes the path: call once per request.
const char *wiki_get_pagename(httpd *srv, const char *dir);
// True when the request used that method; otherwise false after the 405
// error page was written.
bool wiki_check_method(httpd *srv, int wanted);

// The view handlers, registered by the URL table (app/tarnwell.cpp). Each
// reads the request of the server record it is given and answers on it.
void wiki_handle_page(httpd *srv);
void wiki_handle_edit(httpd *srv);
void wiki_handle_reverse(httpd *srv);
void wiki_handle_print(httpd *srv);
void wiki_handle_text(httpd *srv);
void wiki_handle_hist(httpd *srv);
void wiki_handle_rtf(httpd *srv);
void wiki_handle_tar(httpd *srv);
void wiki_handle_rss(httpd *srv);

// The revision views (app/revisions.cpp): one old revision (screen, print,
// RTF, source), the difference of two, and the restore of one (POST).
void wiki_handle_revision(httpd *srv);
void wiki_handle_diff(httpd *srv);
void wiki_handle_restore_revision(httpd *srv);

// The form handlers (save, password reset, search, support) and the
// category-filter switch.
void wiki_handle_save(httpd *srv);
// "/Restore/<Page>": puts a deleted page back from what its deletion kept
// (its owner or an administrator), checking its last revision in again.
void wiki_handle_restore(httpd *srv);
void wiki_handle_pwreset(httpd *srv);
void wiki_handle_search(httpd *srv);
void wiki_handle_support(httpd *srv);
void wiki_handle_filter(httpd *srv);
// The own home page's settings: a new feed token, the double-click editor.
void wiki_handle_settings(httpd *srv);

// Attachments: serving (GET /Attachment/<Page>?name=), uploading (POST
// multipart to /Upload/<Page>), deleting (POST /DeleteAttachment/<Page>),
// and the answer to an upload above the limit.
void wiki_handle_attachment(httpd *srv);
void wiki_handle_upload(httpd *srv);
void wiki_handle_upload_too_large(httpd *srv);
void wiki_handle_detach(httpd *srv);
// The largest attachment in bytes: "uploadlimit" in section "Files".
size_t wiki_get_uploadlimit();
// Renaming a page: POST /Rename/<Page> with the field "newname".
void wiki_handle_rename(httpd *srv);
// The full backup for administrators: GET /FullBackup/<any name>.tar.
void wiki_handle_fullbackup(httpd *srv);
