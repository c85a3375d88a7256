// The built-in pages: their names and the templates each is created from
// the first time it is asked for.
#include "pages/create.h"

#include <cstring>
#include <string>

#include "base/misc.h"
#include "store/page.h"
#include "store/page_list.h"

namespace {

// Every built-in page is write-protected and owned by the administrator.
bool make(const char *name, const char *title, const char *text) {
    return page_edit(name, title, text, "", "WikiAdmin", "", "", "", "", 0, true, false).ok();
}

struct Special {
    const char *name;
    bool (*create)();
};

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

bool create_is_plumbing(const char *name) {
    if (!find(name)) return false;
    // These three hold what people write, not a view of the wiki.
    for (const char *content : {"StartPage", "HelpPage", "WikiAdmin"})
        if (strcmp(name, content) == 0) return false;
    return true;
}

bool create_special_page(const char *name) {
    const Special *s = find(name);
    return s && s->create();
}

bool create_editpage() {
    return make("EditPage", "", "This is the text of '''[PageName]''':\n\n[EditForm]");
}

bool create_sourcepage() {
    return make("SourcePage", "", "This is the text of '''[PageName]''':\n\n[PageSource]");
}

bool create_searchpage() {
    return make("SearchPage", "", "This is our search for '''[SearchText]''':\n\n[SearchList]");
}

bool create_reversepage() {
    return make("ReversePage", "ReverseLookup",
                "These pages do point to '''[PageName]''':\n\n[ReverseList]");
}

const char *create_errorpage_text() {
    return "'''[ErrorMessage]'''\n\n[ErrorDescription]";
}

bool create_errorpage() {
    return make("ErrorPage", "", create_errorpage_text());
}

bool create_startpage() {
    return make("StartPage", "",
                "This is just an example startpage. If you like to change the title or have to "
                "show it up in another language, just edit this page and change it.");
}

bool create_indexpage() {
    return make("IndexPage", "", "This is the index of all pages: \n\n[PageIndex]");
}

bool create_changespage() {
    return make("ChangesPage", "",
                "This is the history of the latest changes in our wiki: \n\n[RecentChanges]");
}

bool create_infopage() {
    return make("InfoPage", "",
                "This is the Status of the Wiki: \n\n"
                "|| Parameter  | actual Value |\n"
                "| Page count  | [PageCount]  |\n"
                "| Memory consumption | [MainMemory] |\n"
                "| Disk usage  | [DiskUsage]  |");
}

bool create_deletepage() {
    return make("DeletePage", "",
                "You deleted the page '''[PageName]'''! \n\nGo on at the StartPage...\n");
}

bool create_categorypage() {
    return make("CategoryPage", "",
                "This is a list of all categories you did define in this Wiki:\n\n-----\n"
                "[CategoryList]");
}

bool create_helppage() {
    return make(
        "HelpPage", "",
        "This is an initial HelpPage.\n"
        "-----\n"
        "The little icons in the menu bar have the following meaning:\n"
        "\n"
        " 1. The HomePage - go here to get an overview of this wiki.\n"
        " 2. The Editor - if visible, click here to edit the actual page.\n"
        " 3. The index - see all pages you are allowed to see.\n"
        " 4. The latest changes - see, what pages have been changed the last 7 days.\n"
        " 5. The info - get some infos about the state of this wiki.\n"
        " 6. This help - well, you already see it here.\n"
        " 7. Print view - you get a new window with the page in a printable form.\n"
        " 8. Ascii view - get the page in pure ASCII form.\n"
        " 9. Richtext view - click here to get your page in Richtxt format.\n"
        " 10. Search form - insert some text and search it in the page titles or fulltext.\n"
        " 11. Personal page - click on your name to get to your own page.\n"
        "-----There is much more to tell, especially about the formatting options of this wiki. "
        "But this will come later...");
}

bool create_histpage() {
    return make("HistoryPage", "", "This is the history of '''[PageName]''':\n\n[PageHistory]");
}

bool create_diffpage() {
    return make("DiffPage", "",
                "These are the changes to revision [PageRevision] for page '''[PageName]''':\n\n"
                "[PageDiffs]");
}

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
    return page_edit("WikiAdmin", "",
                     "You are the Wiki's administrator. Congratulations!\n\n-----\n"
                     "This is the user password reset. Just type in his name an enter:\n"
                     "[PasswordReset]",
                     "", "WikiAdmin", "wikiadmin", "", "", "Homepage", 0, true, false)
        .ok();
}
