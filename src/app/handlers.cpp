#include "app/handlers.h"

#include <cstring>

#include "app/tarnwell.h"
#include "base/misc.h"
#include "base/types.h"
#include "base/ui_text.h"
#include "base/var.h"
#include "config/cfg.h"
#include "feeds/backup.h"
#include "feeds/rss20.h"
#include "feeds/tar.h"
#include "http/request.h"
#include "http/svr.h"
#include "markup/render.h"
#include "output/script.h"
#include "store/page_list.h"
#include "users/audit.h"
#include "users/user.h"

namespace {

// The view handlers other than the normal view: the page (or built-in page)
// for the name the dispatcher checked.
void view(WikiRequest &rq, const char *pagename, int mode, bool set_page) {
    const char *name = rq.name.c_str();
    // The editor and the source view show the text itself: one that
    // cannot be read gets the error, not an empty form to save.
    const Page *subject = rq.page;
    if ((mode == MODE_EDIT || mode == MODE_ASCII) && page_text_unreadable(subject)) {
        out_write_unreadable(rq.answer, subject);
        wiki_count_call();
        return;
    }
    if (set_page) rq.answer.page = name;
    out_write_page(rq.answer, pagename ? pagename : name, mode);
    wiki_count_call();
}

} // namespace

int wiki_get_pagemode(httpd *srv) {
    const char *mode = var_get_val(srv->variables, "mode");
    if (!mode) return MODE_HTML;
    if (std::strcmp(mode, "htm") == 0) return MODE_HTML;
    if (std::strcmp(mode, "reverse") == 0) return MODE_REVERSE;
    if (std::strcmp(mode, "edit") == 0) return MODE_EDIT;
    if (std::strcmp(mode, "print") == 0) return MODE_PRINT;
    if (std::strcmp(mode, "txt") == 0) return MODE_ASCII;
    if (std::strcmp(mode, "rtf") == 0) return MODE_RTF;
    return MODE_HTML;
}

const char *wiki_get_pagename(httpd *srv, const char *dir) {
    request_get_uri(srv);
    std::string &path = srv->request.path;
    size_t skip = dir ? std::strlen(dir) : 0;
    // The prefix is skipped by its length, not compared.
    if (path.size() <= skip) return "";
    size_t dot = path.find('.', skip);
    if (dot != std::string::npos) path.resize(dot);
    return path.c_str() + skip;
}

bool wiki_check_method(Answer &a, int wanted) {
    int method = a.method;
    if (method == wanted) return true;
    const char *dsc = ui_text(Text::WrongMethodUnknown);
    if (method == HTTP_GET)
        dsc = ui_text(Text::WrongMethodGet);
    else if (method == HTTP_POST)
        dsc = ui_text(Text::WrongMethodPost);
    answer_add_header(a, wanted == HTTP_POST ? "Allow: POST" : "Allow: GET, HEAD");
    out_write_error(a, "405", ui_text(Text::WrongMethodMsg), dsc);
    return false;
}

void wiki_handle_page(WikiRequest &rq) {
    const char *name = rq.name.c_str();
    rq.answer.page = name;
    out_write_page(rq.answer, name, MODE_NORMAL);
    wiki_count_call();
}

void wiki_handle_print(WikiRequest &rq) {
    view(rq, nullptr, MODE_PRINT, true);
}
void wiki_handle_text(WikiRequest &rq) {
    view(rq, "SourcePage", MODE_ASCII, true);
}
void wiki_handle_rtf(WikiRequest &rq) {
    view(rq, nullptr, MODE_RTF, false);
}
void wiki_handle_hist(WikiRequest &rq) {
    view(rq, "HistoryPage", MODE_NORMAL, true);
}
void wiki_handle_reverse(WikiRequest &rq) {
    view(rq, "ReversePage", MODE_NORMAL, true);
}
void wiki_handle_edit(WikiRequest &rq) {
    view(rq, "EditPage", MODE_EDIT, true);
}

void wiki_handle_rss(WikiRequest &rq) {
    httpd *srv = rq.srv;
    // Feed readers carry no login: the address with a user's personal token
    // opens the feed, unless the configuration keeps it open to everyone
    // (General, publicfeed=yes). Without either, there is no such file.
    const char *open = cfg_get_str(wiki_get_config(), "General", "publicfeed", "no");
    if (std::strcmp(open, "yes") != 0 &&
        !user_find_feed_token(var_get_val(srv->variables, "token"))) {
        svr_send_err404(srv);
        return;
    }
    rss_handle_feed(rq.answer, wiki_get_pagename(srv, "/Files/"));
}

void wiki_handle_tar(WikiRequest &rq) {
    httpd *srv = rq.srv;
    // "/Files/" has the length of "/Backup": the archive's file name.
    const char *filename = wiki_get_pagename(srv, "/Files/");
    // A HEAD request takes no backup: only the header block goes out.
    if (!rq.answer.head) audit_write(rq.answer, "backup-pages", "", filename + (*filename == '/'));
    tar_create_tarfile(rq.answer, filename);
}

void wiki_handle_fullbackup(WikiRequest &rq) {
    std::string filename = backup_filename(wiki_get_wikiname(), time(nullptr));
    if (!rq.answer.head) audit_write(rq.answer, "backup-full", "", filename);
    backup_create_full(rq.answer, filename.c_str());
}

void wiki_handle_script(WikiRequest &rq) {
    httpd *srv = rq.srv;
    // The pages name it with its version: a changed script has a new address.
    svr_add_header(srv, "Cache-Control: public, max-age=31536000, immutable");
    svr_set_contenttype(srv, "text/javascript; charset=UTF-8");
    std::string_view text = script_text();
    svr_puts(srv, text);
}
