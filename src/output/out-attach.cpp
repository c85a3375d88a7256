/*
 * Writes the attachment section of a page and the image tags for names used in its text.
 * html_attachments first decides whether the page, the view and the user call for a section, then
 * has put_row write one table row per file, with size_text and put_user filling two of its cells.
 * Users who may write also get forms to delete, upload and rename, each a POST of its own with a
 * form token. Markup goes out through html_put, while names go through html_esc.
 */
#include "output/out-attach.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "base/misc.h"
#include "base/types.h"
#include "markup/attach_images.h"
#include "markup/parser.h"
#include "output/out-common.h"
#include "pages/create.h"
#include "store/attachment.h"
#include "store/page_list.h"

namespace {

// The built-in pages that hold content of their own keep their section.
bool has_section(const Page *page) {
    const char *name = page_get_name(page);
    // Pages that are not built in always qualify; of the built-in ones only the three named below
    // do.
    if (!create_is_special(name)) return true;
    return std::strcmp(name, "StartPage") == 0 || std::strcmp(name, "HelpPage") == 0 ||
           std::strcmp(name, "WikiAdmin") == 0;
}

// KB are rounded up and MB cut to one decimal, with a German decimal comma: 1025 bytes give "2 KB"
// and 1572864 give "1,5 MB". Just below one MB the result is "1024 KB".
std::string size_text(long long n) {
    char buf[64];
    if (n < 1024)
        snprintf(buf, sizeof buf, "%lld Bytes", n);
    else if (n < 1024 * 1024)
        snprintf(buf, sizeof buf, "%lld KB", (n + 1023) / 1024);
    else
        snprintf(buf, sizeof buf, "%lld,%lld MB", n / (1024 * 1024),
                 (n % (1024 * 1024)) * 10 / (1024 * 1024));
    return buf;
}

// An empty user shows as "?", and one without a page as the plain name. A page the viewer may not
// see still gives its title, but without a link.
void put_user(const std::string &user) {
    const Page *p = user.empty() ? nullptr : pagelist_find_page(user.c_str());
    if (!p) {
        html_esc(user.empty() ? "?" : user.c_str());
    } else if (page_is_seen(p)) {
        html_put("<a class=\"gotopage\" href=\"/Wiki/");
        html_esc(p->name.c_str());
        html_put("\">");
        html_esc(p->title.c_str());
        html_put("</a>");
    } else {
        html_esc(p->title.c_str());
    }
}

void put_row(const Page *page, const Attachment &a, bool writable) {
    const char *name = page_get_name(page);
    html_put("<tr>\n<td><a href=\"/Attachment/");
    html_esc(name);
    html_put("?name=");
    html_esc(a.name.c_str());
    html_put("\"");
    // Images open in the browser when clicked; for other files the attribute asks it to save them.
    if (!a.image) html_put(" download");
    html_put(">");
    html_esc(a.name.c_str());
    html_put("</a>");
    if (a.versions > 0)
        answer_printf(out_answer(), " <small>(%d %s)</small>", a.versions,
                      a.versions == 1 ? "\xE4ltere Fassung" : "\xE4ltere Fassungen");
    html_put("</td>\n<td class=\"number\">");
    html_esc(size_text(a.size).c_str());
    html_put("</td>\n<td>");
    struct tm tm {};
    localtime_r(&a.time, &tm);
    html_esc(tw_strftime("%d.%m.%Y %H:%M", &tm).c_str());
    html_put("</td>\n<td>");
    put_user(a.user);
    html_put("</td>\n");
    // This cell pairs with the empty header cell that html_attachments writes under the same
    // condition; both must change together or the columns no longer line up.
    if (writable) {
        html_put("<td><form method=\"post\" accept-charset=\"UTF-8\" action=\"/DeleteAttachment/");
        html_esc(name);
        html_put("\" data-confirm=\"Den Anhang ");
        html_esc(a.name.c_str());
        html_put(" wirklich l\xF6schen?\">");
        html_form_token();
        // The page is named in the form's address, the file only in this field.
        html_put("<input type=\"hidden\" name=\"name\" value=\"");
        html_esc(a.name.c_str());
        html_put("\"><input type=\"submit\" value=\"L\xF6schen\"></form></td>\n");
    }
    html_put("</tr>\n");
}

// Built-in pages and pages with a password are not offered for renaming.
bool renamable(const Page *page) {
    return !create_is_special(page_get_name(page)) && !page->password;
}

} // namespace

void html_attachments(Page *page, int mode) {
    // Views other than these two get no section.
    if (mode != MODE_NORMAL && mode != MODE_HTML) return;
    // Only a page of the list has attachments (not a note made for a name).
    if (!page || !has_section(page) || pagelist_find_page(page_get_name(page)) != page) return;
    std::vector<Attachment> list = attach_list(page);
    bool writable = page_is_writable(page);
    // A reader sees nothing when there are no files, while a writer still needs the heading and
    // the upload form.
    if (list.empty() && !writable) return;
    const char *name = page_get_name(page);
    html_put("<div class=\"attachments\">\n<h3>Anh\xE4nge</h3>\n");
    if (!list.empty()) {
        // The string is split after \xDF because a hex escape takes in every hex digit that
        // follows, and the next letter, "e", is one.
        html_put("<table class=\"attachments\"><tbody>\n<tr>\n<th>Datei</th>\n<th>Gr\xF6\xDF"
                 "e</th>\n"
                 "<th>Datum</th>\n<th>Hochgeladen von</th>\n");
        if (writable) html_put("<th></th>\n");
        html_put("</tr>\n");
        for (const Attachment &a : list)
            put_row(page, a, writable);
        html_put("</tbody></table>\n");
    }
    if (writable) {
        // A file's contents are sent only with this enctype; with the default one the browser
        // would post just the file name.
        html_put("<form class=\"upload\" method=\"post\" enctype=\"multipart/form-data\" "
                 "accept-charset=\"UTF-8\" action=\"/Upload/");
        html_esc(name);
        html_put("\">\n");
        html_form_token();
        html_put("<input type=\"file\" name=\"file\" title=\"Datei anh\xE4ngen\" "
                 "aria-label=\"Datei anh\xE4ngen\">\n"
                 "<input type=\"submit\" value=\"Hochladen\">\n</form>\n");
        if (renamable(page)) {
            html_put("<form class=\"rename\" method=\"post\" accept-charset=\"UTF-8\" "
                     "action=\"/Rename/");
            html_esc(name);
            html_put("\">\n");
            html_form_token();
            html_put("<label>Neuer Seitenname: <input type=\"text\" name=\"newname\" size=\"30\" "
                     "title=\"Ein WikiWort, etwa NeueSeite\"></label>\n"
                     "<input type=\"submit\" value=\"Umbenennen\">\n</form>\n");
        }
    }
    html_put("</div>\n");
}

// An attachment found for the name wins. An empty result means there is none, and the tag falls
// back to the shared picture, so "logo" becomes /Images/logo.png.
void html_image_tag(const char *name) {
    std::string attached = rendered_attachment_url(name);
    html_put("<img src=\"");
    if (attached.empty()) {
        html_put("/Images/");
        html_esc(name);
        html_put(".png");
    } else {
        html_esc(attached.c_str());
    }
    html_put("\" title=\"[");
    html_esc(name);
    html_put("]\" alt=\"");
    html_esc(name);
    html_put("\" >");
}
