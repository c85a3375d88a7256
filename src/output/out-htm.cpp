/*
 * Produces the screen version of a page through the slots of the table htm. A document runs from
 * page_header through the slots for its text to page_footer, and the header leaves two divisions
 * open that the footer closes. In between, the slots share st: footnotes gathered for the footer,
 * the stack of open lists and the flag for table head cells. A notice set through HtmlNotice
 * appears in the header. Because this state is file-wide, documents have to be written one after
 * the other, not interleaved.
 */
#include "output/out-htm.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/misc.h"
#include "base/types.h"
#include "markup/editing.h"
#include "markup/parser.h"
#include "markup/sections.h"
#include "output/menu.h"
#include "output/out-attach.h"
#include "output/out-common.h"
#include "store/page.h"
#include "store/page_list.h"
#include "users/totp.h"
#include "users/user.h"

namespace {

// What one slot call has to remember for a later one; html_reset puts all of it back to these
// defaults.
struct HtmlState {
    // Footnote i (from 1) is entry i - 1; the size is the footnote count. A
    // growing list, so a page with more than 99 notes numbers and lists all.
    std::vector<std::string> footnote;
    // 1 between TableHeadBegin and TableHeadEnd, which turns the cells written there into th;
    // otherwise 0.
    int tableheader = 0;
    // One entry per open list of either kind: whether its last item is
    // still open. Kept across documents and emptied again by the matched
    // begin/end pairs.
    std::vector<bool> item_open;
};

HtmlState st;

// The message of the current answer (Latin-1); set by HtmlNotice.
std::string notice;

void html_page_header(Page *page, int mode) {
    // Notes left by a document that never reached its footer would otherwise shift the numbers of
    // this one. The list stack and the table flag are not touched here, only by html_reset.
    st.footnote.clear();
    const char *topic = page_get_topic(page);
    const char *topictitle = page_find_title(topic);
    const char *name = page_get_name(page);
    const char *title = page_get_title(page);

    // The literals below are Latin-1 bytes, such as \xE4, while the head declares UTF-8. The
    // switch comes before the first output so that the whole page follows one encoding.
    answer_set_utf8(out_answer(), true);
    html_head("twhtml", title);
    html_put("</head>\n\n\n");

    // One body tag: the editor and the source view are grey (a class of the
    // style sheet), and the double-click that opens the editor is the
    // script's, told where by an attribute.
    html_put("<body");
    if (mode == MODE_EDIT || mode == MODE_ASCII) html_put(" class=\"grey\"");
    // In edit mode the attribute is left out whatever the user's setting, as the page shown is
    // already the editor.
    if (mode != MODE_EDIT && user_dblclick_edit(out_answer())) {
        html_put(" data-edit=\"/Edit/");
        html_esc(name);
        html_put("\"");
    }
    html_put(">\n\n");
    // A keyboard or screen reader user gets past the menu bar in one step;
    // the anchor is upper case, so no heading's anchor can take it.
    html_put("<a class=\"skip\" href=\"#Inhalt\">Zum Inhalt</a>\n");

    menu_write_bar(name, mode);

    html_put("<div class=\"text\">\n");
    html_put("<div class=\"header\">\n");
    html_InfoLine(title);
    html_type_icon(page_get_type(page));
    html_put("<a href=\"/Reverse/");
    html_esc(name);
    html_put("\" title=\"Zeige Verweise auf '");
    html_esc(title);
    html_put("'\">");
    html_esc(title);
    html_put("</a>\n");
    // The link needs both a topic and a non-empty title for it; without the title it would have no
    // visible text.
    if (topic && *topic && topictitle && *topictitle) {
        html_topic("Wiki", topic, topictitle);
    }
    // The id is the target of the skip link above. This division and the "text" one around it stay
    // open until html_page_footer closes them.
    html_put("</div>\n\n<div class=\"middle\" id=\"Inhalt\">\n");
    if (!notice.empty()) {
        html_put("<div class=\"notice\">");
        html_esc(notice.c_str());
        html_put("</div>\n");
    }
}

// The second factor of the own home page: set it up, confirm a new
// secret with a code, or turn it off with a code or the password.
void second_factor(const Page *page, const char *user) {
    // The form shows one of three states, and the name of the pressed button tells the receiver
    // what is wanted: totpoff, totpconfirm, totpcancel or totpstart. It can show the secret, so it
    // must be reached only through the owner check in user_settings.
    html_put("<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Settings/");
    html_esc(user);
    html_put("\">\n");
    html_form_token();
    // Asked first, so a pending secret is never displayed while a second factor is switched on.
    if (user_has_totp(page)) {
        html_put("Zweiter Faktor: eingeschaltet. Zum Ausschalten Best\xE4tigungscode "
                 "<input type=\"text\" size=\"8\" name=\"totpcode\" autocomplete=\"one-time-code\" "
                 "aria-label=\"Best\xE4tigungscode\"> "
                 "oder Passwort <input type=\"password\" size=\"15\" name=\"totppassword\" "
                 "aria-label=\"Passwort\">\n");
        html_put("<input class=\"content\" type=\"submit\" name=\"totpoff\" "
                 "value=\" Ausschalten \">\n");
    } else if (std::string secret = user_totp_pending_secret(page); !secret.empty()) {
        html_put("<div class=\"totp\">Zweiter Faktor: Scannen Sie den QR-Code mit Ihrer App oder "
                 "geben Sie dort den Schl\xFCssel <code class=\"totpsecret\">");
        html_esc(secret.c_str());
        html_put("</code> ein.<br>\n");
        // The QR code is SVG markup and has to go out unescaped, or the reader would see its
        // source instead of the picture.
        html_put(totp_qr_svg(user_totp_uri(page)).c_str());
        html_put("<br>\n<label>Best\xE4tigungscode <input type=\"text\" size=\"8\" "
                 "name=\"totpcode\" autocomplete=\"one-time-code\"></label>\n");
        html_put("<input class=\"content\" type=\"submit\" name=\"totpconfirm\" "
                 "value=\" Best\xE4tigen \">\n");
        html_put("<input class=\"content\" type=\"submit\" name=\"totpcancel\" "
                 "value=\" Abbrechen \">\n</div>\n");
    } else {
        html_put("<input class=\"content\" type=\"submit\" name=\"totpstart\" "
                 "value=\" Zweiten Faktor einrichten \" title=\"Anmeldung zus\xE4tzlich mit einem "
                 "Code aus einer App\">\n");
    }
    html_put("</form>\n");
}

// The own home page offers the personal feed address and the settings.
void user_settings(const Page *page) {
    const char *user = user_get_logname(out_answer());
    // Keeps the feed token and the pending secret from everyone but the page's owner: the page
    // must have a password and its name must equal the login exactly. The null test stands before
    // strcmp, which may not be given null.
    if (!page->password || !user || std::strcmp(page_get_name(page), user) != 0) return;
    std::string token = user_feed_token(page);
    html_put("<div class=\"settings\">\n");
    html_put("<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Settings/");
    html_esc(user);
    html_put("\">\n");
    html_form_token();
    html_put("Ihr pers\xF6nlicher Feed der letzten \xC4nderungen: <a class=\"feed\" "
             "href=\"/Files/changes.rss?token=");
    html_esc(token.c_str());
    html_put("\">changes.rss</a>\n");
    html_put("<input class=\"content\" type=\"submit\" name=\"renewfeed\" "
             "value=\" Neue Feed-Adresse \" title=\"Die bisherige Adresse gilt danach nicht mehr\">"
             "<br>\n");
    // The page stores the setting negated, so the box is ticked when nodblclick is not set. The
    // literal is split after \xF6 because a hex escape swallows every hex digit that follows, here
    // the two f of "ffnet"; \xDC before "bernehmen" is split for the same reason.
    answer_printf(out_answer(),
                  "<label><input type=\"checkbox\" name=\"dblclick\" value=\"yes\" %s> "
                  "Doppelklick auf die Seite \xF6"
                  "ffnet den Editor</label>\n",
                  page->nodblclick ? "" : "checked");
    html_put("<input class=\"content\" type=\"submit\" name=\"settings\" value=\" \xDC"
             "bernehmen \">\n");
    // This form has to end before second_factor opens its own, since HTML forms cannot be nested.
    html_put("</form>\n");
    second_factor(page, user);
    html_put("</div>\n");
}

// The order follows the open divisions: footnotes and settings still belong to "middle", which is
// closed next, while the footer line and the attachments stand inside "text", closed last.
void html_page_footer(Page *page, int mode) {
    if (!st.footnote.empty()) html_footnote_section(st.footnote);
    if (mode == MODE_NORMAL || mode == MODE_HTML) user_settings(page);
    html_put("</div>\n");
    html_put("<div class=\"footer\">\n");
    html_put("<i>");
    if (mode == MODE_EDIT) {
        // Everyone may edit; the footer names who else has the page open.
        const char *name = answer_page(out_answer());
        // The page being edited is looked up by the answer's page name rather than taken from the
        // page argument. The result is null when there is no page of that name.
        const Page *edited = name ? pagelist_find_page(name) : nullptr;
        const char *user = user_get_logname(out_answer());
        // A page that does not exist yet counts as editable, so only an existing page that is
        // hidden or write-protected gives the refusal. In the other branch edited can therefore be
        // null.
        if (edited && (!page_is_seen(edited) || !page_is_writable(edited))) {
            html_put("<b>Sie d\xFCrfen die Wiki-Seite '");
            html_esc(name);
            html_put("' nicht bearbeiten</b>");
        } else {
            html_put("<b>Sie bearbeiten die Wiki-Seite '");
            html_esc(name);
            html_put("'</b>");
            if (std::string others = editing_list(edited, user, true); !others.empty()) {
                html_put(", <b>ebenfalls ge\xF6"
                         "ffnet von ");
                html_esc(others.c_str());
                html_put("</b>");
            }
        }
    } else if (mode == MODE_ASCII) {
        html_put("<b>Der Quelltext der Wiki-Seite '");
        html_esc(answer_page(out_answer()));
        html_put("'</b>");
    } else {
        int elapsed = html_elapsed(out_answer().start_ms, get_time());
        html_esc(page_get_ownername(page));
        html_put(", ");
        html_esc(page_get_timestring(page).c_str());
        html_put(", ");
        answer_printf(out_answer(), "%d ms", elapsed);
        // No login is passed here, unlike in the edit branch, where the reader's own name is
        // handed over so that the line lists the others.
        if (std::string editors = editing_list(page, nullptr, true); !editors.empty()) {
            html_put(", <b>wird gerade editiert von ");
            html_esc(editors.c_str());
            html_put("</b>");
        }
    }
    html_put("</i>\n");
    html_put("</div>\n");
    html_attachments(page, mode);
    html_put("</div>\n");
    html_put("</body></html>\n");
}

void html_ParaBegin() {
    html_put("<p>\n");
}
void html_ParaEnd() {
    html_put("</p>\n");
}
void html_PreBegin() {
    html_put("<pre>\n");
}
void html_BlockquoteBegin() {
    html_put("<blockquote>\n");
}

// A nested list belongs inside the item before it: an item stays open
// after its text, and the next item or the end of its list closes it.
void list_open(const char *level0, const char *tag) {
    if (!st.item_open.empty() && !st.item_open.back()) {
        // A list deeper than any item so far gets an item of its own.
        html_put("<li>");
        st.item_open.back() = true;
    }
    // Has to be decided before the push: only an outermost list finds the stack empty and gets the
    // level0 class. With one list and its item open the stack is [true], so a nested list gets the
    // plain tag and the stack becomes [true, false].
    html_put(st.item_open.empty() ? level0 : tag);
    // False because the new list has no item yet.
    st.item_open.push_back(false);
}
void list_close(const char *tag) {
    // An end without a begin still writes its tag but must not pop, as pop_back on an empty vector
    // is undefined. Normally the last item is closed before the list: from [true, true] the inner
    // list closes its item and leaves [true], the outer item, still open.
    if (!st.item_open.empty()) {
        if (st.item_open.back()) html_put("</li>\n");
        st.item_open.pop_back();
    }
    html_put(tag);
}

void html_ListBegin() {
    list_open("<ul class=\"level0\">\n", "<ul>\n");
}
void html_ListEnd() {
    list_close("</ul>\n");
}
void html_NumListBegin() {
    list_open("<ol class=\"level0\">\n", "<ol>\n");
}
void html_NumListEnd() {
    list_close("</ol>\n");
}
void html_ListItemBegin() {
    // The first item of a list finds false and only sets it; the second finds true and first
    // closes the one before it.
    if (!st.item_open.empty()) {
        if (st.item_open.back()) html_put("</li>\n");
        st.item_open.back() = true;
    }
    html_put("<li>");
    html_put("<span class=\"list_item\">");
}
void html_ListItemEnd() {
    // Inside a list the li stays open, so that a list following the text can nest in it. Outside
    // any list no later call would close it, so it is closed here.
    html_put(st.item_open.empty() ? "</span></li>\n" : "</span>");
}
void html_Footnote(const char *note) {
    html_footnote(st.footnote, note);
}

void html_BoldBegin() {
    html_put("<b>");
}
void html_BoldEnd() {
    html_put("</b>");
}
void html_ItalicBegin() {
    html_put("<i>");
}
void html_ItalicEnd() {
    html_put("</i>");
}

// The type changes only the tooltip; address, class and text are formed alike for every type.
void html_InternalLink(const char *name, const char *title, Pagetype type) {
    switch (type) {
    case PT_USER:
        html_put("<a class=\"gotopage\" title=\"Homepage\" ");
        break;
    case PT_GROUP:
        html_put("<a class=\"gotopage\" title=\"Gruppe\" ");
        break;
    case PT_CATEGORY:
        html_put("<a class=\"gotopage\" title=\"Kategorie - Aktiviere Filter!\" ");
        break;
    default:
        html_put("<a class=\"gotopage\" title=\"Interner Link\" ");
        break;
    }
    html_put("href=\"/Wiki/");
    html_esc(name);
    html_put("\">");
    html_esc(title);
    html_put("</a>");
}

// The address is the same as InternalLink would write, and the class and tooltip mark the page as
// one to be created. The name also serves as the text, since a page that was not found has no
// title.
void html_BrokenLink(const char *name) {
    html_put("<a class=\"createpage\" ");
    html_put("title=\"Erzeuge neue Seite...\" ");
    html_put("href=\"/Wiki/");
    html_esc(name);
    html_put("\">");
    html_esc(name);
    html_put("</a>");
}

// A heading of the page text carries its anchor, and for whoever may change
// the page the link that edits its section; a directive's heading neither.
void html_HeadingBegin(int level) {
    // The section's number is not needed here, only its anchor; html_HeadingEnd asks for the
    // number.
    const Heading *h = section_open_heading(nullptr);
    if (!h) {
        html_heading_begin(level);
        return;
    }
    answer_printf(out_answer(), "<h%d id=\"", level);
    html_esc(h->id.c_str());
    html_put("\">");
}

void html_HeadingEnd(int level) {
    int number = 0;
    // Asked a second time for the same heading, so the section bookkeeping may move on only after
    // this call, or the link would open another section than the one whose anchor was written.
    const Heading *h = section_open_heading(&number);
    const Page *page = section_link_page();
    // Both are needed: h is null for a directive's heading, and page is null when no edit links
    // are to be shown.
    if (h && page) {
        html_put("<a class=\"editsection\" rel=\"nofollow\" href=\"/Edit/");
        html_esc(page_get_name(page));
        answer_printf(out_answer(),
                      "?section=%d\" title=\"Diesen Abschnitt bearbeiten\">bearbeiten</a>", number);
    }
    html_heading_end(level);
}

// The slot's number is ignored. The tbody opened here is closed together with the table by
// html_table_end.
void html_TableBegin(int) {
    html_put("<table><tbody>\n");
}
void html_TableHeadBegin() {
    html_put("<tr>\n");
    // The flag must hold until the last head cell is closed, since html_TableCellBegin and
    // html_TableCellEnd each read it and have to agree on th or td.
    st.tableheader = 1;
}
void html_TableHeadEnd() {
    html_put("</tr>\n");
    st.tableheader = 0;
}
void html_TableRowBegin() {
    html_put("<tr>\n");
}
void html_TableRowEnd() {
    html_put("</tr>\n");
}
void html_TableCellBegin() {
    html_put(st.tableheader == 1 ? "<th>" : "<td>");
}
void html_TableCellEnd() {
    html_put(st.tableheader == 1 ? "</th>\n" : "</td>\n");
}
// Does not look at tableheader, because html_number_cell_begin opens a td in head rows too.
void html_TableNumberEnd() {
    html_put("</td>\n");
}

void html_image_url(const char *url) {
    // Turns null into an empty string once, so that title, href and icon are all formed from the
    // same value.
    const char *u = url ? url : "";
    html_put("<a title=\"");
    html_esc(u);
    html_put("\" href=\"");
    html_esc(u);
    html_put("\">");
    html_url_icon(u);
    html_put("</a>");
}

void html_external_link(const char *url, const char *text) {
    const char *u = url ? url : "";
    html_put("<a href=\"");
    html_esc(u);
    html_put("\" title=\"");
    html_esc(u);
    html_put("\" class=\"gotopage\">");
    html_esc(text);
    html_put("</a>");
    // Four characters cover both http: and https:, and such links get a second one that opens a
    // new window. An address inside the wiki, like the /Revision/ links of the history table, gets
    // only the first.
    if (std::strncmp(u, "http", 4) == 0) {
        html_put("<a href=\"");
        html_esc(u);
        html_put("\" target=\"_blank\">");
        html_put("<img title=\"In neuem Browserfenster...\" alt=\"extern\" "
                 "src=\"/Files/extern.png\"></a>");
    }
}

} // namespace

// Milliseconds from start to now, right even when the counter has wrapped in between: start
// 2147483640 and now -2147483640 become 2147483640 and 2147483656 as unsigned, which gives 16.
// Spans of 2^31 ms or more, about 24.8 days, do not fit the result.
int html_elapsed(int start, int now) {
    // The clock wraps; an int difference across the wrap would overflow.
    return static_cast<int>(static_cast<uint32_t>(now) - static_cast<uint32_t>(start));
}

// Also drops open lists and the table flag, which a document broken off between a begin and its
// end would hand on to the next. The notice is not part of st and stays.
void html_reset() {
    st = HtmlState{};
}

// The text shows in the header of any page written while the object lives. There is one notice for
// all, so objects should not overlap: a second replaces the text and its destructor clears it for
// both.
HtmlNotice::HtmlNotice(const std::string &text) {
    notice = text;
}

// Runs on every way out of the scope, early return and exception included, so the message cannot
// turn up in a later answer.
HtmlNotice::~HtmlNotice() {
    notice.clear();
}

// Designated initializers have to follow the order of Output's members, and a pointer slot left
// out would be null. The address of this table also identifies the screen driver: the history rows
// compare out with &htm to decide whether to write radio buttons.
const Output htm = {
    .Putc = html_putc,
    .Puts = html_puts,
    .page_header = html_page_header,
    .page_footer = html_page_footer,
    .ParaBegin = html_ParaBegin,
    .ParaEnd = html_ParaEnd,
    .PreBegin = html_PreBegin,
    .PreEnd = html_pre_end,
    .BlockquoteBegin = html_BlockquoteBegin,
    .BlockquoteEnd = html_blockquote_end,
    .RulerBegin = html_ruler,
    .RulerEnd = html_ruler_end,
    .ListBegin = html_ListBegin,
    .ListEnd = html_ListEnd,
    .NumListBegin = html_NumListBegin,
    .NumListEnd = html_NumListEnd,
    .ListItemBegin = html_ListItemBegin,
    .ListItemEnd = html_ListItemEnd,
    .LineBegin = html_line_begin,
    .LineEnd = html_line_end,
    .HeadingBegin = html_HeadingBegin,
    .HeadingEnd = html_HeadingEnd,
    .Footnote = html_Footnote,
    .BoldBegin = html_BoldBegin,
    .BoldEnd = html_BoldEnd,
    .ItalicBegin = html_ItalicBegin,
    .ItalicEnd = html_ItalicEnd,
    .InternalLink = html_InternalLink,
    .BrokenLink = html_BrokenLink,
    .TableBegin = html_TableBegin,
    .TableEnd = html_table_end,
    .TableHeadBegin = html_TableHeadBegin,
    .TableHeadEnd = html_TableHeadEnd,
    .TableRowBegin = html_TableRowBegin,
    .TableRowEnd = html_TableRowEnd,
    .TableCellBegin = html_TableCellBegin,
    .TableCellEnd = html_TableCellEnd,
    .TableNumberBegin = html_number_cell_begin,
    .TableNumberEnd = html_TableNumberEnd,
    .image = html_image_tag,
    .url = html_url,
    .image_url = html_image_url,
    .external_link = html_external_link,
};
