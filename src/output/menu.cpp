/*
 * Writes the menu bar as one search form that also holds the icon links, the category filter and
 * the link to the user's page, followed by a second, separate form for logging off. menu_write_bar
 * fixes the order and picks the links by view mode, by whether the page can be written and by
 * whether a history is available. The small helpers write markup in pieces, so a link's attributes
 * are often opened by one call and closed by the next; a changed fragment must still fit its
 * neighbours.
 */
#include "output/menu.h"

#include "base/misc.h"
#include "base/types.h"
#include "base/ui_text.h"
#include "history/rcs.h"
#include "markup/parser.h"
#include "output/out-common.h"
#include "store/page.h"
#include "store/page_list.h"
#include "users/user.h"

namespace {

// Decoration between the groups of the bar: an empty alt keeps screen
// readers from reading it out.
constexpr const char *SEPARATOR = "<img src=\"/Files/tab.png\" alt=\"\">";

// A fragment around the page name: before, the name escaped, after.
void put_named(const char *before, const char *name, const char *after) {
    // Only the name is escaped. before and after go out as markup, so they must be fixed text,
    // with before ending inside an open attribute.
    html_put(before);
    html_esc(name);
    html_put(after);
}

// The active filter travels in the hidden field, so a search posted from the bar carries it along.
// With a filter set, the bar shows it as the link's title and adds a link to switch it off that
// includes the current page's name; a null value means no filter.
void write_category(const char *name) {
    const char *filter = answer_value(out_answer(), "tarnwell-category");
    html_put("<input type=\"hidden\" name=\"category\" value=\"");
    html_esc(filter);
    html_put("\">\n");
    if (filter) {
        html_put("<a href=\"/Wiki/CategoryPage\" title=\"");
        html_esc(filter);
        html_put("\"><img src=\"/Files/filter_add.png\" alt=\"Filter\"></a>\n");
        put_named("<a href=\"/FilterOff/", name, "\" ");
        html_put(
            "title=\"Filter Aus\"><img src=\"/Files/filter_off.png\" alt=\"Filter aus\"></a>\n");
    } else {
        html_put("<a href=\"/Wiki/CategoryPage\" title=\"Kein Filter aktiv!\">"
                 "<img src=\"/Files/filter_on.png\" alt=\"Filter\"></a>\n");
    }
}

// The field is filled with the last search term, so it can be refined.
void write_search() {
    const char *search = answer_value(out_answer(), "tarnwell-search");
    html_put("<input type=\"text\" size=\"30\" name=\"tarnwell-search\" value=\"");
    html_esc(search);
    html_put("\" title=\"Geben Sie hier den Suchbegriff ein!\" alt=\"");
    html_put(ui_text(Text::MenuSearch));
    html_put("\" aria-label=\"Suchbegriff\" accesskey=\"f\">\n");
    // Both buttons submit the same form, and the browser sends only the name of the one pressed,
    // which tells the two searches apart. Enter in the text field acts as the first submit button,
    // so their order makes the title search the default.
    html_put("<input class=\"bar\" title=\"Titelsuche\" type=\"submit\" name=\"titlesearch\" "
             "value=\" Titel \" >\n");
    html_put("<input class=\"bar\" title=\"Volltextsuche\" type=\"submit\" name=\"fullsearch\" "
             "value=\" Voll \" >\n");
}

// The link goes to the page named like the login, while the visible text is that page's title.
void write_user() {
    const char *user = user_get_logname(out_answer());
    const char *title = page_find_title(user);
    html_put("<a href=\"/Wiki/");
    html_esc(user);
    html_put("\" title=\"Homepage von ");
    html_esc(title);
    html_put("\">");
    html_esc(title);
    html_put("</a>");
    html_put(SEPARATOR);
    // Logging off is posted with the form token (a link would let any
    // other site end the login); the button belongs to the form below the
    // bar, since forms cannot nest.
    html_put("<button type=\"submit\" form=\"logoff\" class=\"logoff\" title=\"");
    html_put(ui_text(Text::MenuLogoff));
    html_put("\"><img src=\"/Files/logoff.png\" alt=\"");
    html_put(ui_text(Text::MenuLogoff));
    html_put("\"></button>\n");
}

// The id must match the form attribute of the button in write_user, which is how a button inside
// the other form submits this one. The button has no name, so the hidden field is what marks the
// request as a logoff.
void write_logoff_form() {
    html_put(
        "<form id=\"logoff\" method=\"post\" accept-charset=\"UTF-8\" "
        "action=\"/Wiki/StartPage\">\n<input type=\"hidden\" name=\"logoff\" value=\"yes\">\n");
    html_form_token();
    html_put("</form>\n");
}

// The end of an icon's link: its title (when given), what lies between,
// then its alternative text, in the wiki's language.
void put_icon(Text title, const char *between, Text alt) {
    // The caller must have left the title attribute open. between closes it and runs up to an open
    // alt attribute, which is closed here together with the image and the link.
    html_put(ui_text(title));
    html_put(between);
    html_put(ui_text(alt));
    html_put("\"></a>\n");
}

// For links whose title is already written: the caller's text must end inside the open alt
// attribute.
void put_icon(Text alt) {
    html_put(ui_text(alt));
    html_put("\"></a>\n");
}

} // namespace

void menu_write_bar(const char *name, int mode) {
    Page *page = name ? pagelist_find_page(name) : nullptr;
    // A null name or one that no page has counts as not writable, so the bar then has no edit
    // link.
    bool writable = page != nullptr && page_is_writable(page);

    html_put("<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Search/Result\">\n");
    answer_set_utf8(out_answer(), true);
    html_put("<div class=\"bar\">\n");
    // Access keys for the actions (Alt or Alt+Shift with the letter).
    html_put("<a href=\"/Wiki/StartPage\" title=\"");
    put_icon(Text::MenuHome, "\" accesskey=\"z\"><img src=\"/Files/home.png\" alt=\"",
             Text::MenuHome);
    html_put(SEPARATOR);
    // The edit link is left out in the editor itself, just as the source link below is left out of
    // the source view.
    if (mode != MODE_EDIT && writable) {
        put_named("<a href=\"/Edit/", name, "\" rel=\"nofollow\" title=\"");
        put_icon(Text::MenuEdit, "\" accesskey=\"e\"><img src=\"/Files/edit.png\" alt=\"",
                 Text::MenuEdit);
    }
    if (mode != MODE_ASCII) {
        put_named("<a href=\"/Text/", name, "\" title=\"");
        html_put(ui_text(Text::MenuSource));
        html_put("\" type=\"text/plain\" accesskey=\"q\">"
                 "<img src=\"/Files/txt-file.png\" alt=\"Text\"></a>\n");
    }
    if (rcs_available()) {
        put_named("<a href=\"/History/", name, "\" title=\"");
        put_icon(Text::MenuHistoryTitle,
                 "\" accesskey=\"h\"><img src=\"/Files/version.png\" alt=\"", Text::MenuHistory);
    }
    html_put(SEPARATOR);
    html_put(
        "<a href=\"/Wiki/IndexPage\" title=\"Index\" accesskey=\"i\"><img src=\"/Files/index.png\" "
        "alt=\"Index\"></a>\n");
    // The title is a Latin-1 string, with \xC4 as its capital umlaut.
    html_put("<a href=\"/Wiki/ChangesPage\" title=\"\xC4nderungen\" accesskey=\"r\"><img "
             "src=\"/Files/changes.png\" alt=\"");
    put_icon(Text::MenuChanges);
    html_put(SEPARATOR);
    html_put("<a href=\"/Wiki/InfoPage\" title=\"Wiki-Status\"><img src=\"/Files/info.png\" "
             "alt=\"Info\"></a>\n");
    html_put("<a href=\"/Wiki/HelpPage\" title=\"Hilfe\" target=\"_blank\">"
             "<img src=\"/Files/help.png\" alt=\"");
    put_icon(Text::MenuHelp);
    // The editor offers neither print nor RTF output.
    if (mode != MODE_EDIT) {
        html_put(SEPARATOR);
        put_named("<a href=\"/Print/", name,
                  "\" title=\"Drucken\" type=\"text/html\" target=\"_blank\" accesskey=\"d\">"
                  "<img src=\"/Files/print.png\" alt=\"");
        put_icon(Text::MenuPrint);
        // The suffix follows the name directly, so a page StartPage is linked as
        // /Richtext/StartPage.rtf.
        put_named("<a href=\"/Richtext/", name,
                  ".rtf\" title=\"Richtext\" type=\"text/rtf\" target=\"_blank\">"
                  "<img src=\"/Files/rtf-file.png\" alt=\"Richtext\"></a>\n");
    }
    html_put(SEPARATOR);
    write_category(name);
    write_search();
    html_put(SEPARATOR);
    write_user();
    html_put("</div>\n");
    html_put("</form>\n");
    // Must come after the search form is closed, since HTML does not allow one form inside
    // another.
    write_logoff_form();
}
