// Saving a page (page_edit and its steps), deleting one, and the deleted
// pages kept aside for a restore.
#include "store/page_save.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "base/fd.h"
#include "base/misc.h"
#include "store/attachment.h"
#include "store/journal.h"
#include "store/page_files.h"
#include "store/page_internal.h"
#include "store/page_list.h"
#include "store/page_meta.h"
#include "store/pageset.h"

using namespace store_detail;

PageEditCheck page_edit_check(const char *name, int seqno) {
    const Page *page = pagelist_find_page(name);
    if (!page) return is_wikiword(name) ? PE_SAVE : PE_BAD_NAME;
    // A hidden page is not for others to overwrite either: the save would
    // make them its owner and open its history to them.
    if (!page_is_seen(page)) return PE_NOT_SEEN;
    if (!page_is_writable(page)) return PE_NOT_WRITABLE;
    // Only an administrator gets here: the save would write the
    // properties from defaults.
    if (page_meta_unreadable(page)) return PE_META_UNREADABLE;
    if (!page_is_saveable(page, seqno)) return PE_NOT_SAVEABLE;
    // Its text may still be there: nothing replaces it unseen.
    if (page_text_unreadable(page)) return PE_UNREADABLE;
    return PE_SAVE;
}

namespace {

// The fields of the edit form as page_edit receives them; any may be null.
struct EditForm {
    const char *title, *text, *topic, *owner, *password, *group, *type;
    bool priv, hidden;
};

// A save under way: what each step of page_edit leaves for the next.
struct EditSave {
    Page *page = nullptr;
    bool created = false; // entered into the page list by this save
    Page before;          // the record as it was, put back when a write fails
    std::string textfn;
    bool writes_text = false;            // the record holds a text to write
    std::optional<std::string> old_text; // the text file as it was, when it could be read
    bool own_password = false;           // the logged-in user set their own password
};

// Check: the record to save in s (a new one entered into the page list), or
// why the save is refused; nothing is changed then.
PageEditCheck edit_check(EditSave &s, const char *name, int seqno) {
    if (PageEditCheck why = page_edit_check(name, seqno); why != PE_SAVE) return why;
    s.page = pagelist_find_page(name);
    if (!s.page) {
        s.page = pagelist_insert_page(name, 0);
        if (!s.page) return PE_NOT_STORED;
        s.created = true;
    }
    s.before = *s.page;
    return PE_SAVE;
}

// Apply, the text: the form's title and text in the record; an empty one
// keeps what the record has.
void edit_apply_text(EditSave &s, const EditForm &f) {
    if (f.title && *f.title) s.page->title = one_line(f.title);
    if (f.text && *f.text) s.page->text = f.text;
}

// Persist, the text: the record's text (if it holds one) goes to a
// temporary file of j, which replaces the text file together with the
// properties; the old text is kept in s. False when it could not be written.
bool edit_persist_text(EditSave &s, Journal &j) {
    Page *page = s.page;
    page_get_textfilename(page, s.textfn);
    s.writes_text = page->text.has_value();
    if (s.writes_text && !s.created) {
        std::string data;
        if (read_file(s.textfn, data)) s.old_text = std::move(data);
    }
    // A page from before the history (or from a time without RCS) first
    // gets its old text checked in, so the history holds what was there.
    if (!s.created && s.writes_text && s.old_text && !s.old_text->empty() && hooks().checkin_found)
        hooks().checkin_found(page->name.c_str(), page_get_owner(&s.before));
    page->flags |= PF_CHANGED;
    if (!s.writes_text) return true;
    std::string tmp = j.temp("", *page->text);
    if (tmp.empty()) return false;
    j.replace(tmp, page->name + ".wik");
    // What writing the text gives the record; the properties file holds the time.
    page->time = ::time(nullptr);
    page_scan_links(page);
    return true;
}

// Once both files are in place: the record holds no text, as after every
// write of one.
void edit_persisted(EditSave &s) {
    if (!s.writes_text) return;
    s.page->flags &= ~PF_CHANGED;
    s.page->text.reset();
}

// A failed write leaves the files as they were: puts the record back (a
// new page leaves the list again) and gives what page_edit returns.
PageEditResult edit_undo(EditSave &s) {
    Page *page = s.page;
    if (s.created) {
        pagelist_remove_page(page->name.c_str());
        page_free(page);
        return PageEditResult(PE_NOT_STORED);
    }
    restore_fields(page, std::move(s.before));
    return PageEditResult(PE_NOT_STORED);
}

// Apply, the properties: type, topic, owner, password, flags and group from
// the form, as far as the page lets this user change them, and the save
// counted. Only once the text is written: a failed write costs no password
// hash.
void edit_apply_properties(EditSave &s, const EditForm &f) {
    Page *page = s.page;
    const Page &before = s.before;
    // The form offers a type only for a new or a normal page; any other
    // page keeps its type whatever a crafted form says.
    if (f.type && (s.created || before.pagetype == PT_NORMAL)) {
        if (strncmp(f.type, "Homepage", 8) == 0) {
            // Only a page without a password gets the initial one: a home
            // page switched to another type and back is still its user's
            // login, and anyone may save it.
            if (page->pagetype != PT_USER && !page->password) {
                const char *ip = hooks().initial_password ? hooks().initial_password() : nullptr;
                if (ip && hooks().set_password) hooks().set_password(page, ip);
            }
            page->pagetype = PT_USER;
        } else if (strncmp(f.type, "Grouppage", 9) == 0) {
            page->pagetype = PT_GROUP;
        } else if (strncmp(f.type, "Category", 8) == 0) {
            page->pagetype = PT_CATEGORY;
        }
    }
    page_set_topic(page, f.topic);
    page_set_owner(page, f.owner);
    if (page->pagetype == PT_USER && f.password && *f.password &&
        same_name(page->name.c_str(), logged_in())) {
        if (hooks().set_password) hooks().set_password(page, f.password);
        s.own_password = true;
    }
    page->flags = f.priv ? (page->flags | PF_PRIVATE) : (page->flags & ~PF_PRIVATE);
    page->flags = f.hidden ? (page->flags | PF_HIDDEN) : (page->flags & ~PF_HIDDEN);
    page->group = (f.group && *f.group) ? pagelist_find_page(f.group) : nullptr;
    // A login's home page stays its user's: whoever else saves it (where
    // the access rules let them change its text) does not become its owner
    // and cannot make it private, hidden or another type, or give it a group.
    if (!s.created && before.password && !same_name(page->name.c_str(), logged_in()) &&
        !(hooks().is_admin && hooks().is_admin())) {
        page->owner = before.owner;
        page->pagetype = before.pagetype;
        page->flags =
            (page->flags & ~(PF_PRIVATE | PF_HIDDEN)) | (before.flags & (PF_PRIVATE | PF_HIDDEN));
        page->group = before.group;
    }
    page->seqno++;
    // The save ends its user's editing notice; others still edit.
    page_release_editor(page, logged_in());
}

// Notify, once both files are durable: the browser's login cookies after
// the user's own new password, and the new revision. *recorded (when
// given) becomes false when it could not be recorded.
void edit_notify(const EditSave &s, const char *owner, bool *recorded) {
    // Only now that the hash is on disk may the browser carry it.
    if (s.own_password && hooks().set_login_cookies) hooks().set_login_cookies(s.page);
    // The text stays saved when its revision cannot be recorded; the
    // caller tells the user.
    if (hooks().checkin && !hooks().checkin(s.page->name.c_str(), owner) && recorded)
        *recorded = false;
}

// The save itself, its steps in j after any the caller put there. A
// restored home page (login, when given) keeps its user's password, not
// the initial one, and its login generation, which only ever goes up: a
// login ended before the deletion stays ended.
PageEditResult edit_save(const char *name, const EditForm &form, int seqno, bool *recorded,
                         Journal &j, const Page *login) {
    if (recorded) *recorded = true;
    EditSave s;
    if (PageEditCheck why = edit_check(s, name, seqno); why != PE_SAVE) return PageEditResult(why);
    // Only a save that goes ahead changes the page set: a refused one keeps
    // whatever was worked out from it.
    pageset_changed();
    edit_apply_text(s, form);
    // Text and properties replace their files in one recorded operation: a
    // crash never pairs the new text with the old properties.
    if (!edit_persist_text(s, j)) return edit_undo(s);
    edit_apply_properties(s, form);
    if (login && login->password) {
        s.page->password = login->password;
        s.page->generation = std::max(s.page->generation, login->generation);
    }
    // Persist, the properties.
    std::string meta = j.temp("", meta_text(s.page));
    if (!meta.empty()) j.replace(meta, s.page->name + ".met");
    if (!j.commit()) return edit_undo(s);
    edit_persisted(s);
    // The revision follows the files: a crash before it is over leaves a
    // text whose next save checks it in first.
    edit_notify(s, form.owner, recorded);
    return PageEditResult(PE_SAVE);
}

const char *type_word(Pagetype t) {
    switch (t) {
    case PT_USER:
        return "Homepage";
    case PT_GROUP:
        return "Grouppage";
    case PT_CATEGORY:
        return "Category";
    default:
        return "Normal";
    }
}

bool exists(const std::string &rel) {
    struct stat st {};
    return lstat((pagepath + "/" + rel).c_str(), &st) == 0;
}

} // namespace

PageEditResult page_edit(const char *name, const char *title, const char *text, const char *topic,
                         const char *owner, const char * /*userid*/, const char *password,
                         const char *group, const char *type, int seqno, bool priv, bool hidden,
                         bool *recorded) {
    const EditForm form{title, text, topic, owner, password, group, type, priv, hidden};
    Journal j;
    return edit_save(name, form, seqno, recorded, j, nullptr);
}

bool page_del(Page *page) {
    if (!page || !page_is_seen(page) || !page_is_writable(page)) return false;
    // Its kept copy would hold no properties, and a restore would bring it
    // back with defaults.
    if (page_meta_unreadable(page)) return false;
    // A login is deleted only by its own user: anyone could save a new home
    // page of that name, get the initial password and with it the name's
    // pages.
    if (page->password && !same_name(page->name.c_str(), logged_in())) return false;
    if (pagelist_find_page(page->name.c_str()) != page) return false;
    // The files first: while they stay, so does the record.
    if (!page_del_force(page)) return false;
    pagelist_remove_page(page->name.c_str());
    for (Page *other : pagelist())
        if (other->group == page) other->group = nullptr;
    page_free(page);
    return true;
}

namespace {

// "<name><ending>.deleted-<time>[-<n>]": the suffix's time, or -1.
long long deleted_time(const std::string &file, const std::string &prefix) {
    if (file.compare(0, prefix.size(), prefix) != 0) return -1;
    std::string rest = file.substr(prefix.size());
    if (rest.rfind(".deleted-", 0) != 0) return -1;
    rest.erase(0, 9);
    size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0) return -1;
    std::string after = digits == std::string::npos ? "" : rest.substr(digits);
    if (!after.empty() && (after[0] != '-' || after.size() < 2 ||
                           after.find_first_not_of("0123456789", 1) != std::string::npos))
        return -1;
    return std::atoll(rest.substr(0, digits).c_str());
}

// The kept files of deletions in a directory: name -> suffixes.
void scan_deleted(const std::string &dir, const char *ending,
                  std::vector<std::pair<std::string, std::string>> &found) {
    UniqueDir d(opendir(dir.c_str()));
    if (!d) return;
    while (struct dirent *e = readdir(d.get())) {
        std::string file = e->d_name;
        size_t at = file.find(std::string(ending) + ".deleted-");
        if (at == std::string::npos) continue;
        std::string name = file.substr(0, at);
        if (!is_wikiword(name.c_str()) || deleted_time(file, name + ending) < 0) continue;
        found.push_back({name, file.substr(at + strlen(ending))});
    }
}

// ".deleted-<now>", with "-<n>" when a kept file of the page (an earlier
// deletion in the same second) already has it.
std::string deletion_suffix(const std::string &name) {
    std::string base = ".deleted-" + std::to_string(static_cast<long long>(::time(nullptr)));
    auto taken = [&](const std::string &sfx) {
        for (const std::string &f : {name + ".wik", name + ".met", "RCS/" + name + ".wik,v",
                                     name + ".wik,v", std::string(ATTACH_DIR) + "/" + name})
            if (exists(f + sfx)) return true;
        return false;
    };
    std::string sfx = base;
    for (int i = 1; taken(sfx); i++)
        sfx = base + "-" + std::to_string(i);
    return sfx;
}

} // namespace

std::vector<DeletedPage> page_deleted_list() {
    std::vector<std::pair<std::string, std::string>> kept, moved;
    scan_deleted(pagepath, ".met", kept);
    scan_deleted(pagepath + "/RCS", ".wik,v", moved);
    scan_deleted(pagepath, ".wik,v", moved);
    std::vector<DeletedPage> all;
    auto add = [&](const std::string &name, const std::string &sfx) {
        for (DeletedPage &d : all)
            if (d.name == name && d.suffix == sfx) return &d;
        DeletedPage d;
        d.name = name;
        d.suffix = sfx;
        d.when = static_cast<time_t>(deleted_time(name + sfx, name));
        all.push_back(d);
        return &all.back();
    };
    for (const auto &[name, sfx] : moved)
        add(name, sfx)->history = true;
    for (const auto &[name, sfx] : kept) {
        DeletedPage *d = add(name, sfx);
        std::string text, meta;
        if (!page_deleted_files(*d, text, meta)) continue;
        Page probe;
        probe.name = name;
        if (UniqueFile fp(fmemopen(meta.data(), meta.size(), "r")); fp)
            page_input_meta(&probe, fp.get());
        d->owner = opt_cstr(probe.owner) ? *probe.owner : "";
        d->title = probe.title;
    }
    // Newest first; of one name only the latest, which a restore takes.
    std::sort(all.begin(), all.end(), [](const DeletedPage &a, const DeletedPage &b) {
        return a.when != b.when ? a.when > b.when : a.suffix > b.suffix;
    });
    std::vector<DeletedPage> latest;
    for (const DeletedPage &d : all) {
        bool seen = false;
        for (const DeletedPage &l : latest)
            seen = seen || l.name == d.name;
        if (!seen) latest.push_back(d);
    }
    return latest;
}

bool page_deleted_files(const DeletedPage &d, std::string &text, std::string &meta) {
    std::string base = pagepath + "/" + d.name;
    if (!read_file(base + ".met" + d.suffix, meta)) return false;
    read_file(base + ".wik" + d.suffix, text);
    return true;
}

PageEditResult page_restore(Journal &j, const DeletedPage &d, const std::string &text,
                            const Page &probe, const char *owner) {
    // The kept copies go and the attachments come back in the same
    // operation as the save: a crash leaves the deleted page or the page.
    for (const char *ending : {".wik", ".met"})
        if (exists(d.name + ending + d.suffix)) j.remove(d.name + ending + d.suffix);
    attach_unretire(j, d.name.c_str(), d.suffix);
    const EditForm form{probe.title.c_str(),
                        text.c_str(),
                        probe.topic ? probe.topic->c_str() : "",
                        owner,
                        "",
                        probe.group ? probe.group->name.c_str() : "",
                        type_word(probe.pagetype),
                        (probe.flags & PF_PRIVATE) != 0,
                        (probe.flags & PF_HIDDEN) != 0};
    return edit_save(d.name.c_str(), form, 0, nullptr, j, &probe);
}

bool page_del_force(Page *page) {
    // Every file of the page moves aside under one suffix in one recorded
    // operation, so it is restored whole (also without RCS), and a crash
    // leaves the page or the deleted page, never a part of each.
    const std::string &name = page->name;
    std::string sfx = deletion_suffix(name);
    Journal j;
    struct stat st {};
    if (lstat((pagepath + "/" + name + ".wik").c_str(), &st) == 0) {
        // An empty text is none to restore, and gets no kept copy.
        if (st.st_size > 0)
            j.move(name + ".wik", name + ".wik" + sfx);
        else
            j.remove(name + ".wik");
    }
    if (exists(name + ".met")) {
        j.move(name + ".met", name + ".met" + sfx);
    } else {
        // A page that never had a properties file: its record's, so the
        // deletion is listed and its text can be restored.
        std::string tmp = j.temp("", meta_text(page));
        if (!tmp.empty()) j.replace(tmp, name + ".met" + sfx);
    }
    if (hooks().retire) hooks().retire(j, name.c_str(), sfx);
    attach_retire(j, name.c_str(), sfx);
    // Its members leave the group in the same operation.
    for (Page *other : pagelist()) {
        if (other == page || other->group != page || page_meta_unreadable(other)) continue;
        other->group = nullptr;
        std::string tmp = j.temp("", meta_text(other));
        other->group = page;
        if (!tmp.empty()) j.replace(tmp, other->name + ".met");
    }
    return j.commit();
}

bool page_unlink(Page *page) {
    std::string fn;
    if (!page_get_textfilename(page, fn) || unlink(fn.c_str()) != 0) return false;
    if (!page_get_metafilename(page, fn) || unlink(fn.c_str()) != 0) return false;
    return true;
}
