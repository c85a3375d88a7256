// The handler of the editor's drafts.
#include <string>

#include "app/handlers.h"
#include "app/tarnwell.h"
#include "base/types.h"
#include "base/var.h"
#include "http/svr.h"
#include "markup/editor_drafts.h"
#include "markup/render.h"
#include "output/out-htm.h"
#include "store/drafts.h"
#include "store/page.h"
#include "users/user.h"

namespace {

const char *field(httpd *srv, const char *name) {
    return var_get_val(srv->variables, name);
}

// An absent field becomes an empty string here, so a draft can't tell the two apart; where absence
// matters, the handler asks field() itself.
std::string value(httpd *srv, const char *name) {
    const char *v = field(srv, name);
    return v ? v : "";
}

// EditPage is the page rendered, while answer.page names the one being edited, so it has to be set
// before the output.
void show_editor(WikiRequest &rq) {
    rq.answer.page = rq.name;
    out_write_page(rq.answer, "EditPage", MODE_EDIT);
}

} // namespace

// Does one thing per request: discard, restore or store, tested in that order, so a request with
// both "discard" and "restore" only discards. A null page passes the check below, since a page not
// saved yet can have a draft too.
void wiki_handle_draft(WikiRequest &rq) {
    httpd *srv = rq.srv;
    const char *user = user_get_logname(rq.answer);
    Page *page = rq.page;
    // Only a text that could be saved is kept.
    if (!user || (page && (!page_is_seen(page) || !page_is_writable(page)))) {
        out_write_error(rq.answer, "403", "Sie d\xFCrfen diese Seite nicht \xE4ndern!",
                        "Entw\xFCrfe gibt es nur f\xFCr Seiten, die Sie \xE4ndern d\xFCrfen.");
        return;
    }
    if (field(srv, "discard")) {
        bool gone = draft_remove(user, rq.name);
        if (!gone) answer_log(rq.answer, "error", ("Draft of " + rq.name + " not removed").c_str());
        HtmlNotice notice(gone ? "Der Entwurf wurde verworfen."
                               : "Der Entwurf lie\xDF sich nicht l\xF6schen.");
        show_editor(rq);
        return;
    }
    if (field(srv, "restore")) {
        HtmlNotice notice(draft_load(user, rq.name)
                              ? ""
                              : "Diesen Entwurf gibt es nicht mehr; unten steht die Seite.");
        // The switch takes no request, so it must be on only while this editor is written: a
        // return between the two calls would leave it on for later answers.
        editor_drafts_restore(true);
        show_editor(rq);
        editor_drafts_restore(false);
        return;
    }
    const char *text = field(srv, "text");
    // Tested only now because discarding and restoring need no text.
    if (!text) {
        out_write_error(rq.answer, "400", "Der Entwurf enth\xE4lt keinen Text!",
                        "Entw\xFCrfe sendet der Editor selbst.");
        return;
    }
    Draft d;
    d.page = rq.name;
    d.text = text;
    d.title = value(srv, "title");
    d.topic = value(srv, "topic");
    d.section = value(srv, "section");
    // Token and base revision are kept as the form sent them. Ones read from the page now would
    // match its present state and hide a save made since the form was opened.
    d.token = value(srv, "token");
    d.baserev = value(srv, "baserev");
    d.seqno = var_get_int(srv->variables, "seqno");
    // True when no page of this name exists as the draft is stored.
    d.created = !page;
    if (!draft_save(user, d)) {
        answer_log(rq.answer, "error", ("Draft of " + rq.name + " not stored").c_str());
        out_write_error(rq.answer, "500", "Der Entwurf wurde nicht gespeichert!",
                        "N\xE4heres steht im Fehlerprotokoll.");
        return;
    }
    svr_set_contenttype(srv, "text/plain; charset=UTF-8");
    svr_puts(srv, "Entwurf gespeichert.\n");
}

void wiki_handle_draft_too_large(httpd *srv) {
    // No dispatcher has run yet, so there is no WikiRequest and the login must be checked here.
    Answer &a = wiki_answer(srv);
    // Before a login there is nobody to show the wiki's page to.
    if (!user_is_authenticated(a)) {
        svr_send_err413(srv);
        return;
    }
    // Only the editor's script sends drafts; it tells this answer from the
    // server's own 413 (for no login) by its type.
    svr_set_response(srv, "413");
    svr_set_contenttype(srv, "text/plain; charset=UTF-8");
    svr_puts(srv, "Der Entwurf ist zu gro\xDF: Er darf nicht gr\xF6\xDF"
                  "er sein, als eine Seite beim Speichern sein darf.\n");
}
