// The request handlers of the URL table, the method check, the view mode
// and the page-name rule they share.
#pragma once

#include <cstddef>
#include <string>

#include "app/dispatch.h"
#include "http/http.h"

int wiki_get_pagemode(httpd *srv);
// The page name inside the request path (decoded, cut at the first "."),
// valid until the request ends. Decodes the path: call once per request.
const char *wiki_get_pagename(httpd *srv, const char *dir);
// True when the request used that method; otherwise false after the 405
// error page was written. The dispatcher checks it for each row.
bool wiki_check_method(Answer &a, int wanted);

// The view handlers, called by the dispatcher for their rows of the URL
// table (app/tarnwell.cpp) once what the row needs is there. Each reads the
// request of the server record it is given and answers on its answer.
void wiki_handle_page(WikiRequest &rq);
void wiki_handle_edit(WikiRequest &rq);
void wiki_handle_reverse(WikiRequest &rq);
void wiki_handle_print(WikiRequest &rq);
void wiki_handle_text(WikiRequest &rq);
void wiki_handle_hist(WikiRequest &rq);
void wiki_handle_rtf(WikiRequest &rq);
void wiki_handle_tar(WikiRequest &rq);
void wiki_handle_rss(WikiRequest &rq);

// The revision views (app/revisions.cpp): one old revision (screen, print,
// RTF, source), the difference of two, and the restore of one (POST).
void wiki_handle_revision(WikiRequest &rq);
void wiki_handle_diff(WikiRequest &rq);
void wiki_handle_restore_revision(WikiRequest &rq);

// The form handlers (save, password reset, search, support) and the
// category-filter switch.
void wiki_handle_save(WikiRequest &rq);
// A save whose form token is missing or stale: the editor again with the
// sent text and a notice (status 403), nothing saved; false (nothing
// answered) for a form that sent no text or a page the user may not change.
bool wiki_handle_save_stale(WikiRequest &rq);
// "/Restore/<Page>": puts a deleted page back from what its deletion kept
// (its owner or an administrator), checking its last revision in again.
void wiki_handle_restore(WikiRequest &rq);
void wiki_handle_pwreset(WikiRequest &rq);
void wiki_handle_search(WikiRequest &rq);
void wiki_handle_support(WikiRequest &rq);
void wiki_handle_filter(WikiRequest &rq);
// The own home page's settings: a new feed token, the double-click editor.
void wiki_handle_settings(WikiRequest &rq);

// Attachments: serving (GET /Attachment/<Page>?name=), uploading (POST
// multipart to /Upload/<Page>), deleting (POST /DeleteAttachment/<Page>),
// and the answer to an upload above the limit (called by the request
// reader, not dispatched: it has no request to check).
void wiki_handle_attachment(WikiRequest &rq);
// The header of every answer about an attachment, errors included: a
// browser must never guess a type of its own from the bytes.
inline constexpr const char *ATTACHMENT_NOSNIFF = "X-Content-Type-Options: nosniff";
void wiki_handle_upload(WikiRequest &rq);
void wiki_handle_upload_too_large(httpd *srv);
void wiki_handle_detach(WikiRequest &rq);
// The largest attachment in bytes: "uploadlimit" in section "Files".
size_t wiki_get_uploadlimit();
// POST /Editing/<Page>: the editor's script reports that its user has the
// page's editor open (app/editing_handler.cpp); a page not made yet records
// nothing.
void wiki_handle_editing(WikiRequest &rq);
// Drafts: POST /Draft/<Page> keeps the editor's fields as the user's draft
// (a plain-text answer, status 200, when kept), or with "restore" or
// "discard" answers the editor from the draft or without it. The answer
// to a draft above the body limit is called by the request reader.
void wiki_handle_draft(WikiRequest &rq);
void wiki_handle_draft_too_large(httpd *srv);
// Renaming a page: POST /Rename/<Page> with the field "newname".
void wiki_handle_rename(WikiRequest &rq);
// The wiki's script (GET /Files/tarnwell.js), from the binary itself.
void wiki_handle_script(WikiRequest &rq);
// The full backup for administrators: GET /FullBackup/<any name>.tar.
void wiki_handle_fullbackup(WikiRequest &rq);
// The administration of users (app/admin.cpp): GET /Admin/Users shows every
// user and the last lines of the logs, POST (with the form token) acts.
void wiki_handle_admin(WikiRequest &rq);
// "/Invitation/<Name>?code=": the form with which an invited user chooses
// a password (GET), and its answer (POST), without a login.
void wiki_handle_invitation(WikiRequest &rq);
// What every request of a login that must change its password gets: the
// form for the new password, or (POST with its fields) the change.
void wiki_answer_password_change(httpd *srv, Answer &a);
// The address of an invitation (absolute, from the wiki's base address).
std::string wiki_invitation_link(const std::string &name, const std::string &code);
// Sends the invitation's link to the user, where that is possible.
void wiki_mail_invitation(const Page *page, const std::string &link);
