// The handlers of the wiki's forms (save, password reset, search, support)
// and of the category-filter switch.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/handlers.h"
#include "app/tarnwell.h"
#include "base/fd.h"
#include "base/misc.h"
#include "base/types.h"
#include "base/ui_text.h"
#include "base/var.h"
#include "history/rcs.h"
#include "http/svr.h"
#include "markup/forms.h"
#include "markup/render.h"
#include "markup/sections.h"
#include "output/out-htm.h"
#include "store/attachment.h"
#include "store/drafts.h"
#include "store/journal.h"
#include "store/page.h"
#include "store/page_list.h"
#include "store/renames.h"
#include "users/audit.h"
#include "users/user.h"

namespace {

const char *field(httpd *srv, const char *name) {
    return var_get_val(srv->variables, name);
}

bool is_yes(const char *value) {
    return value && std::strcmp(value, "yes") == 0;
}

// A listed administrator's account that does not exist yet is made only by an
// administrator: whoever saved it first would own the home page that an
// invitation later makes the administrator's login.
bool claims_admin_account(const Answer &a, const char *name, const char *pagetype) {
    if (!pagetype || std::strncmp(pagetype, "Homepage", 8) != 0) return false;
    const Page *page = pagelist_find_page(name);
    if (page && page->password) return false;
    return user_is_admin_name(name) && !user_is_admin(a);
}

// What decides who may see and change a page.
struct Rights {
    std::string owner, group;
    bool priv = false, hidden = false;
};

Rights rights_of(const Page *page) {
    const char *group = page_get_groupname(page);
    return {page->owner.value_or(""), group ? group : "", page_is_private(page),
            (page->flags & PF_HIDDEN) != 0};
}

const char *yes_no(bool on) {
    return on ? "yes" : "no";
}

// One audit line for each right a save changed. The owner is whoever saved
// last, so its change moves rights only on a private or hidden page.
void audit_rights(const Answer &a, const std::string &name, const Rights &was, const Rights &now) {
    auto changed = [&](const char *action, const std::string &from, const std::string &to) {
        if (from != to)
            audit_write(a, action, name,
                        (from.empty() ? "-" : from) + " -> " + (to.empty() ? "-" : to));
    };
    if (was.priv || was.hidden || now.priv || now.hidden)
        changed("owner-change", was.owner, now.owner);
    changed("private-change", yes_no(was.priv), yes_no(now.priv));
    changed("hidden-change", yes_no(was.hidden), yes_no(now.hidden));
    changed("group-change", was.group, now.group);
}

// Why page_edit turned the save down, in the user's words.
std::string save_refusal(PageEditCheck why, const char *name) {
    switch (why) {
    case PE_NOT_SEEN:
    case PE_NOT_WRITABLE:
        return "Ihre \xC4nderungen wurden nicht gespeichert: Sie d\xFCrfen diese Seite nicht "
               "\xE4ndern.";
    case PE_META_UNREADABLE:
        return "Ihre \xC4nderungen wurden nicht gespeichert: Die Eigenschaften dieser Seite "
               "lassen sich nicht lesen. Damit sie nicht verloren gehen, wird die Seite nicht "
               "\xFC"
               "berschrieben, bis ihre Datei wiederhergestellt ist; N\xE4heres steht im "
               "Fehlerprotokoll.";
    case PE_NOT_SAVEABLE:
        return std::string("Ihre \xC4nderungen wurden nicht gespeichert: ") +
               page_get_owner(pagelist_find_page(name)) + " hat die Seite inzwischen ge\xE4ndert.";
    default:
        return "Ihre \xC4nderungen konnten nicht gespeichert werden.";
    }
}

std::string delete_refusal(const Page *page) {
    if (!page) return "Diese Seite gibt es nicht (mehr).";
    if (page_meta_unreadable(page) && page_is_seen(page))
        return "Die Eigenschaften dieser Seite lassen sich nicht lesen; sie wird nicht "
               "gel\xF6scht, bis ihre Datei wiederhergestellt ist.";
    if (page->password) return "Eine Homepage kann nur ihr Benutzer selbst l\xF6schen.";
    return "Sie d\xFCrfen diese Seite nicht l\xF6schen.";
}

// Why the page's current form is not the one sent; SECTION_GONE: the form
// edits a section its page text does not have.
enum class Stale { NONE, CHANGED, BAD_TOKEN, SECTION_GONE };

// A save (or a deletion) whose form was made from another state of the
// page than the saved one. Pages the user may not see or change are not
// judged here: page_edit refuses them, and no text of theirs is shown.
Stale stale_form(const Page *page, const char *token, int seqno, bool deleting) {
    if (!page) return token && !page_token_parses(token) ? Stale::BAD_TOKEN : Stale::NONE;
    // A deletion from a form without a token keeps its old rules too: none.
    if (deleting && !token) return Stale::NONE;
    if (!page_is_seen(page) || !page_is_writable(page)) return Stale::NONE;
    if (token) {
        if (!page_token_parses(token)) return Stale::BAD_TOKEN;
        return page_get_token(page) == token ? Stale::NONE : Stale::CHANGED;
    }
    // A form without a token (made before tokens) is held to the saves it
    // saw, whoever holds the edit lock: a refused save hands its sender the
    // lock, and the same form sent again would overwrite what it missed.
    return seqno >= page_get_seqno(page) ? Stale::NONE : Stale::CHANGED;
}

std::string new_page_token(const std::string &name) {
    Page *temp = page_new(name.c_str(), 0);
    std::string token = page_get_token(temp);
    page_free(temp);
    return token;
}

// Revisions tried for the text of a form that names none (or a wrong one).
constexpr size_t BASE_SEARCH_MAX = 10;

// The text the form was made from, when the form says which and the
// history still has it: a form for a new page was made from no text.
std::optional<std::string> form_base(httpd *srv, const std::string &name, const char *token) {
    if (!token) return std::nullopt;
    if (token == new_page_token(name)) return std::string();
    if (!rcs_available()) return std::nullopt;
    // Only the revision the form's text came from will do: the one the form
    // names, else one of the latest (a form made before the page had a
    // history names none, and its text became the first revision).
    auto from = [&](const char *rev) -> std::optional<std::string> {
        std::optional<std::string> base = rcs_checkout(name.c_str(), rev);
        if (base &&
            std::string(token).compare(0, PAGE_TOKEN_TEXT_DIGITS, page_text_token(*base)) != 0)
            base.reset();
        return base;
    };
    if (const char *rev = field(srv, "baserev"))
        if (std::optional<std::string> base = from(rev)) return base;
    std::vector<RcsRevision> revs = rcs_revisions(name.c_str());
    for (size_t i = 0; i < revs.size() && i < BASE_SEARCH_MAX; i++)
        if (std::optional<std::string> base = from(revs[i].revision.c_str())) return base;
    return std::nullopt;
}

// The editor again, in place of a save that was not applied: the sent
// text, merged with the saved one where RCS can, the difference and a
// notice. Nothing is stored; status 409, since nothing was saved.
void answer_stale(Answer &a, httpd *srv, const std::string &name, Page *page, Stale why,
                  const std::string &mine) {
    EditConflict c;
    c.text = mine;
    std::string saved;
    if (page) {
        bool loaded = false;
        page_load_text(page, &loaded);
        if (page->text) saved = *page->text;
        page_unload_text(page, loaded);
        c.token = page_get_token(page);
        if (rcs_available()) {
            std::vector<RcsRevision> revs = rcs_revisions(name.c_str());
            if (!revs.empty()) c.baserev = revs.front().revision;
        }
    } else {
        c.token = new_page_token(name);
    }

    std::string notice;
    if (why == Stale::SECTION_GONE) {
        notice = "Ihre \xC4nderungen wurden nicht gespeichert: Den bearbeiteten Abschnitt gibt es "
                 "in der Seite nicht mehr. Ihr Text steht unten am Ende der ganzen Seite; bitte "
                 "setzen Sie ihn an die richtige Stelle und speichern Sie erneut.";
    } else if (why == Stale::BAD_TOKEN) {
        notice = "Ihre \xC4nderungen wurden nicht gespeichert: Das Formular war unvollst\xE4ndig "
                 "oder besch\xE4"
                 "digt. Ihr Text steht unten im Editor; bitte pr\xFC"
                 "fen Sie ihn "
                 "und speichern Sie erneut.";
    } else {
        const char *token = field(srv, "token");
        bool created = token && token == new_page_token(name);
        // A section sent empty is a save of the page without it.
        bool saving = field(srv, "text") || field(srv, "section");
        notice = std::string(saving ? "Ihre \xC4nderungen wurden nicht gespeichert: "
                                    : "Die Seite wurde nicht gel\xF6scht: ") +
                 page_get_owner(page) + " hat die Seite inzwischen " +
                 (created ? "angelegt. " : "ge\xE4ndert. ");
        std::optional<std::string> base = form_base(srv, name, token);
        int merge = -2; // not tried
        std::string merged;
        if (base && rcs_available() && saving) merge = rcs_merge(saved, *base, mine, merged);
        if (merge == 0) {
            c.text = merged;
            notice += "Beide \xC4nderungen sind unten zusammengef\xFChrt; bitte pr\xFC"
                      "fen Sie das Ergebnis und speichern Sie erneut.";
        } else if (merge == 1) {
            c.text = merged;
            notice += "Sie haben dieselben Stellen ge\xE4ndert: Diese sind unten zwischen "
                      "<<<<<<< und >>>>>>> markiert. Bitte bereinigen Sie sie und speichern Sie "
                      "erneut.";
        } else {
            if (merge == -1)
                notice += "Die \xC4nderungen lie\xDF"
                          "en sich nicht zusammenf\xFChren. ";
            notice += "Ihr Text steht unten im Editor, dar\xFC"
                      "ber die Unterschiede zur gespeicherten Fassung; bitte \xFC"
                      "bernehmen Sie Ihre \xC4nderungen und speichern Sie erneut.";
        }
    }
    rcs_text_diff(saved, c.text, c.diff);

    HtmlNotice shown(notice);
    forms_set_conflict(&c);
    svr_set_response(srv, "409");
    a.page = name;
    out_write_page(a, "EditPage", MODE_EDIT);
    forms_set_conflict(nullptr);
}

std::string saved_text(Page *page) {
    std::string saved;
    if (!page) return saved;
    bool loaded = false;
    page_load_text(page, &loaded);
    if (page->text) saved = *page->text;
    page_unload_text(page, loaded);
    return saved;
}

// A section's save: the section put back into the text its form was cut
// from. True with whole set when that text is the saved one; else the
// editor again (as for any stale form, merged where it can be) and false.
bool put_section_back(Answer &a, httpd *srv, const std::string &name, Page *page, Stale why,
                      const char *section, const std::string &mine, std::string &whole) {
    int n = section_number(section);
    std::string saved = saved_text(page);
    std::optional<std::string> base;
    if (why == Stale::NONE)
        base = saved;
    else if (why == Stale::CHANGED)
        base = form_base(srv, name, field(srv, "token"));
    std::optional<std::string> put = base ? section_replace(*base, n, mine) : std::nullopt;
    // Without the form's text, the section goes into the saved one: the
    // editor shows the difference before anything is saved.
    if (!put && why != Stale::NONE) put = section_replace(saved, n, mine);
    if (!put) {
        std::string keep = saved;
        if (!keep.empty() && keep.back() != '\n') keep += '\n';
        answer_stale(a, srv, name, page, Stale::SECTION_GONE, keep + mine);
        return false;
    }
    if (why != Stale::NONE) {
        answer_stale(a, srv, name, page, why, *put);
        return false;
    }
    whole = std::move(*put);
    return true;
}

// The editor again with the sent text, its form's own state going on (its
// token and base revision): once saved again, a change by someone else in
// between is still found and merged.
EditConflict conflict_of_form(httpd *srv, const Page *page, const std::string &name,
                              const std::string &text) {
    EditConflict c;
    c.text = text;
    const char *token = field(srv, "token");
    const char *baserev = field(srv, "baserev");
    c.token = token ? token : page ? page_get_token(page) : new_page_token(name);
    c.baserev = baserev ? baserev : "";
    return c;
}

// A text that still holds the merge's markers, sent without "Trotzdem
// speichern": the editor again with it (the whole page, a section already
// put back) and the choice to save it as it is. Nothing is stored.
void answer_markers(Answer &a, httpd *srv, const std::string &name, const std::string &text) {
    // The form was current (a stale one was merged first): its state goes on.
    EditConflict c = conflict_of_form(srv, pagelist_find_page(name.c_str()), name, text);
    c.markers = true;
    HtmlNotice shown("Ihre \xC4nderungen wurden nicht gespeichert: Der Text enth\xE4lt noch "
                     "Konfliktmarkierungen (<<<<<<<, ======= und >>>>>>>) vom Zusammenf\xFChren. "
                     "Bitte bereinigen Sie die markierten Stellen und speichern Sie erneut, oder "
                     "speichern Sie den Text mit \"Trotzdem speichern\" so, wie er ist.");
    forms_set_conflict(&c);
    svr_set_response(srv, "409");
    a.page = name;
    out_write_page(a, "EditPage", MODE_EDIT);
    forms_set_conflict(nullptr);
}

// The user's draft of the page ends with the save (or the giving up) of it.
void forget_draft(Answer &a, const std::string &name) {
    const char *user = user_get_logname(a);
    if (user && !draft_remove(user, name))
        answer_log(a, "error", ("Draft of " + name + " not removed").c_str());
}

// The summary is the next check-in's note only: a save refused before its
// check-in must not leave it to the next one.
template <typename Edit> PageEditResult save_with_summary(const char *summary, Edit edit) {
    rcs_set_summary(summary);
    PageEditResult saved = edit();
    rcs_set_note(nullptr);
    return saved;
}

} // namespace

bool wiki_handle_save_stale(WikiRequest &rq) {
    httpd *srv = rq.srv;
    const char *sent = field(srv, "page");
    const char *text = field(srv, "text");
    if (!sent || !is_wikiword(sent) || !text || !*text || field(srv, "cancel")) return false;
    const std::string name = sent;
    Page *page = pagelist_find_page(name.c_str());
    if (page && (!page_is_seen(page) || !page_is_writable(page))) return false;
    EditConflict c = conflict_of_form(srv, page, name, text);
    HtmlNotice shown("Ihre \xC4nderungen wurden nicht gespeichert: Das Formular stammt von einer "
                     "fr\xFCheren Anmeldung, etwa vor einer Passwort\xE4nderung. Ihr Text steht "
                     "unten im Editor; bitte pr\xFC"
                     "fen Sie ihn und speichern Sie erneut.");
    forms_set_conflict(&c);
    svr_set_response(srv, "403");
    rq.answer.page = name;
    out_write_page(rq.answer, "EditPage", MODE_EDIT);
    forms_set_conflict(nullptr);
    return true;
}

void wiki_handle_save(WikiRequest &rq) {
    httpd *srv = rq.srv;
    const char *sent = field(srv, "page");
    if (!sent) {
        out_write_error(rq.answer, "406", ui_text(Text::NoPageNameMsg),
                        ui_text(Text::NoPageNameDsc));
        return;
    }
    if (!is_wikiword(sent)) {
        out_write_error(rq.answer, "406", ui_text(Text::BadTitleMsg), ui_text(Text::BadTitleDsc));
        return;
    }
    // Rendering sets request variables of its own; keep the name apart.
    const std::string name = sent;

    if (field(srv, "preview")) {
        // The editor again, with the text rendered above it: nothing is
        // saved and the edit lock stays.
        rq.answer.page = name;
        out_write_page(rq.answer, "EditPage", MODE_EDIT);
        wiki_count_call();
        return;
    }

    if (field(srv, "cancel")) {
        // "Abbrechen": the edit lock is given back, nothing is saved.
        Page *page = pagelist_find_page(name.c_str());
        page_release_editor(page, user_get_logname(rq.answer));
        // The changes are given up: so is their draft.
        forget_draft(rq.answer, name);
        out_write_page(rq.answer, page ? name.c_str() : "StartPage", MODE_HTML);
        return;
    }

    const char *text = field(srv, "text");
    const char *token = field(srv, "token");
    int seqno = var_get_int(srv->variables, "seqno");
    // A section's form sends the section: the page gets its whole text. A
    // section sent empty goes, not the page.
    const char *section = field(srv, "section");
    if (section && !text) text = "";
    std::string whole;
    {
        Page *page = pagelist_find_page(name.c_str());
        Stale why = claims_admin_account(rq.answer, name.c_str(), field(srv, "pagetype"))
                        ? Stale::NONE
                        : stale_form(page, token, seqno, !text);
        // A page the user may not change is refused by page_edit, its text unseen.
        if (section && !(page && (!page_is_seen(page) || !page_is_writable(page)))) {
            if (!put_section_back(rq.answer, srv, name, page, why, section, text, whole)) return;
            text = whole.c_str();
        }
        if (why != Stale::NONE) {
            answer_stale(rq.answer, srv, name, page, why, text ? text : "");
            return;
        }
        // The token vouches for the form, whoever else has the editor open.
        if (page && token) seqno = page_get_seqno(page);
    }
    if (text && !field(srv, "withmarkers") && rcs_has_merge_markers(text)) {
        answer_markers(rq.answer, srv, name, text);
        return;
    }
    if (!text) {
        // An empty text deletes the page. A deletion that does not happen
        // still gets an answer, like a refused save.
        Page *page = pagelist_find_page(name.c_str());
        std::string why = delete_refusal(page);
        if (page_del(page)) {
            audit_write(rq.answer, "delete", name);
            forget_draft(rq.answer, name);
            HtmlNotice notice("Die Seite " + name +
                              " wurde gel\xF6scht. Ihr Besitzer oder ein Administrator kann sie "
                              "unter DeletedPages wiederherstellen.");
            out_write_page(rq.answer, "DeletePage", MODE_HTML);
        } else {
            HtmlNotice notice("Die Seite wurde nicht gel\xF6scht: " + why);
            out_write_error(rq.answer, "500", ui_text(Text::NotDeletedMsg),
                            ui_text(Text::NotDeletedDsc));
        }
        return;
    }

    const char *owner = user_get_logname(rq.answer);
    const char *title = field(srv, "title");
    const char *group = field(srv, "group");
    const char *pagetype = field(srv, "pagetype");
    const char *topic = field(srv, "topic");
    const char *password = field(srv, "password");
    const char *repeated = field(srv, "password2");
    // Typed twice, so a slip of the finger does not lock its user out.
    bool mismatch = password && (!repeated || std::strcmp(password, repeated) != 0);
    if (mismatch) password = nullptr;
    // Only the user's own home page takes a password (page_edit ignores it
    // elsewhere): there it is checked, and a refused one is left out.
    std::string refused;
    if (password && *password && owner) {
        Page *own = pagelist_find_page(owner);
        if (own && own == pagelist_find_page(name.c_str()))
            refused =
                user_check_password_change(rq.answer, own, field(srv, "oldpassword"), password);
        if (!refused.empty()) password = nullptr;
    }
    const char *userid = field(srv, "userid");
    bool priv = is_yes(field(srv, "private"));
    bool hidden = is_yes(field(srv, "hidden"));

    const Page *page = pagelist_find_page(name.c_str());
    bool created = !page;
    std::optional<std::string> old_hash = page ? page->password : std::nullopt;
    std::optional<Rights> old_rights;
    if (page) old_rights = rights_of(page);
    bool recorded = true;
    std::string why;
    if (claims_admin_account(rq.answer, name.c_str(), pagetype)) {
        why = "Diese Homepage eines Administrators kann nur ein Administrator anlegen.";
    } else if (PageEditResult saved = save_with_summary(
                   field(srv, "summary"),
                   [&] {
                       return page_edit(name.c_str(), title, text, topic, owner, userid, password,
                                        group, pagetype, seqno, priv, hidden, &recorded);
                   });
               !saved) {
        why = save_refusal(saved.reason(), name.c_str());
    } else {
        if (!recorded) {
            out_write_error(rq.answer, "500",
                            "Die Seite wurde gespeichert, ihre Version aber nicht aufgezeichnet!",
                            "Der Text ist gesichert, doch die Versionsgeschichte hat ihn nicht "
                            "aufgenommen. N\xe4heres steht im Fehlerprotokoll; bitte sagen Sie "
                            "dem Administrator Bescheid.");
            return;
        }
        page = pagelist_find_page(name.c_str());
        forget_draft(rq.answer, name);
        // A new page under a renamed page's old name ends the note there.
        if (created && page && !renames_forget(name))
            answer_log(rq.answer, "error", ("Rename note of " + name + " not removed").c_str());
        if (page && old_rights) audit_rights(rq.answer, name, *old_rights, rights_of(page));
        // A home page saved for the first time gets its first password.
        if (page && page->password != old_hash)
            audit_write(rq.answer, old_hash ? "password-change" : "account-create", name);
        std::string done;
        if (mismatch)
            done = "Die beiden Passw\xF6rter stimmen nicht \xFC"
                   "berein; Ihr Passwort bleibt, wie "
                   "es war. Die Seite wurde gespeichert.";
        else if (!refused.empty())
            done = "Ihr Passwort wurde nicht ge\xE4ndert: " + refused +
                   " Ihr Passwort bleibt, wie es war. Die Seite wurde gespeichert.";
        else if (password && page && page->password != old_hash)
            done = "Ihr Passwort wurde ge\xE4ndert.";
        HtmlNotice notice(done);
        out_write_page(rq.answer, name.c_str(), MODE_HTML);
        return;
    }
    HtmlNotice notice(why);
    out_write_error(rq.answer, "500", ui_text(Text::NotSavedMsg), ui_text(Text::NotSavedDsc));
}

void wiki_handle_pwreset(WikiRequest &rq) {
    httpd *srv = rq.srv;
    const char *sent = field(srv, "pwreset");
    std::string username = sent ? sent : "";
    std::string code;
    // No shared password any more: the old one ends and the user chooses a
    // new one with the link, as the administration page resets it.
    if (sent && user_reset_password(rq.answer, username, code)) {
        audit_write(rq.answer, "invitation", username);
        std::string link = wiki_invitation_link(username, code);
        wiki_mail_invitation(pagelist_find_page(username.c_str()), link);
        HtmlNotice notice("Das Passwort von " + username +
                          " gilt nicht mehr, jede Anmeldung ist beendet. Mit diesem Link "
                          "(einmal g\xFCltig, 7 Tage lang) w\xE4hlt der Benutzer ein neues: " +
                          link);
        out_write_page(rq.answer, username.c_str(), MODE_HTML);
    } else if (const Page *page = pagelist_find_page(username.c_str());
               sent && user_is_admin(rq.answer) && page && page->pagetype == PT_USER) {
        // Refused for none of its reasons: the invitation could not be written.
        answer_log(rq.answer, "error", ("Password reset of " + username + " not stored").c_str());
        out_write_error(rq.answer, "500",
                        "Das Passwort wurde nicht zur\xFC"
                        "ckgesetzt!",
                        "Die Eigenschaften der Homepage lie\xDF"
                        "en sich nicht schreiben; es gilt das bisherige Passwort.");
        return;
    } else {
        HtmlNotice notice(user_is_admin(rq.answer) ? "Kein Passwort zur\xFC"
                                                     "ckgesetzt: Diesen Benutzer gibt es nicht."
                                                   : "Nur ein Administrator kann Passw\xF6rter "
                                                     "zur\xFC"
                                                     "cksetzen.");
        out_write_page(rq.answer, "StartPage", MODE_HTML);
    }
    wiki_count_call();
}

void wiki_handle_search(WikiRequest &rq) {
    // The search page's directives read the search fields themselves.
    out_write_page(rq.answer, "SearchPage", MODE_NORMAL);
    wiki_count_call();
}

void wiki_handle_support(WikiRequest &rq) {
    httpd *srv = rq.srv;
    out_write_page(rq.answer, field(srv, "question") ? "SupportPage" : "StartPage", MODE_HTML);
    wiki_count_call();
}

void wiki_handle_settings(WikiRequest &rq) {
    httpd *srv = rq.srv;
    const char *name = rq.name.c_str();
    const char *user = user_get_logname(rq.answer);
    Page *page = rq.page;
    // Only the own home page: its settings are its user's alone.
    if (!page || !page->password || !user || std::strcmp(name, user) != 0) {
        out_write_error(rq.answer, "403", "Diese Einstellungen d\xFCrfen Sie nicht \xE4ndern!",
                        "Nur der Benutzer einer Homepage kann ihre Einstellungen \xE4ndern.");
        return;
    }
    // A change that could not be written is a fault of the server, never a
    // page that looks as if all were well.
    auto not_stored = [&](const char *what, const char *dsc) {
        answer_log(rq.answer, "error", (std::string(what) + " of " + name + " not stored").c_str());
        out_write_error(rq.answer, "500", "Die \xC4nderung wurde nicht gespeichert!", dsc);
    };
    std::string done;
    // A refused step of the second factor changes nothing and says why.
    auto refused = [&](const std::string &why) {
        out_write_error(rq.answer, "403", "Der zweite Faktor wurde nicht ge\xE4ndert!",
                        why.c_str());
    };
    if (field(srv, "totpstart")) {
        if (std::string why = user_totp_begin(rq.answer, page); !why.empty()) return refused(why);
        done = "Scannen Sie den QR-Code mit Ihrer App und best\xE4tigen Sie mit dem Code, den "
               "sie zeigt.";
    } else if (field(srv, "totpconfirm")) {
        std::vector<std::string> codes;
        std::string why = user_totp_confirm(rq.answer, page, field(srv, "totpcode"), codes);
        if (!why.empty()) return refused(why);
        done = "Der zweite Faktor ist eingeschaltet. Ihre Wiederherstellungscodes, jeder einmal "
               "g\xFCltig, falls die App fehlt (bitte notieren, sie werden nur jetzt gezeigt):";
        for (const std::string &c : codes)
            done += " " + c;
    } else if (field(srv, "totpcancel")) {
        std::optional<std::string> before = page->totppending;
        page->totppending.reset();
        if (before && !page_save_meta(page)) {
            page->totppending = std::move(before);
            not_stored("Second factor", "Die Einrichtung konnte nicht abgebrochen werden.");
            return;
        }
        done = "Die Einrichtung des zweiten Faktors wurde abgebrochen.";
    } else if (field(srv, "totpoff")) {
        std::string why =
            user_totp_disable(rq.answer, page, field(srv, "totpcode"), field(srv, "totppassword"));
        if (!why.empty()) return refused(why);
        done = "Der zweite Faktor ist ausgeschaltet.";
    } else if (field(srv, "renewfeed")) {
        if (!user_renew_feed_token(page)) {
            not_stored("New feed address", "Die Feed-Adresse konnte nicht erneuert werden; die "
                                           "bisherige gilt weiter.");
            return;
        }
        done = "Ihre Feed-Adresse wurde erneuert; die bisherige gilt nicht mehr.";
    } else if (field(srv, "settings")) {
        bool before = page->nodblclick;
        page->nodblclick = !is_yes(field(srv, "dblclick"));
        if (!page_save_meta(page)) {
            page->nodblclick = before;
            not_stored("Settings", "Ihre Einstellungen konnten nicht gespeichert werden; es "
                                   "gelten die bisherigen.");
            return;
        }
        done = "Ihre Einstellungen wurden gespeichert.";
    }
    HtmlNotice notice(done);
    out_write_page(rq.answer, name, MODE_NORMAL);
    wiki_count_call();
}

void wiki_handle_filter(WikiRequest &rq) {
    httpd *srv = rq.srv;
    svr_expire_cookie(srv, "tarnwell-category");
    // The rest of this answer already runs without a filter.
    var_del(srv->variables, "tarnwell-category");
    const char *name = rq.name.c_str();
    if (is_wikiword(name)) {
        rq.answer.page = name;
        out_write_page(rq.answer, "CategoryPage", MODE_NORMAL);
    } else {
        svr_set_response(srv, "404");
        out_write_page(rq.answer, "StartPage", MODE_NORMAL);
    }
    wiki_count_call();
}

namespace {

// The list of deleted pages again, with why nothing was restored.
void restore_refused(Answer &a, httpd *srv, const char *status, const std::string &why) {
    HtmlNotice notice("Die Seite wurde nicht wiederhergestellt: " + why);
    svr_set_response(srv, status);
    out_write_page(a, "DeletedPages", MODE_HTML);
}

} // namespace

void wiki_handle_restore(WikiRequest &rq) {
    httpd *srv = rq.srv;
    const std::string name = rq.name;
    const char *want = field(srv, "deleted");
    std::optional<DeletedPage> d;
    for (const DeletedPage &x : page_deleted_list())
        if (x.name == name) d = x;
    // Only the latest deletion of a name, and only the one the list showed.
    if (!is_wikiword(name.c_str()) || !d || (want && d->suffix != want)) {
        restore_refused(rq.answer, srv, "404", "Diese gel\xF6schte Seite gibt es nicht (mehr).");
        return;
    }
    if (pagelist_find_page(name.c_str())) {
        restore_refused(rq.answer, srv, "409", "Es gibt wieder eine Seite " + name + ".");
        return;
    }
    const char *user = user_get_logname(rq.answer);
    if (!user_is_admin(rq.answer) && (d->owner.empty() || !user || d->owner != user)) {
        restore_refused(rq.answer, srv, "403",
                        "Das d\xFCrfen nur ihr Besitzer und die Administratoren.");
        return;
    }

    std::string text, meta;
    page_deleted_files(*d, text, meta);
    // Its history comes back in the same recorded operation as the rest.
    Journal j;
    bool history = d->history && rcs_available() && rcs_unretire(j, name.c_str(), d->suffix);
    // Its last revision, when its history was kept: that is what it held.
    if (history)
        if (std::optional<std::string> last = rcs_retired_text(name.c_str(), d->suffix))
            text = *last;
    if (text.empty()) {
        restore_refused(rq.answer, srv, "500", "Ihr Text ist nicht erhalten.");
        return;
    }
    // Its properties as they were, its owner included.
    Page probe;
    probe.name = name;
    if (UniqueFile fp{fmemopen(meta.data(), meta.size(), "r")})
        page_input_meta(&probe, fp.get());
    else
        page_input_meta(&probe, nullptr);
    std::string owner = is_wikiword(d->owner.c_str()) ? d->owner : std::string(user);
    bool ok = page_restore(j, *d, text, probe, owner.c_str()).ok();
    Page *page = ok ? pagelist_find_page(name.c_str()) : nullptr;
    if (!page) {
        restore_refused(rq.answer, srv, "500",
                        "Die Dateien lie\xDF"
                        "en sich nicht schreiben.");
        return;
    }
    if (rcs_available()) rcs_checkin_note(name.c_str(), user, "wiederhergestellt");
    audit_write(rq.answer, "restore", name);
    HtmlNotice notice("Die Seite " + name + " wurde wiederhergestellt.");
    // A hidden page comes back hidden, also from an administrator's hand.
    out_write_page(rq.answer, page_is_seen(page) ? name.c_str() : "DeletedPages", MODE_HTML);
}
