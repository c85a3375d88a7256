/*
 * Writes the editor's markup help and its row of template links, and makes the starting text of a
 * page from a template. The choice is carried by the request alone: each link leads back to the
 * editor, with a template parameter unless it is the empty entry. On that next request
 * editor_template_choice marks the matching entry and editor_template_text fills the text.
 */
#include "markup/editor_help.h"

#include <cstring>
#include <ctime>

#include "base/misc.h"
#include "pages/templates.h"
#include "store/page_list.h"
#include "users/user.h"

namespace {

// Each line: what one writes, then what it gives. Latin-1.
struct HelpRow {
    const char *write;
    const char *gives;
};

// Some literals are split right after a hex escape, because such an escape takes in every hex
// digit that follows: unsplit, the "be" of "berschriften" would become part of the character's
// number. Both columns are plain text; editor_markup_help escapes them.
const HelpRow help_rows[] = {
    {"''kursiv''  '''fett'''", "Betonung"},
    {"= Klein  == Mittel  === Gro\xDF", "\xDC"
                                        "berschriften (mit Anker und Abschnitt)"},
    {" * Punkt", "Liste (ein bis drei Leerzeichen davor: Tiefe)"},
    {" 1. Schritt", "nummerierte Liste"},
    {"> Zitat", "einger\xFC"
                "ckt"},
    {"||Kopf|Kopf|  |Zelle|Zelle|", "Tabelle"},
    {"    Text", "vorformatiert (mehr als drei Leerzeichen)"},
    {"----", "Trennlinie"},
    {"# Notiz", "Kommentar, nicht zu sehen"},
    {"SeitenName", "Verweis auf eine Seite (neu: \xF6"
                   "ffnet den Editor)"},
    {"[SeitenName#anker Text]", "Verweis auf eine \xDC"
                                "berschrift"},
    {"[https://example.org/ Text]", "Verweis ins Netz"},
    {"[datei.pdf]", "Anhang dieser Seite (Bilder erscheinen)"},
    {"[1 Text]", "Fu\xDFnote"},
    {"[TableOfContents]", "Inhaltsverzeichnis"},
    {"[ActualDate]  [PageIndex]", "Werte und Listen"},
};

// Writes only the opening tag; the caller adds the text and closes it. Of create only null or not
// counts. With both create and tpl the query has create=yes, then template=; without create,
// template= follows the question mark directly.
void link_edit(Answer &a, const char *name, const char *create, const char *tpl) {
    answer_puts(a, "<a rel=\"nofollow\" href=\"/Edit/");
    answer_xml_puts(a, name);
    const char *sep = "?";
    if (create) {
        answer_puts(a, "?create=yes");
        sep = "&amp;";
    }
    if (tpl) {
        answer_puts(a, sep);
        answer_puts(a, "template=");
        answer_xml_puts(a, tpl);
    }
    answer_puts(a, "\">");
}

// The user's name as people write it: the title of the home page.
std::string full_name(const Answer &a) {
    const char *user = user_get_logname(a);
    if (!user) return "";
    const Page *home = pagelist_find_page(user);
    const char *title = home ? page_get_title(home) : nullptr;
    // A missing home page or an empty title falls back to the login name, so the result is empty
    // only when there is no login name to use.
    return title && *title ? title : user;
}

} // namespace

void editor_markup_help(Answer &a) {
    answer_puts(a, "<details class=\"markuphelp\"><summary>Hilfe zum Textformat</summary>\n<ul>\n");
    for (const HelpRow &r : help_rows) {
        answer_puts(a, "<li><code>");
        answer_xml_puts(a, r.write);
        answer_puts(a, "</code> ");
        answer_xml_puts(a, r.gives);
        answer_puts(a, "</li>\n");
    }
    answer_puts(a, "</ul>\n<p>Alles mit Beispielen: <a href=\"/Wiki/HelpPage\">HelpPage</a>. In "
                   "Vorlagen werden {{Datum}}, {{Benutzer}} und {{Seite}} ersetzt.</p>\n"
                   "</details>\n");
}

void editor_template_choice(Answer &a, const char *name) {
    std::vector<Page *> templates = templates_visible();
    if (templates.empty() || !name) return;
    const char *create = answer_value(a, "create");
    // Any value other than "yes" counts as absent, so it is not carried on into the links.
    if (create && strcmp(create, "yes") != 0) create = nullptr;
    const char *chosen = answer_value(a, "template");
    answer_puts(a, "<div class=\"templates\"><b>Vorlage:</b> ");
    // The chosen one is marked, so the choice shows after the editor is filled.
    auto item = [&](const char *tpl, const char *title) {
        // A null tpl is the empty entry, current when the parameter is missing or empty. The
        // others need an exact match of the name, so an unknown template leaves no entry marked.
        bool current = tpl ? chosen && strcmp(chosen, tpl) == 0 : !chosen || !*chosen;
        if (current) answer_puts(a, "<span class=\"current\">");
        link_edit(a, name, create, tpl);
        answer_xml_puts(a, title);
        answer_puts(a, "</a>");
        if (current) answer_puts(a, "</span>");
    };
    item(nullptr, "(leer)");
    for (const Page *t : templates) {
        answer_puts(a, " &middot; ");
        item(page_get_name(t), page_get_title(t));
    }
    answer_puts(a, "</div>\n");
}

bool editor_template_text(Answer &a, const char *name, std::string &text) {
    const char *chosen = answer_value(a, "template");
    // No choice is the normal case and gives no notice. On every false return text is left as the
    // caller passed it.
    if (!chosen || !*chosen || !name) return false;
    Page *tpl = templates_find(chosen);
    if (!tpl || page_text_unreadable(tpl)) {
        // The same words for one that does not exist and one kept from this
        // user: a hidden page's name is not confirmed.
        answer_puts(a, "<div class=\"notice\">");
        answer_xml_puts(a, "Diese Vorlage gibt es nicht, oder Sie d\xFCrfen sie nicht sehen. "
                           "Die neue Seite beginnt leer.");
        answer_puts(a, "</div>\n");
        return false;
    }
    TemplateValues values;
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    values.date = tw_strftime("%d.%m.%Y", &tm);
    values.user = full_name(a);
    values.page = name;
    // Taken before the text is fetched and kept until the function returns, so it spans the use of
    // source in templates_fill.
    PageTextHold hold(tpl);
    const char *source = page_get_text(tpl);
    // A null text is filled as an empty template, since a std::string must not be built from null.
    text = templates_fill(source ? source : "", templates_category(), values);
    return true;
}
