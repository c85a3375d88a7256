// The editor's report that its user has the page open.
#include "app/handlers.h"
#include "http/svr.h"
#include "markup/render.h"
#include "store/page.h"
#include "users/user.h"

void wiki_handle_editing(WikiRequest &rq) {
    Page *page = rq.page;
    // Only the user's own notice, and only where they may change the page:
    // nobody can name someone else as editing.
    if (page && (!page_is_seen(page) || !page_is_writable(page))) {
        out_write_error(rq.answer, "403", "Sie d\xFCrfen diese Seite nicht \xE4ndern!",
                        "Wer eine Seite nicht \xE4ndern darf, bearbeitet sie auch nicht.");
        return;
    }
    // A page not saved yet has no record to note it in.
    if (page) page_set_editor(page, user_get_logname(rq.answer));
    svr_set_contenttype(rq.srv, "text/plain; charset=UTF-8");
    svr_puts(rq.srv, "ok\n");
}
