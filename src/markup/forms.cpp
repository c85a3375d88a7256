#include "markup/forms.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/answer.h"
#include "base/misc.h"
#include "base/ui_text.h"
#include "base/var.h"
#include "history/rcs.h"
#include "markup/blocks.h"
#include "markup/editing.h"
#include "markup/editor_drafts.h"
#include "markup/editor_help.h"
#include "markup/parser.h"
#include "markup/render.h"
#include "markup/sections.h"
#include "store/page.h"
#include "store/page_list.h"
#include "users/html.h"
#include "users/user.h"

namespace {

// The lock notice and the refusals are page content, written in the
// frame of the directive's line.
void put(const char *s) {
    out->Puts(s);
}

void raw(Answer &a, const char *s) {
    answer_puts(a, s);
}

// Writes before, the value escaped (nothing for none), then after: values
// come from page fields that any writer can set, so they never go out raw.
void field(Answer &a, const char *before, const char *value, const char *after) {
    raw(a, before);
    if (value) answer_xml_puts(a, value);
    raw(a, after);
}

struct PageDeleter {
    void operator()(Page *p) const { page_free(p); }
};
using TempPage = std::unique_ptr<Page, PageDeleter>;

// Set while a preview renders, so an [EditForm] in the previewed text
// cannot start the editor (and the preview) once more inside it.
bool in_preview = false;

// The editor was sent back with "Vorschau": only the save handler takes a
// POST to the editor's page.
bool previewing(const Answer &a) {
    return a.method == HTTP_POST && answer_value(a, "preview");
}

const char *sent(const Answer &a, const char *name) {
    return answer_value(a, name);
}

// The page as the editor's form describes it, for the preview and to fill
// the form again: nothing of it is saved.
void take_draft(const Answer &a, Page &draft) {
    if (const char *title = sent(a, "title")) draft.title = title;
    page_set_topic(&draft, sent(a, "topic"));
    if (const char *text = sent(a, "text"))
        draft.text = text;
    else
        draft.text.reset();
    const char *yes = "yes";
    const char *priv = sent(a, "private");
    const char *hidden = sent(a, "hidden");
    draft.flags = (priv && std::strcmp(priv, yes) == 0) ? (draft.flags | PF_PRIVATE)
                                                        : (draft.flags & ~PF_PRIVATE);
    draft.flags = (hidden && std::strcmp(hidden, yes) == 0) ? (draft.flags | PF_HIDDEN)
                                                            : (draft.flags & ~PF_HIDDEN);
    const char *group = sent(a, "group");
    draft.group = group ? pagelist_find_page(group) : nullptr;
    // The form's own number: a save after the preview still notices a
    // change made by someone else meanwhile.
    draft.seqno = a.values ? var_get_int(*a.values, "seqno") : 0;
}

// The text rendered as the page view would show it, above the editor.
void show_preview(Answer &a, const Page &draft) {
    in_preview = true;
    // The previewed text renders to the editor's answer.
    OutAnswer rendering(a);
    raw(a, "<div class=\"preview\">\n");
    // Anchors as the page will have them; no section of a text not saved
    // can be edited.
    SectionLinks no_links(nullptr);
    BodyHeadings headings(page_get_text(&draft));
    ParseState running;
    reset_state(&running);
    if (const char *text = page_get_text(&draft)) {
        while (*text != '\0' && !client_gone())
            do_line(&text, &running);
    }
    ParseState empty;
    reset_state(&empty);
    set_state(&running, &empty);
    raw(a, "</div>\n");
    in_preview = false;
}

const EditConflict *conflict = nullptr;

// The revision a form is made from: with it a refused save can be merged.
std::string head_revision(const Page *page) {
    if (!rcs_available()) return "";
    std::vector<RcsRevision> revs = rcs_revisions(page_get_name(page));
    return revs.empty() ? std::string() : revs.front().revision;
}

// The difference of a refused save, above the editor: what the sent text
// would change in the saved one.
void show_conflict_diff(Answer &a, const std::string &diff) {
    if (diff.empty()) return;
    raw(a, "<div class=\"diff\">\n");
    size_t pos = 0;
    int open = 0;     // 0 none, 1 deleted, 2 added
    bool head = true; // the two file lines before the first hunk
    while (pos < diff.size()) {
        size_t nl = diff.find('\n', pos);
        std::string line = diff.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? diff.size() : nl + 1;
        if (line.rfind("@@", 0) == 0) head = false;
        if (head || line.rfind("\\ ", 0) == 0) continue;
        int kind = line.rfind("-", 0) == 0 ? 1 : line.rfind("+", 0) == 0 ? 2 : 0;
        if (kind != open) {
            if (open) raw(a, "</div>\n");
            if (kind) raw(a, kind == 1 ? "<div class=\"deleted\">\n" : "<div class=\"added\">\n");
            open = kind;
        }
        if (line.rfind("@@", 0) == 0) {
            out->RulerBegin();
            out->RulerEnd();
            continue;
        }
        answer_xml_puts(a, line);
        raw(a, "<br>\n");
    }
    if (open) raw(a, "</div>\n");
    raw(a, "</div>\n");
}

} // namespace

void forms_set_conflict(const EditConflict *c) {
    conflict = c;
}

void do_editform() {
    // A directive is handed no answer: it writes to the one being rendered.
    Answer &a = out_answer();
    const char *name = answer_page(a);
    if (in_preview) {
        put("[EditForm]");
        return;
    }
    if (!name) {
        put("[EditPage]");
        return;
    }
    if (Page *page = pagelist_find_page(name))
        show_existent_page(a, page);
    else
        show_new_page(a, name);
}

void show_existent_page(Answer &a, Page *page) {
    if (!page_is_seen(page) || !page_is_writable(page)) {
        put("Sie d\xFCrfen diese Seite nicht \xE4ndern!");
        return;
    }
    // An empty form in place of a text that cannot be read would overwrite it.
    if (page_text_unreadable(page)) {
        put("Diese Seite kann nicht gelesen werden und wird daher nicht bearbeitet!");
        return;
    }
    // Only an administrator gets here; a save would not be taken anyway.
    if (page_meta_unreadable(page)) {
        put("Die Eigenschaften dieser Seite k\xF6nnen nicht gelesen werden; sie wird daher "
            "nicht bearbeitet!");
        return;
    }
    const char *user = user_get_logname(a);
    // Nobody waits: whoever else has the page open is named, and the save
    // token with the merge keeps both texts.
    if (std::string others = editing_notice(page, user); !others.empty()) {
        raw(a, "<div class=\"notice editing\">");
        answer_xml_puts(a, others);
        raw(a, "</div>\n");
    }
    {
        PageTextHold hold(page);
        show_editform(a, page);
    }
    // Only a form in use counts as editing (a preview, a refused save); a
    // plain GET may be a crawler following links, so the editor's script
    // reports the opening (POST /Editing/).
    if (a.method == HTTP_POST) page_set_editor(page, user);
}

void show_new_page(Answer &a, const char *name) {
    if (!is_wikiword(name)) {
        put("Dies ist kein erlaubter Seitenname!");
        return;
    }
    // A renamed page's old name leads to it rather than to an empty page;
    // a new page of that name is made only when asked for.
    const char *create = sent(a, "create");
    if (const Page *target = out_renamed_target(name);
        target && !(create && std::strcmp(create, "yes") == 0) && !previewing(a) && !conflict) {
        put("Diese Seite wurde in ");
        out->InternalLink(page_get_name(target), page_get_title(target), page_get_type(target));
        put(" umbenannt.");
        if (out == &htm) {
            field(a, " <a class=\"createpage\" rel=\"nofollow\" href=\"/Edit/", name,
                  "?create=yes\">Trotzdem eine neue Seite dieses Namens anlegen</a>");
        }
        return;
    }
    TempPage page(page_new(name, 0));
    if (!page) return;
    // A preview or a refused save brings its own text.
    if (!previewing(a) && !conflict) {
        editor_template_choice(a, name);
        std::string text;
        if (editor_template_text(a, name, text)) page->text = std::move(text);
    }
    show_editform(a, page.get());
}

void show_editform(Answer &a, const Page *page) {
    const char *user = user_get_logname(a);
    Page draft;
    // The form's own token goes on through a preview; a refused save's form
    // carries the page's current one; a fresh form the one of what it shows.
    std::string token, baserev;
    // The section the form edits: as the form sent it through a preview,
    // else the one asked for, when the page (still) has it.
    const char *asked = sent(a, "section");
    std::string section;
    if (conflict) {
        draft = *page;
        take_draft(a, draft);
        draft.text = conflict->text;
        draft.seqno = page->seqno;
        show_conflict_diff(a, conflict->diff);
        token = conflict->token;
        baserev = conflict->baserev;
        page = &draft;
    } else if (previewing(a)) {
        draft = *page;
        take_draft(a, draft);
        show_preview(a, draft);
        page = &draft;
        const char *t = sent(a, "token"), *b = sent(a, "baserev");
        token = t ? t : "";
        baserev = b ? b : "";
        if (asked) section = asked;
    } else if (editor_fill_from_draft(a, page, draft, token, baserev, section)) {
        page = &draft;
    } else {
        token = page_get_token(page);
        baserev = head_revision(page);
        if (asked) {
            int n = section_number(asked);
            const char *whole = page_get_text(page);
            std::optional<std::string> cut = section_text(whole ? whole : "", n);
            if (cut) {
                draft = *page;
                draft.text = *cut;
                page = &draft;
                section = std::to_string(n);
            } else {
                raw(a, "<div class=\"notice\">");
                answer_xml_puts(a, "Diesen Abschnitt gibt es in der Seite nicht (mehr); sie hat "
                                   "sich wohl inzwischen ge\xE4ndert. Unten steht die ganze "
                                   "Seite.");
                raw(a, "</div>\n");
            }
        }
    }
    if (!conflict && !previewing(a)) editor_offer_draft(a, page);
    raw(a, "<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Save/Result\">\n");
    field(a, "  <label><b>Titel:</b> <input type=\"text\" size=\"30\" name=\"title\" value=\"",
          page_get_title(page), "\"></label>\n");
    field(a, "  <label><b>Thema:</b> <input type=\"text\" size=\"30\" name=\"topic\" value=\"",
          page_get_topic(page), "\"></label>\n");
    // A preview or a refused save keeps the summary typed so far.
    const char *summary = conflict || previewing(a) ? sent(a, "summary") : nullptr;
    field(a,
          "  <label><b>Zusammenfassung:</b> <input type=\"text\" size=\"60\" maxlength=\"200\" "
          "name=\"summary\" value=\"",
          summary ? rcs_clean_summary(summary).c_str() : "", "\"></label>\n");
    if (user && std::strcmp(page_get_name(page), user) == 0) {
        // A change asks for the old password: an open browser alone must
        // not be enough to take the account.
        raw(a, "<label><b>Altes Passwort:</b> <input type=\"password\" size=\"15\" "
               "name=\"oldpassword\" value=\"\"></label>\n<label><b>");
        raw(a, ui_text(Text::EditorPassword));
        raw(a, "</b> <input type=\"password\" size=\"15\" name=\"password\" "
               "value=\"\"></label>\n"
               "<label><b>Wiederholung:</b> <input type=\"password\" size=\"15\" "
               "name=\"password2\" value=\"\"></label>\n");
    }
    if (page_get_type(page) == PT_NORMAL) {
        raw(a, "<span class=\"right\">");
        raw(a, "<label><b>");
        raw(a, ui_text(Text::EditorPagetype));
        raw(a, "</b> ");
        raw(a, "<select name=\"pagetype\" size=\"1\">\n");
        if (ui_is_german()) {
            // The value is what the form sends; only its label is translated.
            answer_printf(a,
                          "<option value=\"Normal\" selected>%s</option>\n"
                          "<option value=\"Homepage\">%s</option>\n"
                          "<option value=\"Grouppage\">%s</option>\n"
                          "<option value=\"Category\">%s</option>\n",
                          ui_text(Text::EditorTypeNormal), ui_text(Text::EditorTypeHomepage),
                          ui_text(Text::EditorTypeGrouppage), ui_text(Text::EditorTypeCategory));
        } else {
            raw(a, "<option selected>Normal</option>\n<option>Homepage</option>\n"
                   "<option>Grouppage</option>\n<option>Category</option>\n");
        }
        raw(a, "</select></label>\n");
        raw(a, "</span>");
    }
    raw(a, "<br><br><textarea class=\"wikisource\" name=\"text\" cols=\"116\" rows=\"21\" "
           "aria-label=\"Seitentext\">\n");
    answer_xml_puts(a, page_get_text(page));
    raw(a, "</textarea><br><br>\n");
    if (page_get_type(page) != PT_USER)
        field(a, "<label><b>Gruppe:</b> <input type=\"text\" size=\"30\" name=\"group\" value=\"",
              page_get_groupname(page), "\"></label>\n");
    raw(a, "   \n");
    answer_printf(a,
                  "<label><input type=\"checkbox\" name=\"private\" value=\"yes\" %s> "
                  "<b>Schreibgesch\xFCtzt</b></label>\n",
                  page_is_private(page) ? "checked" : "");
    answer_printf(a,
                  "<label><input type=\"checkbox\" name=\"hidden\" value=\"yes\" %s> "
                  "<b>Versteckt</b></label>\n",
                  page_is_hidden(page) ? "checked" : "");
    raw(a, "<span class=\"right\">");
    raw(a, "<input class=\"content\"type=\"submit\" value=\"");
    raw(a, ui_text(Text::EditorSave));
    raw(a, "\" accesskey=\"s\">\n");
    raw(a, "<input class=\"content\" type=\"submit\" name=\"preview\" value=\" Vorschau \" "
           "accesskey=\"p\" title=\"Zeigt die Seite, ohne sie zu speichern\">\n");
    if (conflict && conflict->markers)
        raw(a, "<input class=\"content\" type=\"submit\" name=\"withmarkers\" "
               "value=\" Trotzdem speichern \" title=\"Speichert den Text mit den "
               "Konfliktmarkierungen\">\n");
    // The script asks before it discards typed text.
    raw(a, "<input class=\"content\" type=\"reset\" value=\" Zur\xFC"
           "cksetzen \" "
           "title=\"Stellt den Text wieder her, mit dem der Editor ge\xF6"
           "ffnet wurde\">\n");
    // Ends the editing notice and returns to the page, saving nothing.
    raw(a, "<input class=\"content\" type=\"submit\" name=\"cancel\" value=\" Abbrechen \" "
           "title=\"Verwirft die \xC4nderungen und gibt die Seite wieder frei\"><br>\n");
    raw(a, "</span>");
    field(a, "<input type=\"hidden\" name=\"page\" value=\"", page_get_name(page), "\">\n");
    answer_printf(a, "<input type=\"hidden\" name=\"seqno\" value=\"%d\">\n", page_get_seqno(page));
    field(a, "<input type=\"hidden\" name=\"token\" value=\"", token.c_str(), "\">\n");
    if (!baserev.empty())
        field(a, "<input type=\"hidden\" name=\"baserev\" value=\"", baserev.c_str(), "\">\n");
    if (!section.empty())
        field(a, "<input type=\"hidden\" name=\"section\" value=\"", section.c_str(), "\">\n");
    raw(a, html_form_token_input(a).c_str());
    // An empty text deletes the page: the wiki's script asks first.
    raw(a, "</form>\n");
    editor_markup_help(a);
    editor_draft_keeper(a, page);
}

void do_sourceform() {
    Answer &a = out_answer(); // as for [EditForm]
    const char *name = answer_page(a);
    if (!name) {
        put("[EditPage]");
        return;
    }
    Page *page = pagelist_find_page(name);
    if (!page || !page_is_seen(page)) return;
    PageTextHold hold(page);
    show_sourceform(a, page);
}

void show_sourceform(Answer &a, const Page *page) {
    raw(a, "<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Save/Result\">\n");
    raw(a, "<textarea class=\"wikisource\" name=\"text\" cols=\"116\" rows=\"21\" "
           "aria-label=\"Seitentext\" readonly>\n");
    answer_xml_puts(a, page_get_text(page));
    raw(a, "</textarea><br><br>\n");
    raw(a, "</form>\n");
}

void do_pwreset() {
    Answer &a = out_answer(); // as for [EditForm]
    if (!user_is_admin(a)) {
        put(ui_text(Text::PasswordResetAdminsOnly));
        return;
    }
    if (out != &htm) {
        put(ui_text(Text::PasswordResetForm));
        return;
    }
    raw(a, "<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Password/Result\">\n");
    raw(a, html_form_token_input(a).c_str());
    raw(a, "  <input type=\"text\" size=\"50\" name=\"pwreset\" value=\"\" "
           "aria-label=\"Benutzername\">\n");
    raw(a, "  <input class=\"content\" type=\"submit\" value=\"");
    raw(a, ui_text(Text::PasswordResetButton));
    raw(a, "\">\n");
    raw(a, "</form>\n");
}

void do_deletedlist() {
    Answer &a = out_answer(); // as for [EditForm]
    const char *user = user_get_logname(a);
    bool admin = user_is_admin(a);
    bool any = false;
    for (const DeletedPage &d : page_deleted_list()) {
        // A page kept without its properties has no known owner: only an
        // administrator sees it.
        if (!admin && (!user || d.owner != user)) continue;
        if (!any) out->ListBegin();
        any = true;
        out->ListItemBegin();
        out->Puts(d.name.c_str());
        if (!d.title.empty() && d.title != d.name) {
            out->Puts(" (");
            out->Puts(d.title.c_str());
            out->Puts(")");
        }
        struct tm tm;
        time_t when = d.when;
        localtime_r(&when, &tm);
        std::string info = ", gel\xF6scht am " + tw_strftime("%d.%m.%Y, %H:%M", &tm);
        if (!d.owner.empty()) info += ", zuletzt von " + d.owner;
        out->Puts(info.c_str());
        if (out == &htm) {
            field(a,
                  " <form class=\"undelete\" method=\"post\" accept-charset=\"UTF-8\" "
                  "action=\"/Restore/",
                  d.name.c_str(), "\">");
            raw(a, html_form_token_input(a).c_str());
            field(a, "<input type=\"hidden\" name=\"deleted\" value=\"", d.suffix.c_str(), "\">");
            raw(a, "<input class=\"content\" type=\"submit\" value=\" Wiederherstellen \"></form>");
        }
        out->ListItemEnd();
    }
    if (any)
        out->ListEnd();
    else
        put("Keine gel\xF6schten Seiten.");
}
