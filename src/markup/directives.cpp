#include "markup/directives.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "base/answer.h"
#include "base/charset.h"
#include "base/misc.h"
#include "config/settings.h"
#include "feeds/backup.h"
#include "markup/directives_history.h"
#include "markup/forms.h"
#include "markup/parser.h"
#include "markup/sections.h"
#include "pages/create.h"
#include "store/page.h"
#include "store/page_list.h"
#include "users/user.h"

namespace {

// do_list info bits.
constexpr int LIST_OWNER = 1;
constexpr int LIST_TIME = 2;

constexpr long SECONDS_PER_DAY = 86400;
// [RecentChanges] shows the days with changes up to this many.
constexpr int CHANGES_DAYS = 20;
constexpr size_t BACKUP_URL_MAX = 255;

const char *var(const char *name) {
    return answer_value(out_answer(), name);
}

// The cache and budget of the response being written (see directives.h).
struct DirectiveCache {
    unsigned long serial = 0; // of the answer they belong to
    std::map<std::string, std::vector<Page *>> lists;
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<RcsRevision>> revisions;
    int lists_used = 0;
    int programs_used = 0;
};

DirectiveCache cache;
// Outside a numbered response: made afresh every time.
std::vector<Page *> unkept_list;
std::string unkept_value;
std::vector<RcsRevision> unkept_revisions;

// The cache of the answer being rendered, emptied when a new one began;
// null outside one (the answer is not numbered). Serials are unique in the
// process, so one number tells every answer apart.
DirectiveCache *current() {
    unsigned long serial = out_answer().serial;
    if (serial == 0) return nullptr;
    if (cache.serial != serial) {
        cache = DirectiveCache();
        cache.serial = serial;
    }
    return &cache;
}

enum DirectiveKind { PLAIN, LIST, PROGRAM };

// False (with the note in the directive's place) once the rendering has
// expanded as many of this kind as it may.
bool within_budget(const char *name, DirectiveKind kind) {
    DirectiveCache *c = kind == PLAIN ? nullptr : current();
    if (!c) return true;
    int &used = kind == LIST ? c->lists_used : c->programs_used;
    if (used >= (kind == LIST ? DIRECTIVE_MAX_LISTS : DIRECTIVE_MAX_PROGRAMS)) {
        std::string note = std::string("[") + name +
                           (kind == LIST ? ": zu viele Listen auf dieser Seite]"
                                         : ": zu viele Versionsabfragen auf dieser Seite]");
        out->Puts(note.c_str());
        return false;
    }
    used++;
    return true;
}

std::string local_time(const char *fmt, time_t when, size_t limit) {
    struct tm tm {};
    localtime_r(&when, &tm);
    std::string s = tw_strftime(fmt, &tm);
    if (s.size() > limit) s.resize(limit);
    return s;
}

void put_number(long n) {
    out->Puts(std::to_string(n).c_str());
}

void do_list(const std::vector<Page *> &list, int info) {
    // Pages the viewer may not see count as no result: an empty list would
    // tell that a hidden page holds the searched word.
    if (std::none_of(list.begin(), list.end(), page_is_seen)) {
        out->Puts("Kein Ergebnis!");
        return;
    }
    out->ListBegin();
    for (Page *page : list) {
        if (!page_is_seen(page)) continue;
        out->ListItemBegin();
        out->InternalLink(page_get_name(page), page_get_title(page), page_get_type(page));
        if (info != 0) out->Puts("   -   ");
        if (info & LIST_TIME) out->Puts(page_get_timestring(page).c_str());
        if (info & LIST_OWNER) {
            out->Puts(", ");
            out->Puts(page_get_ownername(page));
        }
        out->ListItemEnd();
    }
    out->ListEnd();
}

// A day or letter section: closes the open one and begins the heading;
// end_heading finishes it and opens the section's list.
void begin_section(bool &open) {
    if (open) {
        out->ListEnd();
        out->ParaEnd();
    }
    out->ParaBegin();
    out->HeadingBegin(1);
    open = true;
}

void end_heading() {
    out->HeadingEnd(1);
    out->ParaEnd();
    out->ParaBegin();
    out->ListBegin();
}

void close_section(bool open) {
    if (!open) return;
    out->ListEnd();
    out->ParaEnd();
}

// The editor, error page and the other built-in views are the wiki's
// machinery, not its content: only administrators, who look after them,
// find them in the index and the changes.
bool unlisted_machinery(Page *page) {
    return create_is_plumbing(page_get_name(page)) && !user_is_admin(out_answer());
}

void do_index() {
    std::string letter = " ";
    bool open = false;
    for (Page *page : directive_cached_list("alpha", pagelist_alpha_sorted)) {
        if (!page_is_seen(page) || unlisted_machinery(page)) continue;
        const char *title = page_get_title(page);
        // A title that begins with a character beyond Latin-1 is filed under
        // that character, not under the "&" of its reference.
        size_t ref = charref_len(title);
        std::string first =
            ref ? std::string(title, ref)
                : std::string(1,
                              static_cast<char>(tw_toupper(static_cast<unsigned char>(title[0]))));
        // A title beginning with a blank still gets a section of its own, so
        // no list item is written outside a list.
        if (first != letter || !open) {
            begin_section(open);
            if (ref)
                out->Puts(first.c_str());
            else
                out->Putc(first[0]);
            end_heading();
            letter = first;
        }
        out->ListItemBegin();
        out->LineBegin();
        out->InternalLink(page_get_name(page), title, page_get_type(page));
        std::string info = "   -   " + page_get_timestring(page) + ", " + page_get_ownername(page);
        out->Puts(info.c_str());
        out->LineEnd();
        out->ListItemEnd();
    }
    close_section(open);
}

void do_changes() {
    const char *me = user_get_logname(out_answer());
    std::string previous;
    int days = CHANGES_DAYS + 1;
    bool open = false;
    for (Page *page : directive_cached_list("time", pagelist_time_sorted)) {
        // Unlike page_is_seen: group members do not see hidden pages here.
        if (!page_is_seen(page) || unlisted_machinery(page) ||
            (page_is_hidden(page) && !(me && std::strcmp(page_get_owner(page), me) == 0)))
            continue;
        std::string date = page_get_datestring(page);
        if (date != previous) {
            if (--days == 0) break;
            begin_section(open);
            out->Puts(date.c_str());
            end_heading();
            previous = date;
        }
        out->ListItemBegin();
        out->LineBegin();
        out->InternalLink(page_get_name(page), page_get_title(page), page_get_type(page));
        out->Puts(("   -   " + std::string(page_get_owner(page))).c_str());
        out->LineEnd();
        out->ListItemEnd();
    }
    close_section(open);
}

void do_pagelist() {
    do_list(directive_cached_list("time", pagelist_time_sorted), LIST_TIME | LIST_OWNER);
}
void do_userlist() {
    do_list(directive_cached_list("users", pagelist_get_users), LIST_TIME);
}
void do_grouplist() {
    do_list(directive_cached_list("groups", pagelist_get_groups), LIST_TIME | LIST_OWNER);
}
void do_categorylist() {
    do_list(directive_cached_list("categories", pagelist_get_categories), LIST_TIME | LIST_OWNER);
}

void do_reverselist() {
    const char *page = answer_page(out_answer());
    if (!page) {
        out->Puts("[ReverseList]");
        return;
    }
    do_list(directive_cached_list(std::string("reverse\n") + page,
                                  [page] { return pagelist_of_reverse_links(page); }),
            LIST_TIME | LIST_OWNER);
}

void do_searchlist() {
    const char *full = var("fullsearch");
    const char *text = var("tarnwell-search");
    const char *filter = var("category");
    if (!text) {
        out->Puts("Kein Suchkriterium gegeben!");
        return;
    }
    std::string key =
        std::string(full ? "full\n" : "title\n") + text + "\n" + (filter ? filter : "");
    do_list(directive_cached_list(key,
                                  [&] {
                                      return full ? pagelist_search_full(text, filter)
                                                  : pagelist_search_title(text, filter);
                                  }),
            LIST_TIME | LIST_OWNER);
}

// Writes the variable's value, or the placeholder when it is absent.
void put_value(const char *value, const char *placeholder) {
    out->Puts(value ? value : placeholder);
}

void do_searchtext() {
    put_value(var("tarnwell-search"), "[SearchText]");
}
void do_errormsg() {
    put_value(answer_errormsg(out_answer()), "[ErrorMessage]");
}
void do_errordsc() {
    put_value(answer_errordsc(out_answer()), "[ErrorDescription]");
}

// A link to the named page, its bare title when the viewer may not see it,
// or a broken link when there is no such page.
void link_page(const char *name) {
    Page *page = pagelist_find_page(name);
    if (!page)
        out->BrokenLink(name);
    else if (page_is_seen(page))
        out->InternalLink(name, page_get_title(page), page_get_type(page));
    else
        out->Puts(page_get_title(page));
}

void do_pagename() {
    const char *page = answer_page(out_answer());
    if (!page) {
        out->Puts("[PageName]");
        return;
    }
    link_page(page);
}

void do_user() {
    // Every view requires a login; a rendering without one writes nothing.
    if (const char *me = user_get_logname(out_answer())) link_page(me);
}

// The figures walk every page (the disk usage stats every file): once per
// rendering.
void do_memusage() {
    out->Puts(directive_cached_value("MainMemory", [] {
                  return std::to_string(pagelist_get_usedmemory()) + " Kb";
              }).c_str());
}
void do_diskusage() {
    out->Puts(directive_cached_value("DiskUsage", [] {
                  return std::to_string(pagelist_get_useddisk()) + " Kb";
              }).c_str());
}
void do_pagecount() {
    out->Puts(directive_cached_value("PageCount", [] {
                  return std::to_string(pagelist_get_count());
              }).c_str());
}
void do_wikiname() {
    out->Puts(wiki_get_wikiname());
}
void do_os() {
    std::string os = std::string(wiki_get_sysname()) + " " + wiki_get_release();
    out->Puts(os.c_str());
}
void do_machine() {
    out->Puts(wiki_get_machine());
}

void do_date() {
    out->Puts(local_time("%A, %d. %b. %Y", time(nullptr), 63).c_str());
}
void do_time() {
    out->Puts(local_time("%k:%M", time(nullptr), 63).c_str());
}
void do_shortdate() {
    out->Puts(local_time("%y%m%d", time(nullptr), 63).c_str());
}
void do_wikistart() {
    out->Puts(local_time("%A, %d. %b. %Y, %k:%M", wiki_get_starttime(), 127).c_str());
}

void do_tarbackup() {
    std::string url =
        wiki_get_baseurl() + "/Backup/pages-" + local_time("%y%m%d", time(nullptr), 63) + ".tar";
    if (url.size() > BACKUP_URL_MAX) url.resize(BACKUP_URL_MAX);
    out->external_link(url.c_str(), "Backup");
}

// The full backup holds every password hash: its link is for
// administrators only.
void do_fullbackup() {
    if (!user_is_admin(out_answer())) return;
    std::string url = "/FullBackup/" + backup_filename(wiki_get_wikiname(), time(nullptr));
    out->external_link(url.c_str(), "Vollst\xE4ndige Sicherung");
}

void do_calls() {
    put_number(wiki_get_calls());
}

void do_dailycalls() {
    long days = static_cast<long>(time(nullptr) - wiki_get_starttime()) / SECONDS_PER_DAY + 1;
    // A clock set back behind the start time counts as the first day.
    if (days < 1) days = 1;
    put_number(wiki_get_calls() / days);
}

struct Directive {
    const char *name;
    DirectiveHandler handler;
    DirectiveKind kind = PLAIN;
};

// The history view adds PageHistory and PageDiffs, the forms EditForm,
// PageSource and PasswordReset: one line each, the handler declared in
// that module's header.
const Directive directives[] = {
    {"RecentChanges", do_changes, LIST},
    {"EditForm", do_editform, LIST},
    {"PageIndex", do_index, LIST},
    {"PageList", do_pagelist, LIST},
    {"UserList", do_userlist, LIST},
    {"GroupList", do_grouplist, LIST},
    {"PageHistory", do_history, PROGRAM},
    {"PageDiffs", do_diffs, PROGRAM},
    {"ReverseList", do_reverselist, LIST},
    {"SearchList", do_searchlist, LIST},
    {"CategoryList", do_categorylist, LIST},
    {"SearchText", do_searchtext},
    {"PageSource", do_sourceform, LIST},
    {"PasswordReset", do_pwreset},
    {"MainMemory", do_memusage},
    {"DiskUsage", do_diskusage},
    {"PageCount", do_pagecount},
    {"PageName", do_pagename},
    {"WikiName", do_wikiname},
    {"OperatingSystem", do_os},
    {"MachineName", do_machine},
    {"UserName", do_user},
    {"ActualDate", do_date},
    {"ActualTime", do_time},
    {"ShortDate", do_shortdate},
    {"TarBackup", do_tarbackup},
    {"FullBackup", do_fullbackup},
    {"ErrorMessage", do_errormsg},
    {"ErrorDescription", do_errordsc},
    {"PageCalls", do_calls},
    {"DailyCalls", do_dailycalls},
    {"WikiStart", do_wikistart},
    {"PageRevision", do_revision},
    {"DeletedList", do_deletedlist, LIST},
    {"TableOfContents", do_toc},
};

} // namespace

bool do_directive(const char *name, const char *value) {
    if (!name) return false;
    if (value) {
        bool query = std::strcmp(name, "pages") == 0 || std::strcmp(name, "topic") == 0 ||
                     std::strcmp(name, "category") == 0;
        if (query && !within_budget(name, LIST)) return true;
        if (std::strcmp(name, "pages") == 0)
            do_list(pagelist_search_title(value, nullptr), LIST_TIME | LIST_OWNER);
        else if (std::strcmp(name, "topic") == 0)
            do_list(pagelist_search_topic(value), LIST_TIME | LIST_OWNER);
        else if (std::strcmp(name, "category") == 0)
            do_list(pagelist_in_category(value), LIST_TIME | LIST_OWNER);
        else
            return false;
        return true;
    }
    for (const Directive &d : directives) {
        if (std::strcmp(name, d.name) == 0) {
            if (within_budget(d.name, d.kind)) d.handler();
            return true;
        }
    }
    return false;
}

const std::vector<Page *> &directive_cached_list(const std::string &key,
                                                 const std::function<std::vector<Page *>()> &make) {
    DirectiveCache *c = current();
    if (!c) return unkept_list = make();
    auto it = c->lists.find(key);
    if (it == c->lists.end()) it = c->lists.emplace(key, make()).first;
    return it->second;
}

const std::string &directive_cached_value(const std::string &key,
                                          const std::function<std::string()> &make) {
    DirectiveCache *c = current();
    if (!c) return unkept_value = make();
    auto it = c->values.find(key);
    if (it == c->values.end()) it = c->values.emplace(key, make()).first;
    return it->second;
}

const std::vector<RcsRevision> &directive_cached_revisions(const char *pagename) {
    // Without RCS there is no history to read: rlog would only fail.
    if (!rcs_available()) return unkept_revisions = {};
    DirectiveCache *c = current();
    if (!c) return unkept_revisions = rcs_revisions(pagename);
    std::string key = pagename ? pagename : "";
    auto it = c->revisions.find(key);
    if (it == c->revisions.end()) it = c->revisions.emplace(key, rcs_revisions(pagename)).first;
    return it->second;
}
