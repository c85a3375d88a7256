// The page record: creation, accessors, setters, file names, the access
// predicates and the link scan.
#include "store/page_record.h"

#include <algorithm>
#include <unordered_set>

#include "base/misc.h"
#include "store/page_internal.h"
#include "store/page_list.h"
#include "store/pageset.h"

using namespace store_detail;

namespace {

PageHooks the_hooks;

// The page a user logs in through stays that user's to see and change:
// the owner is whoever saved last, so another user (or the administrator
// creating the account) could otherwise make it private or hidden and take
// away its user's only password form.
bool is_own_login(const Page *self) {
    return same_name(self->name.c_str(), logged_in());
}

std::string file_in_pagedir(const Page *self, const char *prefix, const char *suffix) {
    return pagepath + "/" + prefix + self->name + suffix;
}

// Whether word, cut as names are compared, is not among links yet. A few
// links are looked through; beyond them seen holds the names, since a walk
// over the list for every word made a page of many different words quadratic
// to save.
constexpr size_t LINKS_WALKED = 16;
bool is_new_link(const std::vector<std::string> &links, std::unordered_set<std::string> &seen,
                 const std::string &word) {
    if (links.size() < LINKS_WALKED) {
        for (const std::string &l : links)
            if (same_name(l.c_str(), word.c_str())) return false;
        return true;
    }
    if (seen.empty())
        for (const std::string &l : links)
            seen.insert(l.substr(0, NAME_CMP));
    return seen.insert(word.substr(0, NAME_CMP)).second;
}

} // namespace

namespace store_detail {

const PageHooks &hooks() {
    return the_hooks;
}

const char *logged_in() {
    return the_hooks.logname ? the_hooks.logname() : nullptr;
}

} // namespace store_detail

void page_set_hooks(const PageHooks &h) {
    the_hooks = h;
}

Page *page_new(const char *name, int flags) {
    Page *page = new (std::nothrow) Page;
    if (!page) return nullptr;
    page->name = name ? name : "";
    page->title = make_spaced_title(page->name.c_str());
    page->flags = flags;
    return page;
}

bool page_free(Page *page) {
    delete page;
    return true;
}

const char *page_get_name(const Page *self) {
    return self ? self->name.c_str() : nullptr;
}
const char *page_get_title(const Page *self) {
    return self ? self->title.c_str() : nullptr;
}

const char *page_get_owner(const Page *self) {
    if (!self || !self->owner) return "UnbekannterAuthor";
    return self->owner->c_str();
}

const char *page_get_ownername(const Page *self) {
    if (self && self->owner) {
        const Page *p = pagelist_find_page(self->owner->c_str());
        if (p) return p->title.c_str();
    }
    return "Unbekannter Author";
}

const char *page_get_topic(const Page *self) {
    return self ? opt_cstr(self->topic) : nullptr;
}

const char *page_get_editor(const Page *self) {
    const PageEditor *latest = nullptr;
    if (self)
        for (const PageEditor &e : self->editors)
            if (!latest || e.renewed >= latest->renewed) latest = &e;
    return latest ? latest->user.c_str() : "UnbekannterEditor";
}

std::vector<PageEditor> page_editors(const Page *self, const char *except) {
    std::vector<PageEditor> now;
    if (!self) return now;
    time_t t = ::time(nullptr);
    for (const PageEditor &e : self->editors)
        if (e.renewed > t - EDIT_NOTICE_SECONDS && !(except && same_name(e.user.c_str(), except)))
            now.push_back(e);
    return now;
}

const char *page_get_groupname(const Page *self) {
    return (self && self->group) ? self->group->name.c_str() : nullptr;
}

Pagetype page_get_type(const Page *self) {
    return self ? self->pagetype : PT_NORMAL;
}
const char *page_get_text(const Page *self) {
    return self ? opt_cstr(self->text) : nullptr;
}
time_t page_get_time(const Page *self) {
    return self ? self->time : 0;
}
int page_get_seqno(const Page *self) {
    return self ? self->seqno : 0;
}
bool page_has_changed(const Page *self) {
    return self && (self->flags & PF_CHANGED);
}

const char *page_find_title(const char *name) {
    if (!name) return "";
    const Page *p = pagelist_find_page(name);
    return p ? p->title.c_str() : "";
}

void page_set_owner(Page *self, const char *owner) {
    pageset_changed();
    if (!self || !owner) return;
    if (is_wikiword(owner))
        self->owner = owner;
    else
        self->owner.reset();
}

void page_set_topic(Page *self, const char *topic) {
    if (!self) return;
    if (topic && is_wikiword(topic))
        self->topic = topic;
    else
        self->topic.reset();
}

void page_set_editor(Page *self, const char *editor) {
    if (!self || !editor) return;
    time_t t = ::time(nullptr);
    std::vector<PageEditor> &list = self->editors;
    std::erase_if(list, [t](const PageEditor &e) { return e.renewed <= t - EDIT_NOTICE_SECONDS; });
    for (PageEditor &e : list)
        if (same_name(e.user.c_str(), editor)) {
            e.renewed = t;
            return;
        }
    // A bounded list: a page opened by many at once forgets the one
    // renewed longest ago.
    if (list.size() >= EDITORS_MAX)
        list.erase(std::min_element(
            list.begin(), list.end(),
            [](const PageEditor &a, const PageEditor &b) { return a.renewed < b.renewed; }));
    list.push_back({editor, t, t});
}

bool page_get_textfilename(const Page *self, std::string &fn) {
    if (!self || self->name.empty()) return false;
    fn = file_in_pagedir(self, "", ".wik");
    return true;
}

bool page_get_metafilename(const Page *self, std::string &fn) {
    if (!self || self->name.empty()) return false;
    fn = file_in_pagedir(self, "", ".met");
    return true;
}

bool page_get_rcsfilename(const Page *self, std::string &fn) {
    if (!self || self->name.empty()) return false;
    fn = file_in_pagedir(self, "RCS/", ".wik,v");
    return true;
}

std::string page_get_datestring(const Page *page) {
    time_t t = page_get_time(page);
    struct tm tm {};
    localtime_r(&t, &tm);
    std::string s = tw_strftime("%A, %d. %b. %Y", &tm);
    if (s.size() > 63) s.resize(63);
    return s;
}

std::string page_get_timestring(const Page *page) {
    time_t t = page_get_time(page);
    struct tm tm {};
    localtime_r(&t, &tm);
    std::string s = tw_strftime("%A,  %d. %b. %Y,  %k:%M", &tm);
    if (s.size() > 127) s.resize(127);
    return s;
}

bool page_is_category(const Page *self) {
    return self && self->pagetype == PT_CATEGORY;
}
bool page_is_private(const Page *self) {
    return self && (self->flags & PF_PRIVATE);
}
bool page_is_hidden(const Page *self) {
    return !self || (self->flags & PF_HIDDEN);
}

bool page_is_mine(const Page *self) {
    return self && self->owner && same_name(self->owner->c_str(), logged_in());
}

bool page_is_member(const Page *self) {
    if (!self || !self->group) return false;
    const char *user = logged_in();
    if (!user) return false;
    for (const std::string &member : self->group->links)
        if (same_name(member.c_str(), user)) return true;
    return false;
}

bool page_meta_unreadable(const Page *self) {
    return self && (self->flags & PF_META_UNREADABLE);
}

namespace {

// A page whose properties are unknown fails closed: owner, group and flags
// may be lost, so nobody but an administrator is let in on a guess.
bool admin_only(const Page *self) {
    return page_meta_unreadable(self) && !(the_hooks.is_admin && the_hooks.is_admin());
}

} // namespace

bool page_is_seen(const Page *self) {
    if (admin_only(self)) return false;
    return self && (!(self->flags & PF_HIDDEN) || page_is_member(self) || page_is_mine(self) ||
                    is_own_login(self) || page_meta_unreadable(self));
}

bool page_is_writable(const Page *self) {
    if (admin_only(self)) return false;
    return self && (!(self->flags & PF_PRIVATE) || page_is_member(self) || page_is_mine(self) ||
                    is_own_login(self) || page_meta_unreadable(self));
}

bool page_is_edited(const Page *self) {
    return !self || !page_editors(self, nullptr).empty();
}

bool page_is_saveable(const Page *self, int seqno) {
    const char *user = logged_in();
    if (!self || !user) return false;
    // Whoever opened the editor saves from it (the form's token vouches).
    for (const PageEditor &e : self->editors)
        if (same_name(e.user.c_str(), user)) return true;
    return seqno >= self->seqno;
}

bool page_release_editor(Page *page, const char *user) {
    if (!page || !user) return false;
    return std::erase_if(page->editors, [user](const PageEditor &e) {
               return same_name(e.user.c_str(), user);
           }) > 0;
}

bool page_validate_group(Page *self, const Page *group) {
    if (!self || self->group != group) return false;
    self->group = nullptr;
    page_save_meta(self);
    return true;
}

void page_scan_links(Page *page) {
    pageset_changed();
    if (!page || !page->text) return;
    page->links.clear();
    page->links.reserve(32);
    std::unordered_set<std::string> seen; // see is_new_link
    const char *p = page->text->c_str();
    while (*p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (tw_isupper(c)) {
            // The same word reader as the inline parser, so links agree.
            std::string word = get_alnum(&p);
            if (word.empty()) {
                p++;
                continue;
            }
            if (!is_wikiword(word.c_str())) continue;
            if (is_new_link(page->links, seen, word)) page->links.push_back(std::move(word));
        } else if (c == '[') {
            const char *q = p + 1;
            while (*q && *q != '\n' && *q != ']')
                q++;
            p = (*q == ']') ? q + 1 : q;
        } else {
            p++;
        }
    }
    // The list lives as long as the page: no room kept for more names.
    page->links.shrink_to_fit();
    page->linkcnt = page->links.size();
}
