// The built-in pages: their names and the templates each is created from
// the first time it is asked for.
#include "pages/create.h"

#include <cstring>
#include <string>

#include "base/misc.h"
#include "base/ui_text.h"
#include "store/page.h"
#include "store/page_list.h"

namespace {

// Every built-in page is write-protected and owned by the administrator.
bool make(const char *name, const char *title, const char *text) {
    return page_edit(name, title, text, "", "WikiAdmin", "", "", "", "", 0, true, false).ok();
}

// Pairs a page name with the function that creates it. The functions take no arguments because
// each carries its own name, title and text.
struct Special {
    const char *name;
    bool (*create)();
};

// The lookups below all go through this table, so a page without an entry is not special and
// create_special_page refuses it. Each name must equal the one its function hands to the store;
// otherwise asking for one page would create another. A new entry also counts as plumbing unless
// create_is_plumbing lists it as content.
const Special specials[] = {
    {"EditPage", create_editpage},         {"SourcePage", create_sourcepage},
    {"SearchPage", create_searchpage},     {"ReversePage", create_reversepage},
    {"ErrorPage", create_errorpage},       {"StartPage", create_startpage},
    {"IndexPage", create_indexpage},       {"ChangesPage", create_changespage},
    {"InfoPage", create_infopage},         {"DeletePage", create_deletepage},
    {"CategoryPage", create_categorypage}, {"HelpPage", create_helppage},
    {"HistoryPage", create_histpage},      {"DiffPage", create_diffpage},
    {"WikiAdmin", create_wikiadmin},       {"DeletedPages", create_deletedpages},
};

// Linear search by exact, case-sensitive name: "IndexPage" is found, "indexpage" is not. The
// result points into the static table, so it stays valid and is not the caller's to free.
const Special *find(const char *name) {
    if (!name) return nullptr;
    for (const Special &s : specials)
        if (strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

} // namespace

bool create_is_special(const char *name) {
    return find(name) != nullptr;
}

// True for a special page outside the content list: "IndexPage" gives true, while "HelpPage" and a
// name not in the table both give false.
bool create_is_plumbing(const char *name) {
    // This test has to come first: it also turns away a null name, which strcmp below must not
    // receive.
    if (!find(name)) return false;
    // These three hold what people write, not a view of the wiki.
    for (const char *content : {"StartPage", "HelpPage", "WikiAdmin"})
        if (strcmp(name, content) == 0) return false;
    return true;
}

// False means either an unknown name or a failed creation; create_is_special tells the two apart.
// No check for an existing page is made here before the create function runs.
bool create_special_page(const char *name) {
    const Special *s = find(name);
    return s && s->create();
}

bool create_editpage() {
    return make("EditPage", ui_text(Text::EditPageTitle), ui_text(Text::EditPageText));
}

bool create_sourcepage() {
    return make("SourcePage", ui_text(Text::SourcePageTitle), ui_text(Text::SourcePageText));
}

bool create_searchpage() {
    return make("SearchPage", ui_text(Text::SearchPageTitle), ui_text(Text::SearchPageText));
}

bool create_reversepage() {
    return make("ReversePage", ui_text(Text::ReversePageTitle), ui_text(Text::ReversePageText));
}

// Kept apart from create_errorpage so the text can be had without storing a page. It is a string
// literal: callers must neither change nor free it.
const char *create_errorpage_text() {
    return "'''[ErrorMessage]'''\n\n[ErrorDescription]";
}

bool create_errorpage() {
    return make("ErrorPage", ui_text(Text::ErrorPageTitle), create_errorpage_text());
}

bool create_startpage() {
    return make("StartPage", ui_text(Text::StartPageTitle), ui_text(Text::StartPageText));
}

bool create_indexpage() {
    return make("IndexPage", ui_text(Text::IndexPageTitle), ui_text(Text::IndexPageText));
}

bool create_changespage() {
    return make("ChangesPage", ui_text(Text::ChangesPageTitle), ui_text(Text::ChangesPageText));
}

bool create_infopage() {
    return make("InfoPage", ui_text(Text::InfoPageTitle), ui_text(Text::InfoPageText));
}

bool create_deletepage() {
    return make("DeletePage", ui_text(Text::DeletePageTitle), ui_text(Text::DeletePageText));
}

bool create_categorypage() {
    return make("CategoryPage", ui_text(Text::CategoryPageTitle), ui_text(Text::CategoryPageText));
}

bool create_helppage() {
    return make("HelpPage", ui_text(Text::HelpPageTitle), ui_text(Text::HelpPageText));
}

bool create_histpage() {
    return make("HistoryPage", ui_text(Text::HistoryPageTitle), ui_text(Text::HistoryPageText));
}

bool create_diffpage() {
    return make("DiffPage", ui_text(Text::DiffPageTitle), ui_text(Text::DiffPageText));
}

// \xF6 is the single Latin-1 byte for o with umlaut. A hex escape takes in every hex digit that
// follows; here the "s" ends it, but a following letter a to f would need a split literal.
bool create_deletedpages() {
    return make("DeletedPages", "Gel\xF6schte Seiten",
                "Diese Seiten wurden gel\xF6scht; ihr Besitzer oder ein Administrator kann "
                "sie wiederherstellen:\n\n[DeletedList]");
}

bool create_homepage(const char *name) {
    if (!name || pagelist_find_page(name)) return false;
    // The title splits the name before its inner capitals ("HansMeier":
    // "Hans Meier"), as people write it.
    std::string title;
    for (const char *p = name; *p; p++) {
        if (p != name && tw_isupper(static_cast<unsigned char>(*p))) title += ' ';
        title += *p;
    }
    std::string text = "Dies ist die Homepage von " + title + ".\n";
    // Saved as a normal page first, so that no initial password comes with
    // the type; made a home page by its properties alone afterwards. A crash
    // in between leaves a normal page, which logs nobody in.
    if (!page_edit(name, title.c_str(), text.c_str(), "", name, "", nullptr, "", "Normal", 0, false,
                   false))
        return false;
    Page *page = pagelist_find_page(name);
    if (!page) return false;
    page->pagetype = PT_USER;
    page->password.reset();
    if (page_save_meta(page)) return true;
    page->pagetype = PT_NORMAL;
    return false;
}

bool create_wikiadmin() {
    return page_edit("WikiAdmin", "", ui_text(Text::WikiAdminText), "", "WikiAdmin", "wikiadmin",
                     "", "", "Homepage", 0, true, false)
        .ok();
}
