// The views of a page's revisions: one old revision read (screen, print,
// RTF or source), the difference between any two, and the restore of one
// as a new revision.
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/handlers.h"
#include "app/tarnwell.h"
#include "base/misc.h"
#include "base/types.h"
#include "base/var.h"
#include "history/rcs.h"
#include "http/request.h"
#include "http/svr.h"
#include "markup/blocks.h"
#include "markup/parser.h"
#include "markup/render.h"
#include "output/out-history.h"
#include "output/out-htm.h"
#include "store/page.h"
#include "store/page_list.h"
#include "users/audit.h"
#include "users/html.h"
#include "users/user.h"

namespace {

const char *value(httpd *srv, const char *name) {
    return var_get_val(srv->variables, name);
}

// The page and its revisions, once a view has checked what it was asked.
struct Target {
    Page *page = nullptr;
    std::vector<RcsRevision> revs;
};

// The checks every revision view makes first, in an order that gives
// nothing away and runs nothing on bad input: the revision texts (400),
// the page (404), the right to see it (403, answered as the page itself
// answers), then the revisions themselves (404). False once the error page
// is written.
bool check_target(Answer &a, const std::string &name, std::initializer_list<const char *> wanted,
                  Target &t) {
    for (const char *rev : wanted) {
        if (!rcs_is_revision(rev)) {
            out_write_error(a, "400", "Das ist keine Versionsnummer!",
                            "Eine Version wird mit Zahlen und Punkten angegeben, zum Beispiel "
                            "1.4; welche es gibt, zeigt die Versionsgeschichte der Seite.");
            return false;
        }
    }
    t.page = pagelist_find_page(name.c_str());
    if (!t.page) {
        out_write_error(a, "404", "Diese Seite gibt es nicht!",
                        "Von einer Seite, die es nicht gibt, gibt es auch keine Versionen.");
        return false;
    }
    if (!page_is_seen(t.page)) {
        out_write_page(a, name.c_str(), MODE_NORMAL); // the 403 of a page not to be seen
        return false;
    }
    t.revs = rcs_revisions(name.c_str());
    for (const char *rev : wanted) {
        if (rcs_find_revision(t.revs, rev)) continue;
        std::string dsc = t.revs.empty()
                              ? "Von der Seite " + name + " sind keine Versionen aufgezeichnet."
                              : "Die Seite " + name + " hat keine Version " + rev +
                                    "; welche es gibt, zeigt ihre Versionsgeschichte.";
        out_write_error(a, "404", "Diese Version gibt es nicht!", dsc.c_str());
        return false;
    }
    return true;
}

// An old text in place of the page's own while one view renders it; the
// record's own (loaded or not) comes back afterwards.
class RevisionText {
  public:
    RevisionText(Page *page, std::string text) : page_(page), saved_(std::move(page->text)) {
        page_->text = std::move(text);
    }
    ~RevisionText() {
        page_->text = std::move(saved_);
        set_page_banner(nullptr);
    }
    RevisionText(const RevisionText &) = delete;
    RevisionText &operator=(const RevisionText &) = delete;

  private:
    Page *page_;
    std::optional<std::string> saved_;
};

void link(const std::string &url, const char *text) {
    out->Puts(" | ");
    out->external_link(url.c_str(), text);
}

// Above the old text: which revision, when and by whom; on the screen also
// the ways to the current text, the difference, the other views of this
// revision and, for whoever may change the page, its restore.
void write_banner(Answer &a, httpd *srv, const Page *page, const RcsRevision &rev,
                  const RcsRevision &head, int mode) {
    const std::string name = page_get_name(page);
    const std::string base = "/Revision/" + name + "?rev=" + rev.revision;
    bool current = rev.revision == head.revision;
    bool screen = out == &htm;
    if (screen)
        svr_puts(srv, "<div class=\"notice revision\">\n");
    else
        out->ParaBegin();
    out->BoldBegin();
    out->Puts(("Version " + rev.revision).c_str());
    out->BoldEnd();
    out->Puts((" vom " + rev.date).c_str());
    if (!rev.user.empty()) {
        out->Puts(", gespeichert von ");
        rcs_print_user(rev.user.c_str());
    }
    if (!rev.note.empty()) out->Puts((" (" + rev.note + ")").c_str());
    out->Puts(current ? ". Das ist die aktuelle Version."
                      : (". Die aktuelle Version ist " + head.revision + ".").c_str());
    if (!screen) {
        out->ParaEnd();
        out->RulerBegin();
        out->RulerEnd();
        return;
    }
    svr_puts(srv, "<br>\n");
    out->external_link(("/Wiki/" + name).c_str(), "Aktuelle Version");
    if (!current)
        link("/Diff/" + name + "?rev1=" + rev.revision + "&rev2=" + head.revision,
             "Unterschied zur aktuellen Version");
    link("/History/" + name, "Versionsgeschichte");
    if (mode == MODE_ASCII)
        link(base, "Ansicht");
    else
        link(base + "&mode=txt", "Quelltext");
    link(base + "&mode=print", "Drucken");
    link("/Revision/" + name + ".rtf?rev=" + rev.revision + "&mode=rtf", "Richtext");
    svr_puts(srv, "\n");
    if (!current && page_is_writable(page)) {
        // A change of the page: posted, never a link a crawler could follow.
        svr_puts(srv, "<form method=\"post\" class=\"restore\" action=\"/RestoreRevision/");
        answer_xml_puts(a, name.c_str());
        svr_puts(srv, "\">\n<input type=\"hidden\" name=\"rev\" value=\"");
        answer_xml_puts(a, rev.revision.c_str());
        svr_printf(srv, "\">\n<input type=\"hidden\" name=\"seqno\" value=\"%d\">\n",
                   page_get_seqno(page));
        answer_puts(a, html_form_token_input(a));
        svr_puts(
            srv,
            "<input class=\"content\" type=\"submit\" value=\"Diese Version wiederherstellen\">\n"
            "</form>\n");
    }
    svr_puts(srv, "</div>\n");
}

} // namespace

void wiki_handle_revision(WikiRequest &rq) {
    httpd *srv = rq.srv;
    const std::string name = rq.name;
    const std::string wanted = value(srv, "rev") ? value(srv, "rev") : "";
    Target t;
    if (!check_target(rq.answer, name, {value(srv, "rev")}, t)) return;
    std::optional<std::string> text = rcs_checkout(name.c_str(), wanted.c_str());
    if (!text) {
        out_write_error(rq.answer, "500", "Diese Version konnte nicht gelesen werden!",
                        "Die Versionsverwaltung gab ihren Text nicht heraus.");
        return;
    }
    int mode = wiki_get_pagemode(srv);
    if (mode != MODE_PRINT && mode != MODE_RTF && mode != MODE_ASCII) mode = MODE_NORMAL;
    rq.answer.page = name;
    var_set(srv->variables, "rev", wanted.c_str());
    const RcsRevision rev = *rcs_find_revision(t.revs, wanted.c_str());
    const RcsRevision head = t.revs.front();
    Page *page = t.page;
    RevisionText hold(page, std::move(*text));
    Answer &a = rq.answer;
    set_page_banner(
        [&a, srv, page, rev, head, mode] { write_banner(a, srv, page, rev, head, mode); });
    if (mode == MODE_ASCII)
        out_write_page(rq.answer, "SourcePage", MODE_ASCII);
    else
        out_print_page(rq.answer, page, mode);
    wiki_count_call();
}

void wiki_handle_diff(WikiRequest &rq) {
    httpd *srv = rq.srv;
    const std::string name = rq.name;
    const char *rev1 = value(srv, "rev1");
    const char *rev2 = value(srv, "rev2");
    Target t;
    // Without both revisions the view shows its placeholders.
    if (rev1 && rev2 && !check_target(rq.answer, name, {rev1, rev2}, t)) return;
    if ((rev1 && !rcs_is_revision(rev1)) || (rev2 && !rcs_is_revision(rev2))) {
        check_target(rq.answer, name, {rev1 ? rev1 : rev2}, t); // the 400 of a malformed one
        return;
    }
    rq.answer.page = name;
    out_write_page(rq.answer, "DiffPage", MODE_NORMAL);
    wiki_count_call();
}

void wiki_handle_restore_revision(WikiRequest &rq) {
    httpd *srv = rq.srv;
    const std::string name = rq.name;
    const std::string wanted = value(srv, "rev") ? value(srv, "rev") : "";
    Target t;
    if (!check_target(rq.answer, name, {value(srv, "rev")}, t)) return;
    Page *page = t.page;
    if (!page_is_writable(page)) {
        out_write_error(rq.answer, "403", "Sie d\xFCrfen diese Seite nicht \xE4ndern!",
                        "Eine \xE4ltere Version kann nur wiederherstellen, wer die Seite \xE4ndern "
                        "darf.");
        return;
    }
    // The restore is a save of the old text: one that another save overtook
    // would undo that save unseen.
    int seqno = var_get_int(srv->variables, "seqno");
    if (!page_is_saveable(page, seqno)) {
        std::string dsc = std::string(page_get_owner(page)) +
                          " hat die Seite ge\xE4ndert, seit Sie die Version aufgerufen haben; "
                          "es wurde nichts wiederhergestellt. Die Versionsgeschichte zeigt die "
                          "\xC4nderung.";
        out_write_error(rq.answer, "409", "Die Seite wurde inzwischen ge\xE4ndert!", dsc.c_str());
        return;
    }
    std::optional<std::string> text = rcs_checkout(name.c_str(), wanted.c_str());
    // A page is never saved empty (that deletes it), so neither is a revision.
    if (!text || text->empty()) {
        out_write_error(rq.answer, "500", "Diese Version konnte nicht gelesen werden!",
                        "Die Versionsverwaltung gab ihren Text nicht heraus; es wurde nichts "
                        "wiederhergestellt.");
        return;
    }
    // Everything but the text stays as it is; the restorer signs the
    // revision, as a save does.
    const std::string title = page_get_title(page);
    const char *topic = page_get_topic(page);
    const std::string topicname = topic ? topic : "";
    const char *group = page_get_groupname(page);
    const std::string groupname = group ? group : "";
    bool priv = page_is_private(page);
    bool hidden = page->flags & PF_HIDDEN;
    rcs_set_note(("wiederhergestellt aus " + wanted).c_str());
    bool saved = page_edit(name.c_str(), title.c_str(), text->c_str(), topicname.c_str(),
                           user_get_logname(rq.answer), nullptr, nullptr, groupname.c_str(),
                           nullptr, seqno, priv, hidden)
                     .ok();
    rcs_set_note(nullptr);
    if (!saved) {
        out_write_error(rq.answer, "500", "Die Version wurde nicht wiederhergestellt!",
                        "Die Seite konnte nicht gespeichert werden.");
        return;
    }
    audit_write(rq.answer, "revision-restore", name, wanted);
    HtmlNotice notice("Version " + wanted +
                      " wurde wiederhergestellt; die Versionsgeschichte zeigt den Schritt, er "
                      "l\xE4sst sich ebenso r\xFC"
                      "ckg\xE4ngig machen.");
    out_write_page(rq.answer, name.c_str(), MODE_HTML);
}
