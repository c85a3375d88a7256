// The administration of users (/Admin), the invitation with which a user
// chooses a password (/Invitation/<Name>), and the page that asks for a new
// password before anything else. Each writes its own page: none of them is
// text people write.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/handlers.h"
#include "app/tarnwell.h"
#include "base/fd.h"
#include "base/misc.h"
#include "base/var.h"
#include "config/settings.h"
#include "feeds/backup.h"
#include "http/svr.h"
#include "markup/render.h"
#include "pages/create.h"
#include "store/page.h"
#include "store/page_files.h"
#include "store/page_list.h"
#include "store/page_meta.h"
#include "users/audit.h"
#include "users/html.h"
#include "users/user.h"

namespace {

// Passed to both audit_tail and errorlog_tail, so the two logs on the administration page are cut
// to the same length.
constexpr size_t LOG_LINES = 50;
// The error log may be large: only its end is read.
constexpr off_t ERRORLOG_TAIL_BYTES = 64 * 1024;
// create_user compares these limits with the size after one_line. The new-user form repeats them
// as maxlength 200 and 254, so a change here needs the same change there.
constexpr size_t FULLNAME_MAX = 200;
constexpr size_t EMAIL_MAX = 254;

// Asks for the value among the body fields only, so a value in the URL does not stand in for a
// form field. A missing field can come back as null, which callers test before building a
// std::string from it.
const char *body_field(const Answer &a, const char *name) {
    return answer_value_from(a, name, VAR_BODY);
}

// Latin-1 text for the page, every markup character escaped.
void put_text(Answer &a, std::string_view text) {
    answer_puts(a, html_attribute(text));
}

// Opens a page that page_close must end. The texts in this file are Latin-1 bytes (\xE4 is
// a-umlaut), and the answer is switched to UTF-8 before the first of them is written. no-store
// matters because these pages carry form tokens, invitation codes and links. css goes into the
// address unescaped, so pass a literal file name under /Files/.
void page_open(Answer &a, const char *title, const char *css) {
    answer_set_utf8(a, true);
    answer_add_header(a, "Cache-Control: no-store");
    // The doctype of every page of the wiki: the style sheets are written
    // for the rendering it gives.
    answer_puts(a, "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
                   "<html lang=\"de\">\n<head>\n"
                   "  <meta http-equiv=\"content-type\" content=\"text/html;charset=UTF-8\">\n"
                   "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                   "  <meta name=\"robots\" content=\"noindex\">\n"
                   "  <link rel=\"stylesheet\" type=\"text/css\" href=\"/Files/");
    answer_puts(a, css);
    answer_puts(a, "\">\n  <link rel=\"icon\" href=\"/Files/tarnwell.ico\" type=\"image/ico\">\n"
                   "  <title>");
    put_text(a, title);
    answer_puts(a, "</title>\n</head>\n<body>\n");
}

void page_close(Answer &a) {
    answer_puts(a, "</body>\n</html>\n");
}

// An empty message writes nothing, so callers can hand over their result without testing it. cls
// goes into the attribute unescaped and has to be a literal.
void put_message(Answer &a, const std::string &msg, const char *cls = "failed") {
    if (msg.empty()) return;
    answer_puts(a, std::string("<p class=\"") + cls + "\">");
    put_text(a, msg);
    answer_puts(a, "</p>\n");
}

// Needed in each form whose handler calls user_check_form_token, that is the forms posting to
// /Admin/Users and the required password change; without it the post is turned away. The
// invitation form does without, since its hidden code is what gets checked there.
void put_token(Answer &a) {
    answer_puts(a, std::string("<input type=\"hidden\" name=\"") + FORM_TOKEN_FIELD +
                       "\" value=\"" + html_attribute(user_form_token(a)) + "\">\n");
}

// Uses the server's local time zone; the result looks like 05.03.2024 14:07.
std::string date_text(time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    return tw_strftime("%d.%m.%Y %H:%M", &tm);
}

// Membership is nothing but a link on the group page that equals the user's name exactly. That is
// why change_group edits the page's text instead of a separate member list.
bool is_member(const Page *group, const std::string &name) {
    return std::find(group->links.begin(), group->links.end(), name) != group->links.end();
}

// Goes through the whole page list on each call. The pointers are the list's own entries, not
// copies, so the caller must not free them.
std::vector<Page *> pages_of_type(Pagetype type) {
    std::vector<Page *> out;
    for (Page *p : pagelist())
        if (p->pagetype == type) out.push_back(p);
    std::sort(out.begin(), out.end(),
              [](const Page *x, const Page *y) { return x->name < y->name; });
    return out;
}

// The order of the tests decides what is shown: a disabled account reads as disabled even with a
// password, and a password hides an invitation that is still open.
std::string state_text(const Page *page) {
    if (user_is_disabled(page)) return "deaktiviert";
    if (user_has_password(page))
        return page->mustchange ? "aktiv, muss das Passwort \xE4ndern" : "aktiv";
    // An expiry of 0 means there is no invitation at all, which falls through to the plain text
    // below.
    if (time_t until = user_invitation_expiry(page)) {
        if (until > time(nullptr)) return "eingeladen, bis " + date_text(until);
        return "ohne Passwort (Einladung abgelaufen)";
    }
    return "ohne Passwort";
}

// The last lines of the error log, oldest first.
std::vector<std::string> errorlog_tail(size_t n) {
    // A log that is not configured or cannot be opened gives an empty list, which put_log shows as
    // "(leer)".
    std::vector<std::string> lines;
    const char *path = wiki ? wiki->errorlog : nullptr;
    if (!path) return lines;
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return lines;
    off_t end = lseek(fd.get(), 0, SEEK_END);
    // A log of 100000 bytes is read from 34464 on (100000 - 65536); one of 1000 bytes gives a
    // negative difference and is read from 0.
    off_t from = std::max<off_t>(0, end - ERRORLOG_TAIL_BYTES);
    // A failed lseek leaves end at -1, which the max above turns into from = 0, so end has to be
    // tested itself.
    if (end < 0 || lseek(fd.get(), from, SEEK_SET) < 0) return lines;
    std::string text;
    tw_read_all(fd.get(), text);
    size_t at = 0;
    // A cut first line is no line.
    if (from > 0) at = text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1;
    // A last line without a line break still counts, and a closing line break adds no empty line:
    // "a\nb" and "a\nb\n" both give "a" and "b".
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    // Drops lines from the front so that the newest n stay. The size test is needed because end()
    // - n would point before begin() in a shorter list.
    if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<long>(n));
    return lines;
}

// id is the target of the #audit and #errorlog links at the top of the administration page, so the
// two must match. The lines are escaped because a log can hold markup characters.
void put_log(Answer &a, const char *id, const char *heading,
             const std::vector<std::string> &lines) {
    answer_puts(a, std::string("<h2 id=\"") + id + "\">");
    put_text(a, heading);
    answer_puts(a, "</h2>\n<pre class=\"log\">");
    if (lines.empty()) answer_puts(a, "(leer)");
    for (const std::string &line : lines) {
        put_text(a, line);
        answer_puts(a, "\n");
    }
    answer_puts(a, "</pre>\n");
}

// One POST form of the user table: a button and its hidden fields.
void put_action(Answer &a, const char *action, const std::string &user, const char *label) {
    // The action value has to be one of the words act compares with; another one ends in
    // "Unbekannte Aktion."
    answer_puts(a, "<form method=\"post\" action=\"/Admin/Users\" accept-charset=\"UTF-8\" "
                   "class=\"adminaction\">\n");
    put_token(a);
    answer_puts(a, std::string("<input type=\"hidden\" name=\"action\" value=\"") + action +
                       "\">\n<input type=\"hidden\" name=\"user\" value=\"");
    // put_text works inside the quotes as well, because it escapes with html_attribute.
    put_text(a, user);
    answer_puts(a, "\">\n<input type=\"submit\" class=\"button\" value=\"");
    put_text(a, label);
    answer_puts(a, "\">\n</form>\n");
}

// Both buttons are named "action", and the browser sends only the value of the one pressed, so one
// form serves for joining and leaving. With no group pages there is nothing to choose and no form.
void put_group_form(Answer &a, const std::string &user, const std::vector<Page *> &groups) {
    if (groups.empty()) return;
    answer_puts(a, "<form method=\"post\" action=\"/Admin/Users\" accept-charset=\"UTF-8\" "
                   "class=\"adminaction\">\n");
    put_token(a);
    answer_puts(a, "<input type=\"hidden\" name=\"user\" value=\"");
    put_text(a, user);
    answer_puts(a, "\">\n<select name=\"group\">\n");
    for (const Page *g : groups) {
        // Without a value attribute the browser sends the option's text, so the group name comes
        // back as change_group looks it up.
        answer_puts(a, "<option>");
        put_text(a, g->name);
        answer_puts(a, "</option>\n");
    }
    answer_puts(a, "</select>\n"
                   "<button type=\"submit\" class=\"button\" name=\"action\" "
                   "value=\"groupadd\">Aufnehmen</button>\n"
                   "<button type=\"submit\" class=\"button\" name=\"action\" "
                   "value=\"groupremove\">Entfernen</button>\n</form>\n");
}

// The administration page, with the outcome of an action above it.
void admin_page(Answer &a, const std::string &notice, bool failed, const std::string &link) {
    // Runs after the action on a POST, and builds the tables from the page list afresh, so the
    // outcome is already visible in them.
    page_open(a, "Benutzerverwaltung", "twhtml.css");
    answer_puts(a, "<div class=\"admin\">\n<h1>Benutzerverwaltung</h1>\n");
    put_message(a, notice, failed ? "failed" : "notice");
    // Only the create and reset actions fill the link. This answer is the administrator's chance
    // to copy it, since the user table shows just the expiry date.
    if (!link.empty()) {
        answer_puts(a, "<p class=\"invitation\">Einladungslink (einmal g\xFCltig, 7 Tage lang; "
                       "bitte an den Benutzer weitergeben):<br>\n<code>");
        put_text(a, link);
        answer_puts(a, "</code></p>\n");
    }
    std::string backup = "/FullBackup/" + backup_filename(wiki_get_wikiname(), time(nullptr));
    answer_puts(a, "<p class=\"adminlinks\"><a href=\"" + html_attribute(backup) +
                       "\">Vollst\xE4ndige Sicherung</a> | "
                       "<a href=\"/Wiki/DeletedPages\">Gel\xF6schte Seiten</a> | "
                       "<a href=\"#audit\">Audit-Protokoll</a> | "
                       "<a href=\"#errorlog\">Fehlerprotokoll</a> | "
                       "<a href=\"/Wiki/StartPage\">Startseite</a></p>\n");

    // Fetched once and used in each user's row, for the membership column and for the group form.
    std::vector<Page *> groups = pages_of_type(PT_GROUP);
    answer_puts(a, "<h2>Benutzer</h2>\n<div class=\"scroll\">\n<table class=\"users\">\n"
                   "<tr><th>Benutzer</th><th>Voller Name</th><th>E-Mail</th><th>Gruppen</th>"
                   "<th>Letzte Anmeldung</th><th>Zustand</th><th>Aktionen</th></tr>\n");
    for (const Page *u : pages_of_type(PT_USER)) {
        answer_puts(a, "<tr><td><a href=\"/Wiki/" + html_attribute(u->name) + "\">");
        put_text(a, u->name);
        answer_puts(a, "</a></td><td>");
        // The full name is the title of the user's home page; create_user puts it there.
        put_text(a, u->title);
        answer_puts(a, "</td><td>");
        put_text(a, u->email.value_or(""));
        answer_puts(a, "</td><td>");
        bool first = true;
        for (const Page *g : groups) {
            if (!is_member(g, u->name)) continue;
            if (!first) answer_puts(a, ", ");
            put_text(a, g->name);
            first = false;
        }
        answer_puts(a, "</td><td>");
        put_text(a, u->lastlogin ? date_text(u->lastlogin) : "nie");
        answer_puts(a, "</td><td>");
        put_text(a, state_text(u));
        answer_puts(a, "</td><td>\n");
        // Both labels send the same "reset" action, which issues a new invitation whether or not
        // there was a password. The literal is split after \xFC because the following "c" is a hex
        // digit and would be read as part of the escape.
        put_action(a, "reset", u->name,
                   user_has_password(u) ? "Passwort zur\xFC"
                                          "cksetzen"
                                        : "Einladen");
        if (user_is_disabled(u))
            put_action(a, "enable", u->name, "Aktivieren");
        else
            put_action(a, "disable", u->name, "Deaktivieren");
        put_group_form(a, u->name, groups);
        answer_puts(a, "</td></tr>\n");
    }
    answer_puts(a, "</table>\n</div>\n");

    answer_puts(a, "<h2>Neuer Benutzer</h2>\n"
                   "<form method=\"post\" action=\"/Admin/Users\" accept-charset=\"UTF-8\" "
                   "class=\"newuser\">\n");
    put_token(a);
    // The maxlength values only guide the browser; create_user checks the lengths again.
    answer_puts(a, "<input type=\"hidden\" name=\"action\" value=\"create\">\n"
                   "<p><label>Benutzername (ein WikiWort, z. B. HansMeier):<br>"
                   "<input type=\"text\" name=\"user\" maxlength=\"255\"></label></p>\n"
                   "<p><label>Voller Name:<br><input type=\"text\" name=\"fullname\" "
                   "maxlength=\"200\"></label></p>\n"
                   "<p><label>E-Mail:<br><input type=\"text\" name=\"email\" "
                   "maxlength=\"254\"></label></p>\n"
                   "<p><label>Gruppen (Namen der Gruppenseiten, durch Leerzeichen oder Kommas "
                   "getrennt):<br><input type=\"text\" name=\"groups\"></label></p>\n"
                   "<p><input type=\"submit\" class=\"button\" value=\"Anlegen und einladen\">"
                   "</p>\n</form>\n");

    put_log(a, "audit", "Audit-Protokoll (letzte Zeilen)", audit_tail(LOG_LINES));
    put_log(a, "errorlog", "Fehlerprotokoll (letzte Zeilen)", errorlog_tail(LOG_LINES));
    answer_puts(a, "</div>\n");
    page_close(a);
}

// Whether the word at text[at, at+len) stands alone, not inside a longer word.
bool whole_word(const std::string &text, size_t at, size_t len) {
    // Only letters and digits continue a word, so punctuation and blanks end it: HansMeier stands
    // alone in "* HansMeier," but not in "HansMeiers". The cast keeps bytes above 0x7F from
    // reaching tw_isalnum as negative numbers.
    auto word_char = [](char c) { return tw_isalnum(static_cast<unsigned char>(c)); };
    return (at == 0 || !word_char(text[at - 1])) &&
           (at + len >= text.size() || !word_char(text[at + len]));
}

// The group page's text with the name taken out wherever it stands alone;
// a line left blank by that goes too.
std::string without_name(const std::string &text, const std::string &name) {
    // Taking HansMeier out of "HansMeier\nAnnaBerg\n" leaves "AnnaBerg\n", while "Team: HansMeier,
    // AnnaBerg\n" becomes "Team: , AnnaBerg\n". The name must not be empty, or the search below
    // could stay at one position for ever.
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // The line keeps its line break, so the lines put back together have the same breaks as
        // before, including a last line without one.
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        std::string line = text.substr(at, end - at);
        bool removed = false;
        // After an erase pos stays where it is, because the rest of the line has moved up to it;
        // after a hit inside a longer word the search goes on behind that hit.
        for (size_t pos = line.find(name); pos != std::string::npos; pos = line.find(name, pos)) {
            if (whole_word(line, pos, name.size())) {
                line.erase(pos, name.size());
                removed = true;
            } else {
                pos += name.size();
            }
        }
        bool blank = line.find_first_not_of(" \t\r\n") == std::string::npos;
        // Both conditions are needed: a line that was blank from the start separates paragraphs
        // and is kept.
        if (!(removed && blank)) out += line;
        at = end;
    }
    return out;
}

// Adds the user to the group page or takes them out of it, as a normal
// save of the page by the administrator (with its revision); empty when
// done, else why not.
std::string change_group(Answer &a, const std::string &user, const char *groupname, bool add) {
    Page *group = pagelist_find_page(groupname ? groupname : "");
    if (!group || group->pagetype != PT_GROUP) return "Diese Gruppenseite gibt es nicht.";
    // One comparison covers both useless requests: adding someone who is a member (true == true)
    // and removing someone who is not (false == false).
    if (add == is_member(group, user))
        return add ? user + " ist schon Mitglied von " + group->name + "."
                   : user + " ist kein Mitglied von " + group->name + ".";
    // Hands page_unload_text the result of page_load_text's loading. The text is copied in
    // between, as group->text need not outlast the unloading.
    bool loaded = false;
    if (!page_load_text(group, &loaded)) return "Die Gruppenseite l\xE4sst sich nicht lesen.";
    std::string text = group->text.value_or("");
    page_unload_text(group, loaded);
    if (add) {
        // Without this break the name would run into the last line: "AnnaBerg" would become
        // "AnnaBergHansMeier", which is neither user's name.
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += user + "\n";
    } else {
        text = without_name(text, user);
    }
    std::string name = group->name, title = group->title;
    std::string topic = group->topic.value_or("");
    const char *groupof = page_get_groupname(group);
    std::string owner = user_get_logname(a) ? user_get_logname(a) : "";
    bool recorded = true;
    // Title, topic, group and the private and hidden flags are passed on as they stand, so only
    // the text changes. The owner argument is the name of the administrator who is logged in.
    PageEditResult saved = page_edit(
        name.c_str(), title.c_str(), text.c_str(), topic.c_str(), owner.c_str(),
        group->userid ? group->userid->c_str() : nullptr, nullptr, groupof, "Grouppage",
        group->seqno, (group->flags & PF_PRIVATE) != 0, (group->flags & PF_HIDDEN) != 0, &recorded);
    if (!saved) return "Die Gruppenseite " + name + " lie\xDF sich nicht speichern.";
    // Written before recorded is looked at, because the membership has changed even when the
    // revision could not be recorded.
    audit_write(a, add ? "group-add" : "group-remove", name, user);
    if (!recorded)
        return "Die Gruppenseite wurde gespeichert, ihre Version aber nicht aufgezeichnet.";
    return {};
}

// What an action hands to admin_page. failed also makes the answer a 400. It can be set together
// with a link: the account was made, but one of its groups could not be joined.
struct Outcome {
    std::string notice;
    bool failed = false;
    std::string link;
};

Outcome refused(std::string why) {
    return {std::move(why), true, {}};
}

// Name, full name, e-mail and groups are checked before create_homepage, so a refusal up to there
// leaves nothing behind. From then on nothing is undone, and the messages say what was kept.
Outcome create_user(Answer &a) {
    const char *typed = body_field(a, "user");
    std::string name = typed ? typed : "";
    if (!user_valid_name(name))
        return refused("Der Benutzername muss ein WikiWort sein, etwa HansMeier.");
    // A page of any type blocks the name, not just another user's home page.
    if (pagelist_find_page(name.c_str())) {
        audit_write(a, "account-create-refused", name, "exists");
        return refused("Eine Seite namens " + name + " gibt es schon; es wurde nichts angelegt.");
    }
    std::string fullname = body_field(a, "fullname") ? body_field(a, "fullname") : "";
    std::string email = body_field(a, "email") ? body_field(a, "email") : "";
    // Brought to one line before the lengths are measured; a line break in a title would split it
    // in the page's meta file.
    fullname = one_line(fullname.c_str());
    email = one_line(email.c_str());
    if (fullname.size() > FULLNAME_MAX || email.size() > EMAIL_MAX)
        return refused("Der volle Name oder die E-Mail-Adresse ist zu lang.");
    // A rough test: hans@localhost passes, while an address without "@" or with a blank, angle
    // bracket or double quote does not. An empty address is allowed.
    if (!email.empty() && (email.find('@') == std::string::npos ||
                           email.find_first_of(" \t<>\"") != std::string::npos))
        return refused("Die E-Mail-Adresse ist ung\xFCltig.");
    // Every named group must exist before anything is made.
    std::vector<std::string> groups;
    std::string list = body_field(a, "groups") ? body_field(a, "groups") : "";
    for (char &c : list)
        if (c == ',') c = ' ';
    // With commas already turned into blanks, "TeamEins, TeamZwei" gives two names, since a run of
    // separators counts as one. An empty field gives no groups.
    for (size_t at = 0; at < list.size();) {
        size_t start = list.find_first_not_of(" \t\r\n", at);
        if (start == std::string::npos) break;
        size_t end = list.find_first_of(" \t\r\n", start);
        if (end == std::string::npos) end = list.size();
        std::string g = list.substr(start, end - start);
        const Page *gp = pagelist_find_page(g.c_str());
        if (!gp || gp->pagetype != PT_GROUP)
            return refused("Die Gruppenseite " + g + " gibt es nicht; es wurde nichts angelegt.");
        groups.push_back(g);
        at = end;
    }
    if (!create_homepage(name.c_str()))
        return refused("Die Homepage von " + name + " lie\xDF sich nicht anlegen.");
    Page *page = pagelist_find_page(name.c_str());
    if (!page) return refused("Die Homepage von " + name + " lie\xDF sich nicht anlegen.");
    // Changes only the page in memory. create_user has no save of its own for these two fields, so
    // they are set before user_invite.
    if (!fullname.empty()) page->title = fullname;
    if (!email.empty()) page->email = email;
    std::string code;
    // On failure the home page stays. The administrator can then use the "Einladen" button of the
    // user's row, because creating the same name again would be refused.
    if (!user_invite(page, code)) {
        answer_log(a, "error", ("Invitation of " + name + " not stored").c_str());
        return refused("Die Homepage wurde angelegt, die Einladung aber nicht gespeichert; bitte "
                       "laden Sie " +
                       name + " noch einmal ein.");
    }
    audit_write(a, "account-create", name);
    audit_write(a, "invitation", name);
    std::string link = wiki_invitation_link(name, code);
    wiki_mail_invitation(page, link);
    Outcome done{"Der Benutzer " + name + " wurde angelegt.", false, link};
    // A group that fails neither stops the others nor takes back the account; its reason is added
    // to the notice, and the link is still shown.
    for (const std::string &g : groups)
        if (std::string why = change_group(a, name, g.c_str(), true); !why.empty()) {
            done.notice += " " + why;
            done.failed = true;
        }
    return done;
}

// "create" is handled before the user is looked up, since that user must not exist yet; the
// actions after it need an existing home page.
Outcome act(Answer &a) {
    const char *action = body_field(a, "action");
    if (!action) return refused("Unbekannte Aktion.");
    if (std::strcmp(action, "create") == 0) return create_user(a);
    const char *typed = body_field(a, "user");
    std::string name = typed ? typed : "";
    Page *page = user_valid_name(name) ? pagelist_find_page(name.c_str()) : nullptr;
    if (!page || page->pagetype != PT_USER) return refused("Diesen Benutzer gibt es nicht.");
    if (std::strcmp(action, "reset") == 0) {
        std::string code;
        // Read before the reset, which ends the old password; afterwards the two messages could no
        // longer be told apart.
        bool had = user_has_password(page);
        if (!user_reset_password(a, name, code))
            return refused("Die Einladung lie\xDF sich nicht speichern; es gilt, was vorher galt.");
        audit_write(a, "invitation", name);
        std::string link = wiki_invitation_link(name, code);
        wiki_mail_invitation(page, link);
        return {had ? "Das Passwort von " + name +
                          " gilt nicht mehr, jede Anmeldung ist beendet. Mit dem Link w\xE4hlt "
                          "der Benutzer ein neues."
                    : "F\xFCr " + name + " gibt es eine neue Einladung.",
                false, link};
    }
    if (std::strcmp(action, "disable") == 0 || std::strcmp(action, "enable") == 0) {
        // The first letter is enough, because only "disable" and "enable" get this far.
        bool off = action[0] == 'd';
        const char *me = user_get_logname(a);
        // Keeps administrators from locking themselves out; enabling is not restricted this way.
        if (off && me && std::strcmp(name.c_str(), me) == 0)
            return refused("Sich selbst kann man nicht deaktivieren.");
        if (!user_set_disabled(page, off))
            return refused("Die \xC4nderung lie\xDF sich nicht speichern.");
        audit_write(a, off ? "account-disable" : "account-enable", name);
        return {off ? name + " ist deaktiviert; seine Seiten bleiben."
                    : name + " ist wieder aktiv.",
                false,
                {}};
    }
    if (std::strcmp(action, "groupadd") == 0 || std::strcmp(action, "groupremove") == 0) {
        bool add = std::strcmp(action, "groupadd") == 0;
        if (std::string why = change_group(a, name, body_field(a, "group"), add); !why.empty())
            return refused(why);
        return {add ? name + " ist in " + body_field(a, "group") + " aufgenommen."
                    : name + " ist aus " + body_field(a, "group") + " entfernt.",
                false,
                {}};
    }
    return refused("Unbekannte Aktion.");
}

void forbidden_form(Answer &a) {
    out_write_error(a, "403", "Dieses Formular ist ung\xFCltig!",
                    "Es stammt nicht aus Ihrer Anmeldung oder ist veraltet. Bitte laden Sie die "
                    "Seite neu und versuchen Sie es noch einmal.");
}

// The card of the password forms, as the login page shows its own.
void card_open(Answer &a, const char *title, const std::string &action) {
    // Leaves the div and the form open. Hidden fields and messages go in next, and
    // card_password_fields then closes the form, the div and the page.
    page_open(a, title, "twlogin.css");
    answer_puts(a, "<div class=\"login\">\n<form method=\"post\" accept-charset=\"UTF-8\" "
                   "action=\"" +
                       html_attribute(action) + "\">\n");
}

// Both handlers read the names password and password2 from the body, so they must stay as they
// are. Nothing may be written after this call, as it ends the page.
void card_password_fields(Answer &a, const char *button) {
    answer_puts(a,
                "<table>\n"
                "<tr><td>Neues Passwort:</td><td><input name=\"password\" type=\"password\" "
                "size=\"30\" autocomplete=\"new-password\"></td></tr>\n"
                "<tr><td>Noch einmal:</td><td><input name=\"password2\" type=\"password\" "
                "size=\"30\" autocomplete=\"new-password\"></td></tr>\n"
                "</table>\n"
                "<p>Mindestens 10 Zeichen, nicht Ihr Name und kein verbreitetes Passwort.</p>\n");
    answer_puts(a, std::string("<input type=\"submit\" class=\"button\" value=\"") + button +
                       "\">\n</form>\n</div>\n");
    page_close(a);
}

// The code travels on in a hidden field because the handler takes it from the body on a POST. When
// a password is refused the form comes back with the reason and the same code.
void invitation_form(Answer &a, const Page *page, const char *code, const std::string &msg) {
    card_open(a, "Einladung", "/Invitation/" + page->name);
    answer_puts(a, "<input type=\"hidden\" name=\"code\" value=\"");
    put_text(a, code);
    answer_puts(a, "\">\nTarnWell - Willkommen, ");
    put_text(a, page->title.empty() ? page->name : page->title);
    answer_puts(a, "! Bitte w\xE4hlen Sie Ihr Passwort.\n");
    put_message(a, msg);
    card_password_fields(a, " Passwort setzen ");
}

void invitation_refused(Answer &a, const std::string &why) {
    answer_set_status(a, "403 Forbidden");
    page_open(a, "Einladung", "twlogin.css");
    answer_puts(a, "<div class=\"login\">\nTarnWell - Einladung\n");
    put_message(a, why);
    answer_puts(a, "<p><a href=\"/Wiki/StartPage\">Zur Anmeldung</a></p>\n</div>\n");
    page_close(a);
}

} // namespace

// Name and code go in without URL escaping, so both must consist of characters that may stand in
// an address. HansMeier with code abc ends in /Invitation/HansMeier?code=abc.
std::string wiki_invitation_link(const std::string &name, const std::string &code) {
    return wiki_get_baseurl() + "/Invitation/" + name + "?code=" + code;
}

void wiki_mail_invitation(const Page *page, const std::string &link) {
    // Mail is not set up in this wiki yet: this is the one place where an
    // invitation (a new account's or a reset's) is to be mailed to
    // page->email. Until then the administrator passes the link on.
    (void)page;
    (void)link;
}

void wiki_handle_admin(WikiRequest &rq) {
    Answer &a = rq.answer;
    if (a.method != HTTP_POST) {
        admin_page(a, {}, false, {});
        return;
    }
    // Tested before any field is acted on, so a post with a bad token changes nothing and leaves
    // only an audit entry.
    if (!user_check_form_token(a)) {
        audit_write(a, "admin-refused", "", "form token");
        forbidden_form(a);
        return;
    }
    // The action runs before any output, so that the status can still be set and the page shows
    // the new state.
    Outcome o = act(a);
    if (o.failed) answer_set_status(a, "400 Bad Request");
    admin_page(a, o.notice, o.failed, o.link);
}

void wiki_handle_invitation(WikiRequest &rq) {
    Answer &a = rq.answer;
    Page *page = pagelist_find_page(rq.name.c_str());
    // The link brings the code in its query, the form in its body.
    const char *code =
        a.method == HTTP_POST ? body_field(a, "code") : var_get_val(rq.srv->variables, "code");
    // An unknown name, a page that is no home page and a wrong code get the same answer, so it
    // does not tell which it was. Only an invitation past its expiry is named as such; an expiry
    // of 0 means none and counts as invalid.
    if (!page || page->pagetype != PT_USER || !user_invitation_valid(page, code)) {
        bool expired =
            page && user_invitation_expiry(page) && user_invitation_expiry(page) <= time(nullptr);
        // page can be null here, so the name from the request is recorded.
        audit_write_as(a, rq.name, "invitation-refused", rq.name, expired ? "expired" : "invalid");
        invitation_refused(a, expired ? "Diese Einladung ist abgelaufen. Bitte bitten Sie einen "
                                        "Administrator um eine neue."
                                      : "Diese Einladung ist ung\xFCltig oder schon verwendet. "
                                        "Bitte bitten Sie einen Administrator um eine neue.");
        return;
    }
    // Comes after the check of the code, so only someone holding a valid invitation learns that
    // the account is disabled.
    if (user_is_disabled(page)) {
        audit_write_as(a, page->name, "invitation-refused", page->name, "disabled");
        invitation_refused(a, "Ihr Zugang ist gesperrt. Bitte wenden Sie sich an einen "
                              "Administrator.");
        return;
    }
    // Opening the link only shows the form; the invitation is not used up until a password is
    // accepted.
    if (a.method != HTTP_POST) {
        invitation_form(a, page, code, {});
        return;
    }
    std::string why =
        user_accept_invitation(page, code, body_field(a, "password"), body_field(a, "password2"));
    if (!why.empty()) {
        invitation_form(a, page, code, why);
        return;
    }
    audit_write_as(a, page->name, "invitation-used", page->name);
    // With a second factor the password alone logs nobody in: the login
    // page asks for both.
    if (!user_has_totp(page)) user_set_login_cookies(a, page);
    user_answer_login(a, "/Wiki/" + page->name);
}

void wiki_answer_password_change(httpd *srv, Answer &a) {
    (void)srv;
    std::string msg;
    // The hidden field marks this form's own post. Any other post arriving while the change is due
    // is not acted on here and just gets the form.
    if (a.method == HTTP_POST && body_field(a, "mustchange")) {
        if (!user_check_form_token(a)) {
            msg = "Dieses Formular ist ung\xFCltig; bitte versuchen Sie es noch einmal.";
        } else {
            msg = user_change_required_password(a, body_field(a, "password"),
                                                body_field(a, "password2"));
            // An empty message means the password was changed. Otherwise control falls through,
            // and the form is shown again with the reason.
            if (msg.empty()) {
                audit_write(a, "password-change", user_get_logname(a));
                user_answer_login(a, "/Wiki/StartPage");
                return;
            }
        }
    }
    card_open(a, "Neues Passwort", "/Wiki/StartPage");
    put_token(a);
    answer_puts(a, "<input type=\"hidden\" name=\"mustchange\" value=\"1\">\n"
                   "TarnWell - Bitte w\xE4hlen Sie zuerst ein neues Passwort!\n"
                   "<p>Das Anfangspasswort gilt nur f\xFCr die erste Anmeldung.</p>\n");
    put_message(a, msg);
    card_password_fields(a, " Passwort \xE4ndern ");
}
