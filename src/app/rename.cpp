// The rename handler (POST /Rename/<Page> with the field "newname").
#include "app/rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "app/handlers.h"
#include "app/tarnwell.h"
#include "base/misc.h"
#include "base/types.h"
#include "base/var.h"
#include "history/rcs.h"
#include "http/svr.h"
#include "markup/render.h"
#include "output/out-htm.h"
#include "pages/create.h"
#include "store/attachment.h"
#include "store/journal.h"
#include "store/page.h"
#include "store/page_list.h"
#include "store/page_meta.h"
#include "store/renames.h"
#include "users/audit.h"
#include "users/user.h"

namespace {

// The cast keeps Latin-1 letters such as \xE4 from reaching tw_isalnum as negative values.
bool is_word_char(char c) {
    return c == '_' || tw_isalnum(static_cast<unsigned char>(c));
}

// lstat does not follow symbolic links, so a link whose target is gone still counts as existing.
bool exists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Looks on disk as well as in the page list: text, meta, history (in RCS/ or beside the page) or
// attachments can be there without a listed page, and each of them blocks the name. This only
// gives the user an early answer; for the files that move_new moves, the kernel's refusal decides.
bool taken(const std::string &name) {
    if (pagelist_find_page(name.c_str()) || create_is_special(name.c_str())) return true;
    for (const std::string &path : {pagepath + "/" + name + ".wik", pagepath + "/" + name + ".met",
                                    pagepath + "/RCS/" + name + ".wik,v",
                                    pagepath + "/" + name + ".wik,v", attach_dir(name.c_str())})
        if (exists(path)) return true;
    return false;
}

// One linking page whose text (and topic) the rename changes.
struct Update {
    Page *page;
    std::string oldText;
    bool textChanged;
    bool topicChanged;
};

struct Report {
    std::vector<std::string> updated; // titles
    std::vector<std::string> refused; // titles of pages the user may see, not change
    int unseen = 0;                   // linking pages the user may not see
};

// Takes a copy before the unload, which gets the flag the load set. Empty when the text could not
// be loaded, which is different from a page whose text is "".
std::optional<std::string> text_of(Page *page) {
    bool loaded = false;
    std::optional<std::string> t;
    if (page_load_text(page, &loaded) && page->text) t = *page->text;
    page_unload_text(page, loaded);
    return t;
}

std::string joined(const std::vector<std::string> &titles) {
    std::string s;
    for (const std::string &t : titles)
        s += (s.empty() ? "" : ", ") + t;
    return s;
}

// The page's revision files, relative to the page directory: in RCS/ and
// beside the text.
std::vector<std::string> rcs_files(const std::string &name) {
    return {"RCS/" + name + ".wik,v", name + ".wik,v"};
}

// Moves files, history, attachments and the record, then the links: all
// files in one recorded operation, so a crash leaves the page whole under
// one of its names, and the next start-up finishes what it began. False,
// with nothing changed, when a file could not be written or moved.
bool page_rename(Page *page, const std::string &to, const char *user, Report &report) {
    const std::string from = page->name;
    const std::string note = "umbenannt von " + from;

    // The pages to update, decided before anything moves.
    std::vector<Update> updates;
    std::vector<Page *> candidates = pagelist_of_reverse_links(from.c_str());
    for (Page *p : pagelist())
        if (p->topic && *p->topic == from &&
            std::find(candidates.begin(), candidates.end(), p) == candidates.end())
            candidates.push_back(p);
    for (Page *p : candidates) {
        if (p != page) {
            if (!page_is_seen(p)) {
                report.unseen++;
                continue;
            }
            bool lockedByOther = user && !page_editors(p, user).empty();
            // Its properties file would be written from what memory holds.
            if (!page_is_writable(p) || lockedByOther || page_meta_unreadable(p)) {
                report.refused.push_back(p->title);
                continue;
            }
        }
        std::optional<std::string> text = text_of(p);
        Update u{p, text.value_or(""), false, p->topic && *p->topic == from};
        u.textChanged = text && rename_links(*text, from, to) != *text;
        if (u.textChanged || u.topicChanged) updates.push_back(std::move(u));
    }

    // Files: text, meta, history, attachments. The kernel refuses a move
    // onto an existing name, so no check can race with it.
    Journal j;
    for (const char *ending : {".wik", ".met"})
        if (exists(pagepath + "/" + from + ending)) j.move(from + ending, to + ending);
    std::vector<std::string> rcsFrom = rcs_files(from), rcsTo = rcs_files(to);
    for (size_t i = 0; i < rcsFrom.size(); i++)
        if (exists(pagepath + "/" + rcsFrom[i])) j.move(rcsFrom[i], rcsTo[i]);
    std::string attachFrom = std::string(ATTACH_DIR) + "/" + from;
    if (exists(attach_dir(from.c_str()))) j.move(attachFrom, std::string(ATTACH_DIR) + "/" + to);

    // The records as the rename leaves them, each kept as it was for a
    // failure to put back.
    if (!pagelist_rename_page(page, to.c_str())) return false;
    std::vector<std::pair<Page *, Page>> before;
    auto keep = [&](Page *p) {
        for (const auto &b : before)
            if (b.first == p) return;
        before.emplace_back(p, *p);
    };
    keep(page);
    if (page->title == make_spaced_title(from.c_str())) page->title = make_spaced_title(to.c_str());
    time_t now = ::time(nullptr);
    for (Update &u : updates) {
        Page *p = u.page;
        keep(p);
        if (u.textChanged) {
            // What writing the text gives the record; the meta file holds the time.
            std::string text = rename_links(u.oldText, from, to);
            p->time = now;
            p->text = text;
            page_scan_links(p);
            p->text.reset();
            j.replace(j.temp("", text), p->name + ".wik");
        }
        if (u.topicChanged) page_set_topic(p, to.c_str());
        // The owner stays: a rename changes the links, not whose page it is.
        if (p != page) p->seqno++;
    }
    // Every meta file that names the page: its own, those of the updated
    // pages (topic) and those of its group's members.
    std::vector<Page *> metas = {page};
    for (Update &u : updates)
        if (u.page != page) metas.push_back(u.page);
    for (Page *p : pagelist())
        if (p->group == page && std::find(metas.begin(), metas.end(), p) == metas.end())
            metas.push_back(p);
    for (Page *p : metas)
        j.replace(j.temp("", meta_text(p)), p->name + ".met");
    // The old address tells where the page went.
    renames_record(j, from, to);

    if (!j.commit()) {
        for (auto &[p, was] : before)
            if (p != page) restore_fields(p, std::move(was));
        pagelist_rename_page(page, from.c_str());
        restore_fields(page, std::move(before.front().second));
        return false;
    }

    // The new revisions, which name the page's old name.
    for (Update &u : updates) {
        Page *p = u.page;
        if (p == page) continue;
        report.updated.push_back(p->title);
        if (rcs_available()) rcs_checkin_note(p->name.c_str(), user, note.c_str());
    }
    page->seqno++;
    if (rcs_available()) rcs_checkin_note(page->name.c_str(), user, note.c_str());
    return true;
}

void refuse(Answer &a, const char *num, const char *msg, const std::string &dsc) {
    out_write_error(a, num, msg, dsc.c_str());
}

} // namespace

// Copies the text in one pass, as bracketed stretches, whole words or single characters. Comparing
// whole words keeps longer names intact: with from AltSeite and to NeuSeite, "AltSeite
// AltSeiteZwei [AltSeite]" becomes "NeuSeite AltSeiteZwei [AltSeite]".
std::string rename_links(std::string_view text, const std::string &from, const std::string &to) {
    std::string res;
    res.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '[') {
            // Bracketed text is not in the link list; it stays as written.
            size_t end = text.find_first_of("]\n", i + 1);
            // A closing bracket is copied with the stretch, a line break is not, and without
            // either the rest of the text is taken. For "[ab] X" end is 3 and stop is 4; for "[ab"
            // followed by a line break both are 3, and the scan goes on with the break itself.
            // Since stop is always greater than i, the loop moves forward.
            size_t stop = (end != std::string_view::npos && text[end] == ']') ? end + 1
                          : end != std::string_view::npos                     ? end
                                                                              : text.size();
            res.append(text, i, stop - i);
            i = stop;
        } else if (is_word_char(c)) {
            size_t end = i;
            while (end < text.size() && is_word_char(text[end]))
                end++;
            std::string_view word = text.substr(i, end - i);
            if (word == from)
                res += to;
            else
                res.append(word);
            i = end;
        } else {
            res += c;
            i++;
        }
    }
    return res;
}

void wiki_handle_rename(WikiRequest &rq) {
    httpd *srv = rq.srv;
    const std::string from = rq.name;
    Page *page = rq.page;
    if (create_is_special(from.c_str())) {
        refuse(rq.answer, "403", "Eingebaute Seiten lassen sich nicht umbenennen!",
               "Das Wiki braucht sie unter ihrem Namen.");
        return;
    }
    if (!page_is_seen(page) || !page_is_writable(page)) {
        refuse(rq.answer, "403", "Sie d\xFCrfen diese Seite nicht umbenennen!",
               "Umbenennen darf nur, wer die Seite \xE4ndern darf.");
        return;
    }
    if (page_meta_unreadable(page)) {
        refuse(rq.answer, "500", "Die Seite konnte nicht umbenannt werden!",
               "Die Eigenschaften dieser Seite lassen sich nicht lesen; sie wird nicht "
               "umbenannt, bis ihre Datei wiederhergestellt ist.");
        return;
    }
    if (page->password) {
        refuse(rq.answer, "403", "Diese Homepage l\xE4sst sich nicht umbenennen!",
               "Ihr Name ist die Anmeldung ihres Benutzers.");
        return;
    }
    const char *user = user_get_logname(rq.answer);
    if (std::vector<PageEditor> others = page_editors(page, user); user && !others.empty()) {
        refuse(rq.answer, "409", "Die Seite wird gerade bearbeitet!",
               others.back().user +
                   " bearbeitet sie gerade. Bitte versuchen Sie es sp\xE4ter noch einmal.");
        return;
    }
    const char *sent = var_get_val(srv->variables, "newname");
    std::string to = sent ? sent : "";
    while (!to.empty() && (to.back() == ' ' || to.back() == '\t'))
        to.pop_back();
    while (!to.empty() && (to.front() == ' ' || to.front() == '\t'))
        to.erase(0, 1);
    if (!is_wikiword(to.c_str())) {
        refuse(rq.answer, "400", "Der neue Name ist kein WikiWort!",
               "Ein Seitenname beginnt mit einem Gro\xDF"
               "buchstaben und einem Kleinbuchstaben und "
               "enth\xE4lt einen weiteren Gro\xDF"
               "buchstaben oder eine Ziffer, etwa NeueSeite.");
        return;
    }
    if (to == from) {
        refuse(rq.answer, "400", "Die Seite hei\xDFt schon so!",
               "Bitte geben Sie einen anderen Namen ein.");
        return;
    }
    // A listed administrator's page is made only by an administrator, as
    // when it is saved.
    if (taken(to) || (user_is_admin_name(to.c_str()) && !user_is_admin(rq.answer))) {
        refuse(rq.answer, "409", "Diesen Namen gibt es schon!",
               "Eine Seite " + to + " besteht bereits. Bitte w\xE4hlen Sie einen anderen Namen.");
        return;
    }
    Report report;
    if (!page_rename(page, to, user, report)) {
        refuse(rq.answer, "500", "Die Seite konnte nicht umbenannt werden!",
               "Es wurde nichts ge\xE4ndert.");
        return;
    }
    audit_write(rq.answer, "rename", from, to);
    std::string notice = "Die Seite " + from + " hei\xDFt jetzt " + to + ".";
    if (!report.updated.empty())
        notice += " Verweise angepasst in: " + joined(report.updated) + ".";
    if (!report.refused.empty())
        notice += " Nicht angepasst, weil Sie sie nicht \xE4ndern d\xFCrfen oder sie gerade "
                  "bearbeitet werden: " +
                  joined(report.refused) + ".";
    if (report.unseen > 0)
        notice += " Dazu " + std::to_string(report.unseen) +
                  (report.unseen == 1 ? " Seite, die Sie nicht sehen d\xFCrfen."
                                      : " Seiten, die Sie nicht sehen d\xFCrfen.");
    HtmlNotice shown(notice);
    rq.answer.page = to;
    out_write_page(rq.answer, to.c_str(), MODE_HTML);
}
