#include "app/dispatch.h"

#include <algorithm>
#include <string>

#include "app/handlers.h"
#include "app/tarnwell.h"
#include "base/misc.h"
#include "base/types.h"
#include "base/var.h"
#include "config/settings.h"
#include "http/svr.h"
#include "markup/render.h"
#include "output/out-htm.h"
#include "store/page.h"
#include "store/page_list.h"
#include "users/html.h"
#include "users/user.h"

namespace {

void refuse(Answer &a, const char *num, const ErrorText &text) {
    out_write_error(a, num, text.msg, text.dsc);
}

// A name that is no WikiWord; false once it has been answered.
bool name_allowed(WikiRequest &rq, const Route &row) {
    if (is_wikiword(rq.name.c_str())) return true;
    switch (row.name) {
    case NameRule::Any:
        return true;
    case NameRule::StartPage:
    case NameRule::Counted:
        svr_set_response(rq.srv, "404");
        out_write_page(rq.answer, "StartPage", MODE_NORMAL);
        if (row.name == NameRule::Counted) wiki_count_call();
        return false;
    case NameRule::Late:
        out_write_page(rq.answer, "StartPage", MODE_NORMAL);
        svr_set_response(rq.srv, "404");
        wiki_count_call();
        return false;
    case NameRule::Missing:
        refuse(rq.answer, "404", row.refusals->missing);
        return false;
    }
    return true;
}

// The page the row needs; false once its refusal has been answered.
bool page_allowed(WikiRequest &rq, const Route &row) {
    if (row.need == Need::None) return true;
    rq.page = pagelist_find_page(rq.name.c_str());
    if (row.need >= Need::Exists && !rq.page) {
        refuse(rq.answer, "404", row.refusals->missing);
        return false;
    }
    if (row.need >= Need::Seen && !page_is_seen(rq.page)) {
        refuse(rq.answer, "403", row.refusals->unseen);
        return false;
    }
    if (row.need >= Need::Writable && !page_is_writable(rq.page)) {
        refuse(rq.answer, "403", row.refusals->unwritable);
        return false;
    }
    return true;
}

// Where a login returns to: the address the login form carries, else the
// address of a GET or of a login posted without one; the start page for
// any other POST, whose fields are gone with it.
std::string login_target(httpd *srv, const Answer &a) {
    if (const char *posted = answer_value_from(a, "returnto", VAR_BODY)) return posted;
    if (a.method != HTTP_GET && !answer_value_from(a, "username", VAR_BODY)) return {};
    // The path as the server cleaned it, with the query it cut off, as the
    // request line has it.
    std::string address = srv->request.path;
    const std::string &line = srv->request.requestLine;
    size_t start = line.find(' ');
    while (start != std::string::npos && start < line.size() && line[start] == ' ')
        ++start;
    size_t end = std::min(line.find(' ', start), line.size());
    size_t query = line.find('?', start);
    if (start < line.size() && query < end) address += line.substr(query, end - query);
    return address;
}

} // namespace

void wiki_dispatch(httpd *srv, const Route &row) {
    if (row.header) svr_add_header(srv, row.header);
    Answer &a = wiki_answer(srv);
    if (row.access != Access::Open && !user_is_authenticated(a)) {
        html_login_page(a, login_target(srv, a));
        return;
    }
    if (row.access != Access::Open && user_logged_in_by_form()) {
        user_answer_login(a, login_target(srv, a));
        return;
    }
    if (row.access == Access::Logoff && var_get_val(srv->variables, "logoff")) {
        user_logoff(a);
        html_login_page(a);
        return;
    }
    // The first login with the initial password chooses a new one before
    // anything else (and before a second factor, which needs it).
    if (row.access != Access::Open && user_must_change_password(a)) {
        wiki_answer_password_change(srv, a);
        return;
    }
    // An administrator who must have a second factor sees the own home
    // page's enrolment in place of anything else, until it is set up.
    if (row.access != Access::Open && row.handler != wiki_handle_settings &&
        user_must_enrol_totp(a)) {
        HtmlNotice notice("Als Administrator brauchen Sie einen zweiten Faktor: Bitte richten Sie "
                          "ihn zuerst ein.");
        out_write_page(a, user_get_logname(a), MODE_NORMAL);
        return;
    }
    if (row.method && !wiki_check_method(a, row.method)) return;
    if (row.admin && !user_is_admin(a)) {
        refuse(a, "403", row.refusals->notAdmin);
        return;
    }
    WikiRequest rq{srv, a, {}, nullptr};
    // The name is read only now: reading it decodes and cuts the path, which
    // the access log shows as it is when the handler is done.
    if (row.namedir) {
        rq.name = wiki_get_pagename(srv, row.namedir);
        if (!name_allowed(rq, row)) return;
    }
    if (!page_allowed(rq, row)) return;
    row.handler(rq);
}
