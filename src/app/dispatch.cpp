#include "app/dispatch.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/handlers.h"
#include "app/tarnwell.h"
#include "base/misc.h"
#include "base/types.h"
#include "base/var.h"
#include "config/settings.h"
#include "http/multipart.h"
#include "http/request.h"
#include "http/svr.h"
#include "markup/render.h"
#include "output/out-htm.h"
#include "store/page.h"
#include "store/page_list.h"
#include "users/audit.h"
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

constexpr const char *FORGERY_TEXT =
    "Die Anfrage wurde abgewiesen: Sie kam nicht von einem Formular dieses Wikis. Bitte laden "
    "Sie die Seite neu und versuchen Sie es noch einmal.";

std::string lower(std::string_view s) {
    std::string r(s);
    // ASCII only: the names of schemes and hosts.
    for (char &c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// The origin of an http or https address as a browser names it: scheme and
// host in lower case, the port only when it is not the scheme's own; empty
// for anything else (which then matches no origin).
std::string origin_of(std::string_view url) {
    size_t sep = url.find("://");
    if (sep == std::string_view::npos) return {};
    std::string scheme = lower(url.substr(0, sep));
    if (scheme != "http" && scheme != "https") return {};
    std::string_view rest = url.substr(sep + 3);
    std::string host = lower(rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size())));
    if (host.empty() || host.find_first_of("@\\ ") != std::string::npos) return {};
    size_t colon = host.rfind(':');
    // A colon inside the brackets of an IPv6 address is no port.
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        std::string_view port = std::string_view(host).substr(colon + 1);
        if (port.empty() || (scheme == "http" && port == "80") ||
            (scheme == "https" && port == "443"))
            host.resize(colon);
    }
    return scheme + "://" + host;
}

// The wiki's own origin: the configured address, else the Host the client
// asked for; empty when the request names none.
std::string own_origin(const httpd *srv) {
    if (!wiki->baseurl.empty()) return origin_of(wiki->baseurl);
    if (srv->request.host.empty()) return {};
    return origin_of("http://" + srv->request.host);
}

// The foreign origin a browser says the request came from, or empty when
// it came from the wiki's own pages or names none. A repeated Origin, an
// opaque one ("null": a sandboxed frame, a data: page) and a Referer that is
// no http address all count as foreign.
std::string foreign_origin(const httpd *srv) {
    const httpReq &req = srv->request;
    std::string sent;
    if (req.originLines > 0)
        sent = req.originLines > 1 ? std::string("(mehrere)") : req.origin;
    else if (!req.referer.empty())
        sent = req.referer;
    else
        return {};
    std::string own = own_origin(srv);
    std::string from = origin_of(sent);
    if (!own.empty() && from == own) return {};
    // The origin only: a Referer's path and query may carry what is no one's business.
    if (!from.empty()) return from;
    return sent.empty() ? std::string("(leer)") : sent.substr(0, 64);
}

// Both logs of a request refused as not sent by the wiki's own form.
void log_forgery(httpd *srv, const Answer &a, const char *why, const std::string &detail) {
    std::string line = std::string("Cross-site request refused (") + why +
                       "): " + srv->request.path + (detail.empty() ? "" : " from " + detail);
    svr_write_errorlog(srv, "error", line.c_str());
    audit_write(a, "cross-site-refused", srv->request.path,
                std::string(why) + (detail.empty() ? "" : " " + detail));
}

// Refused: 403 and the page that says so (it needs no login). Nothing else
// is done.
void refuse_forgery(httpd *srv, Answer &a, const char *why, const std::string &detail) {
    log_forgery(srv, a, why, detail);
    html_refusal_page(a, FORGERY_TEXT);
}

// An upload's fields are no request variables (its body is kept whole):
// its token is taken from its own part, so that the check reads it as a
// body field like any other form's. The wiki's upload form sends it first:
// a body that breaks further on still shows it was the wiki's form, and its
// handler says what is wrong with the rest.
void take_multipart_token(httpd *srv, const Answer &a) {
    if (answer_value_from(a, FORM_TOKEN_FIELD, VAR_BODY)) return;
    std::string boundary;
    const char *type = request_get_type(srv);
    if (!type || !multipart_boundary(type, boundary)) return;
    std::string_view body = request_body(srv);
    std::vector<MultipartPart> parts;
    std::string first;
    if (multipart_parse(body, boundary, parts) != MULTIPART_OK) {
        size_t end = body.find("\r\n--" + boundary, 2 + boundary.size());
        if (end == std::string_view::npos) return;
        first = std::string(body.substr(0, end)) + "\r\n--" + boundary + "--\r\n";
        if (multipart_parse(first, boundary, parts) != MULTIPART_OK) return;
    }
    for (const MultipartPart &p : parts) {
        // A token is 32 hex digits; anything much longer is none.
        if (p.filename || p.name != FORM_TOKEN_FIELD || p.data.size() > 64) continue;
        var_set_from(srv->variables, FORM_TOKEN_FIELD, std::string(p.data).c_str(), VAR_BODY);
        return;
    }
}

// Whether the form token of a POST is the login's; false once the request
// has been answered.
bool token_allowed(WikiRequest &rq, const Route &row) {
    take_multipart_token(rq.srv, rq.answer);
    if (user_check_form_token(rq.answer)) return true;
    log_forgery(
        rq.srv, rq.answer,
        answer_value_from(rq.answer, FORM_TOKEN_FIELD, VAR_BODY) ? "wrong token" : "no token", {});
    if (!row.staleToken || !row.staleToken(rq)) html_refusal_page(rq.answer, FORGERY_TEXT);
    return false;
}

// A HEAD request is answered by the GET handler but counts as no page
// request: the count is put back once it is answered.
struct UncountedHead {
    bool head;
    int calls = wiki_get_calls();
    ~UncountedHead() {
        if (head) wiki->calls = calls;
    }
};

} // namespace

void wiki_dispatch(httpd *srv, const Route &row) {
    if (row.header) svr_add_header(srv, row.header);
    Answer &a = wiki_answer(srv);
    UncountedHead uncounted{a.head};
    // Before the login is judged: a login by another site's form is refused too.
    if (a.method == HTTP_POST && row.forgery != Forgery::Free) {
        std::string from = foreign_origin(srv);
        if (!from.empty()) {
            refuse_forgery(srv, a, "foreign origin", from);
            return;
        }
    }
    if (row.access != Access::Open && !user_is_authenticated(a)) {
        html_login_page(a, login_target(srv, a));
        return;
    }
    if (row.access != Access::Open && user_logged_in_by_form()) {
        user_answer_login(a, login_target(srv, a));
        return;
    }
    WikiRequest rq{srv, a, {}, nullptr};
    // Only a posted logoff with its token ends the login: a link to
    // ?logoff= on another site must not.
    if (row.access == Access::Logoff && a.method == HTTP_POST &&
        answer_value_from(a, "logoff", VAR_BODY)) {
        if (!token_allowed(rq, row)) return;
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
    if (row.forgery == Forgery::Token && row.access != Access::Open && a.method == HTTP_POST &&
        !token_allowed(rq, row))
        return;
    if (row.admin && !user_is_admin(a)) {
        refuse(a, "403", row.refusals->notAdmin);
        return;
    }
    // The name is read only now: reading it decodes and cuts the path, which
    // the access log shows as it is when the handler is done.
    if (row.namedir) {
        rq.name = wiki_get_pagename(srv, row.namedir);
        if (!name_allowed(rq, row)) return;
    }
    if (!page_allowed(rq, row)) return;
    row.handler(rq);
}
