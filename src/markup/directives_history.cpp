#include "markup/directives_history.h"

#include <string>

#include "base/answer.h"
#include "base/misc.h"
#include "history/rcs.h"
#include "markup/directives.h"
#include "markup/parser.h"
#include "output/out-history.h"
#include "store/page.h"
#include "store/page_list.h"

namespace {

const char *request_value(const char *name) {
    return answer_value(out_answer(), name);
}

// A page the user may not see leaves no trace, not even its revisions.
bool hidden_from_user(const char *name) {
    Page *page = pagelist_find_page(name);
    return page && !page_is_seen(page);
}

} // namespace

void do_history() {
    const char *page = answer_page(out_answer());
    if (!page) {
        out->Puts("[PageHistory]");
        return;
    }
    if (hidden_from_user(page)) return;
    // The two radio columns choose the revisions that the button compares.
    bool form = out == &htm;
    Answer &a = out_answer();
    if (form) {
        answer_puts(a, "<form method=\"get\" class=\"history\" action=\"/Diff/");
        xml_puts(page);
        answer_puts(a, "\">\n");
    }
    out->TableBegin(6);
    out->TableHeadBegin();
    for (const char *head : {"Von", "Nach", "Version", "Datum", "Ge\xE4ndert von", "Differenzen"}) {
        out->TableCellBegin();
        out->Puts(head);
        out->TableCellEnd();
    }
    out->TableHeadEnd();
    // Listed once per rendering, however often the page asks for it.
    const std::vector<RcsRevision> &revs = directive_cached_revisions(page);
    rcs_write_rows(page, revs);
    size_t rows = revs.size();
    out->TableEnd();
    if (form) {
        if (rows > 1)
            answer_puts(a, "<input class=\"content\" type=\"submit\" value=\"Gew\xE4hlte "
                           "Versionen vergleichen\">\n");
        answer_puts(a, "</form>\n");
    }
}

void do_diffs() {
    const char *page = answer_page(out_answer());
    const char *rev1 = request_value("rev1");
    const char *rev2 = request_value("rev2");
    if (!page || !rev1 || !rev2) {
        out->Puts("[PageDiffs]");
        return;
    }
    if (hidden_from_user(page)) return;
    // A few lines around each change, or the whole text with the changes
    // marked in it.
    bool whole = request_value("full") != nullptr;
    if (rcs_is_revision(rev1) && rcs_is_revision(rev2)) {
        std::string url = std::string("/Diff/") + page + "?rev1=" + rev1 + "&rev2=" + rev2;
        if (!whole) url += "&full=yes";
        out->external_link(url.c_str(), whole ? "Nur die \xC4nderungen zeigen"
                                              : "Den ganzen Text mit den \xC4nderungen zeigen");
    }
    rcs_diff(page, rev1, rev2, whole);
}

void do_revision() {
    // The revision view names the revision it shows, the difference view
    // the newer one it compares.
    const char *rev = request_value("rev");
    if (!rev) rev = request_value("rev2");
    out->Puts(rev ? rev : "[PageRevision]");
}
