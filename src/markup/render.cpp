#include "markup/render.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/types.h"
#include "http/svr.h"
#include "base/var.h"
#include "markup/blocks.h"
#include "markup/body_cache.h"
#include "markup/parser.h"
#include "pages/create.h"
#include "store/page_list.h"

namespace {

// Repeated views append to the filter; the cut keeps the cookie bounded.
constexpr size_t CATEGORY_MAX = 511;

const char not_allowed_msg[] = "You are not allowed to view this page!";
const char not_allowed_dsc[] =
    "It may be the case, that somebody did change the permissions, and you just tried to "
    "access the page afterwards.\n\nAlso it may be, that you are one of these bad guys that "
    "want to see things that you better should not see. If you just would have heard on your "
    "mom...";

// Set while the error page is being written, so that an ErrorPage the viewer
// may not see ends in the bare status instead of asking for itself again.
bool writing_error = false;

struct ErrorScope {
    bool saved;
    ErrorScope() : saved(writing_error) { writing_error = true; }
    ~ErrorScope() { writing_error = saved; }
    ErrorScope(const ErrorScope &) = delete;
    ErrorScope &operator=(const ErrorScope &) = delete;
};

// The error page when the page itself cannot be shown (it could not be
// created, or its owner hid it): its template rendered from a record that
// never enters the page list. The status is an error status whatever the
// caller set, since an empty success answer would hide the failure.
void write_error_from_memory() {
    int status = std::atoi(server->response.response.c_str());
    if (status < 400) svr_set_response(server, "500");
    Page *page = page_new("ErrorPage", 0);
    if (!page) {
        svr_send_headers(server);
        return;
    }
    page->text = create_errorpage_text();
    out_print_page(page, MODE_NORMAL);
    page_free(page);
}

const char unreadable_msg[] = "Diese Seite kann nicht gelesen werden!";
const char unreadable_dsc[] =
    "Ihre Textdatei ist vorhanden, l\xe4sst sich aber nicht lesen. Damit ihr Text nicht "
    "verloren geht, wird sie weder gezeigt noch bearbeitet. N\xe4heres steht im "
    "Fehlerprotokoll.";

const char cannot_create_msg[] = "Die Seite konnte nicht angelegt werden!";
const char cannot_create_dsc[] =
    "Das Seitenverzeichnis nimmt keine neue Seite auf (voll oder schreibgesch\xfctzt?). "
    "N\xe4heres steht im Fehlerprotokoll.";

// out_print_page; with keep, a screen view's body comes from (and goes to)
// the cache of rendered bodies.
int print_page(Page *page, int mode, bool keep) {
    if (page_text_unreadable(page)) {
        out_write_unreadable(page);
        return 0;
    }
    if (mode == MODE_PRINT)
        out = &prt;
    else if (mode == MODE_RTF)
        out = &rtf;
    else
        out = &htm;
    int result =
        keep ? do_page(page, mode,
                       [page, mode](const char *text) { body_cache_write(page, mode, text); })
             : do_page(page, mode);
    out = &htm;
    return result;
}

} // namespace

void out_write_page(const char *name, int mode) {
    if (!name) name = "";
    if (Page *page = pagelist_find_page(name)) {
        if (!page_is_seen(page)) {
            if (writing_error) {
                write_error_from_memory();
                return;
            }
            out_write_error("403", not_allowed_msg, not_allowed_dsc);
            return;
        }
        if (page_is_category(page)) set_category(name);
        print_page(page, mode, true);
        return;
    }

    if (create_is_special(name)) {
        // Looked up again so that a creation that reports success but left
        // no page cannot send us round in circles.
        if (create_special_page(name) && pagelist_find_page(name)) {
            out_write_page(name, MODE_NORMAL);
            return;
        }
        fprintf(stderr, "Page = %s\n", name);
        fflush(stderr);
        std::string msg = std::string("Could not create the built-in page ") + name;
        svr_write_errorlog(server, "error", msg.c_str());
        if (writing_error)
            write_error_from_memory();
        else
            out_write_error("500", cannot_create_msg, cannot_create_dsc);
        return;
    }

    // Copied: name may live in the variable list that var_set changes.
    std::string wanted = name;
    var_set(server->variables, "page", wanted.c_str());
    out_write_page("EditPage", MODE_EDIT);
}

int out_print_page(Page *page, int mode) {
    return print_page(page, mode, false);
}

void out_write_unreadable(const Page *page) {
    std::string line = "Text file of page " + page->name + " cannot be read";
    svr_write_errorlog(server, "error", line.c_str());
    out_write_error("500", unreadable_msg, unreadable_dsc);
}

void out_write_error(const char *num, const char *msg, const char *dsc) {
    ErrorScope scope;
    svr_set_response(server, num);
    var_set(server->variables, "errormsg", msg);
    var_set(server->variables, "errordsc", dsc);
    out_write_page("ErrorPage", MODE_NORMAL);
}

void set_category(const char *addition) {
    if (!addition) return;
    const char *value = var_get_val(server->variables, "tarnwell-category");
    // The old filter may come from the query string as well as from the
    // cookie; a line break or ";" in it would forge header lines or cookie
    // attributes, so it ends there.
    std::string old = value ? value : "";
    old.resize(std::min(old.find_first_of("\r\n;"), old.size()));
    std::string filter = addition;
    if (!old.empty()) {
        filter = old + '+' + addition;
        if (filter.size() > CATEGORY_MAX) filter.resize(CATEGORY_MAX);
    }
    svr_set_cookie(server, "tarnwell-category", filter.c_str());
    var_del(server->variables, "tarnwell-category");
    var_set(server->variables, "tarnwell-category", filter.c_str());
}
