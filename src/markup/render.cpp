#include "markup/render.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/answer.h"
#include "base/types.h"
#include "base/ui_text.h"
#include "base/var.h"
#include "markup/blocks.h"
#include "markup/body_cache.h"
#include "markup/parser.h"
#include "pages/create.h"
#include "store/page_list.h"
#include "store/renames.h"

namespace {

// Repeated views append to the filter; the cut keeps the cookie bounded.
constexpr size_t CATEGORY_MAX = 511;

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
void write_error_from_memory(Answer &a) {
    int status = std::atoi(answer_status(a));
    if (status < 400) answer_set_status(a, "500");
    Page *page = page_new("ErrorPage", 0);
    if (!page) {
        answer_send_headers(a);
        return;
    }
    page->text = create_errorpage_text();
    out_print_page(a, page, MODE_NORMAL);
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
int print_page(Answer &a, Page *page, int mode, bool keep) {
    if (page_text_unreadable(page)) {
        out_write_unreadable(a, page);
        return 0;
    }
    OutAnswer rendering(a);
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

void out_write_page(Answer &a, const char *name, int mode) {
    if (!name) name = "";
    if (Page *page = pagelist_find_page(name)) {
        if (!page_is_seen(page)) {
            if (writing_error) {
                write_error_from_memory(a);
                return;
            }
            out_write_error(a, "403", ui_text(Text::NotAllowedMsg), ui_text(Text::NotAllowedDsc));
            return;
        }
        if (page_is_category(page)) set_category(a, name);
        print_page(a, page, mode, true);
        return;
    }

    if (create_is_special(name)) {
        // Looked up again so that a creation that reports success but left
        // no page cannot send us round in circles.
        if (create_special_page(name) && pagelist_find_page(name)) {
            out_write_page(a, name, MODE_NORMAL);
            return;
        }
        fprintf(stderr, "Page = %s\n", name);
        fflush(stderr);
        std::string msg = std::string("Could not create the built-in page ") + name;
        answer_log(a, "error", msg.c_str());
        if (writing_error)
            write_error_from_memory(a);
        else
            out_write_error(a, "500", cannot_create_msg, cannot_create_dsc);
        return;
    }

    if (out_write_renamed(a, name)) return;

    // Copied: name may be the answer's own page field.
    std::string wanted = name;
    a.page = wanted;
    out_write_page(a, "EditPage", MODE_EDIT);
}

const Page *out_renamed_target(const char *name) {
    std::string to = renames_target(name ? name : "");
    const Page *page = to.empty() ? nullptr : pagelist_find_page(to.c_str());
    // Whoever may not see the page is not told its new name either.
    return page && page_is_seen(page) ? page : nullptr;
}

bool out_write_renamed(Answer &a, const char *name) {
    const Page *target = out_renamed_target(name);
    if (!target) return false;
    Page *page = page_new(name, 0);
    if (!page) return false;
    page->text = "Diese Seite wurde in " + target->name + " umbenannt.\n";
    // The footer names the last change of the page under its new name.
    page->owner = target->owner;
    page->time = target->time;
    out_print_page(a, page, MODE_NORMAL);
    page_free(page);
    return true;
}

int out_print_page(Answer &a, Page *page, int mode) {
    return print_page(a, page, mode, false);
}

void out_write_unreadable(Answer &a, const Page *page) {
    std::string line = "Text file of page " + page->name + " cannot be read";
    answer_log(a, "error", line.c_str());
    out_write_error(a, "500", unreadable_msg, unreadable_dsc);
}

void out_write_error(Answer &a, const char *num, const char *msg, const char *dsc) {
    ErrorScope scope;
    answer_set_status(a, num);
    // A null text leaves what was there, as a request variable would.
    if (msg) a.errormsg = msg;
    if (dsc) a.errordsc = dsc;
    out_write_page(a, "ErrorPage", MODE_NORMAL);
}

void set_category(Answer &a, const char *addition) {
    if (!addition) return;
    const char *value = answer_value(a, "tarnwell-category");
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
    answer_set_cookie(a, "tarnwell-category", filter.c_str());
    if (!a.values) return;
    var_del(*a.values, "tarnwell-category");
    var_set(*a.values, "tarnwell-category", filter.c_str());
}
