#include "markup/directives_history.h"

#include "history/rcs.h"
#include "http/http.h"
#include "http/var.h"
#include "markup/parser.h"
#include "store/page.h"
#include "store/page_list.h"

namespace {

const char *request_value(const char *name) {
    return var_get_val(server->variables, name);
}

// A page the user may not see leaves no trace, not even its revisions.
bool hidden_from_user(const char *name) {
    Page *page = pagelist_find_page(name);
    return page && !page_is_seen(page);
}

} // namespace

void do_history() {
    const char *page = request_value("page");
    if (!page) {
        out->Puts("[PageHistory]");
        return;
    }
    if (hidden_from_user(page)) return;
    out->TableBegin(5);
    out->TableHeadBegin();
    for (const char *head : {"Von", "Nach", "Datum", "Ge\xE4ndert von", "Differenzen"}) {
        out->TableCellBegin();
        out->Puts(head);
        out->TableCellEnd();
    }
    out->TableHeadEnd();
    rcs_log(page);
    out->TableEnd();
}

void do_diffs() {
    const char *page = request_value("page");
    const char *rev1 = request_value("rev1");
    const char *rev2 = request_value("rev2");
    if (!page || !rev1 || !rev2) {
        out->Puts("[PageDiffs]");
        return;
    }
    if (hidden_from_user(page)) return;
    rcs_diff(page, rev1, rev2);
}

void do_revision() {
    const char *rev2 = request_value("rev2");
    out->Puts(rev2 ? rev2 : "[PageRevision]");
}
