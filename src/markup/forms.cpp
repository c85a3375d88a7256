#include "markup/forms.h"

#include <cstring>
#include <memory>

#include "base/misc.h"
#include "http/http.h"
#include "http/svr.h"
#include "http/var.h"
#include "markup/parser.h"
#include "store/page.h"
#include "store/page_list.h"
#include "users/user.h"

namespace {

// The lock notice and the refusals are page content, written in the
// frame of the directive's line.
void put(const char *s) {
    out->Puts(s);
}

void raw(const char *s) {
    svr_puts(server, s);
}

// Writes before, the value escaped (nothing for none), then after: values
// come from page fields that any writer can set, so they never go out raw.
void field(const char *before, const char *value, const char *after) {
    raw(before);
    if (value) xml_puts(value);
    raw(after);
}

struct PageDeleter {
    void operator()(Page *p) const { page_free(p); }
};
using TempPage = std::unique_ptr<Page, PageDeleter>;

// Loads a page's text for the time a form needs it, releasing it only if
// this caller brought it in.
class TextHold {
  public:
    explicit TextHold(Page *page) : page_(page) { page_load_text(page_, &loaded_); }
    ~TextHold() { page_unload_text(page_, loaded_); }
    TextHold(const TextHold &) = delete;
    TextHold &operator=(const TextHold &) = delete;

  private:
    Page *page_;
    bool loaded_ = false;
};

} // namespace

void do_editform() {
    const char *name = var_get_val(server->variables, "page");
    if (!name) {
        put("[EditPage]");
        return;
    }
    if (Page *page = pagelist_find_page(name))
        show_existent_page(page);
    else
        show_new_page(name);
}

void show_existent_page(Page *page) {
    if (!page_is_seen(page) || !page_is_writable(page)) {
        put("Sie d\xFCrfen diese Seite nicht \xE4ndern!");
        return;
    }
    const char *user = user_get_logname();
    const char *editor = page_get_editor(page);
    if (page_is_edited(page) && (!user || std::strcmp(editor, user) != 0)) {
        put("Hallo, ");
        put(user ? user : "");
        put("! Diese Seite wird gerade von ");
        put(editor);
        put(" editiert! Bitte einen Augenblick Geduld...");
        return;
    }
    {
        TextHold hold(page);
        show_editform(page);
    }
    // Taken on every showing, so reopening renews the 600 seconds.
    page_set_editor(page, user);
}

void show_new_page(const char *name) {
    if (!is_wikiword(name)) {
        put("Dies ist kein erlaubter Seitenname!");
        return;
    }
    TempPage page(page_new(name, 0));
    if (!page) return;
    show_editform(page.get());
}

void show_editform(const Page *page) {
    const char *user = user_get_logname();
    raw("<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Save/Result\">\n");
    field("  <b>Titel:</b> <input type=\"text\" size=\"30\" name=\"title\" value=\"",
          page_get_title(page), "\">\n");
    field("  <b>Thema:</b> <input type=\"text\" size=\"30\" name=\"topic\" value=\"",
          page_get_topic(page), "\">\n");
    if (user && std::strcmp(page_get_name(page), user) == 0)
        raw("<b>Password:</b> <input type=\"password\" size=\"15\" name=\"password\" "
            "value=\"\">\n");
    if (page_get_type(page) == PT_NORMAL) {
        raw("<span class=\"right\">");
        raw("<b>Pagetype:</b> ");
        raw("<select name=\"pagetype\" size=\"1\">\n");
        raw("<option selected>Normal</option>\n<option>Homepage</option>\n"
            "<option>Grouppage</option>\n<option>Category</option>\n");
        raw("</select>\n");
        raw("</span>");
    }
    raw("<br><br><textarea class=\"wikisource\" name=\"text\" cols=\"116\" rows=\"21\" >\n");
    xml_puts(page_get_text(page));
    raw("</textarea><br><br>\n");
    if (page_get_type(page) != PT_USER)
        field("<b>Gruppe:</b> <input type=\"text\" size=\"30\" name=\"group\" value=\"",
              page_get_groupname(page), "\">\n");
    raw("   \n");
    svr_printf(server,
               "<input type=\"checkbox\" name=\"private\" value=\"yes\" %s> "
               "<b>Schreibgesch\xFCtzt</b>\n",
               page_is_private(page) ? "checked" : "");
    svr_printf(server,
               "<input type=\"checkbox\" name=\"hidden\" value=\"yes\" %s> <b>Versteckt</b>\n",
               page_is_hidden(page) ? "checked" : "");
    raw("<span class=\"right\">");
    raw("<input class=\"content\"type=\"submit\" value=\" Save \">\n");
    raw("<input class=\"content\" type=\"reset\" value=\" Reset \"><br>\n");
    raw("</span>");
    field("<input type=\"hidden\" name=\"page\" value=\"", page_get_name(page), "\">\n");
    svr_printf(server, "<input type=\"hidden\" name=\"seqno\" value=\"%d\">\n",
               page_get_seqno(page));
    raw("</form>\n");
}

void do_sourceform() {
    const char *name = var_get_val(server->variables, "page");
    if (!name) {
        put("[EditPage]");
        return;
    }
    Page *page = pagelist_find_page(name);
    if (!page || !page_is_seen(page)) return;
    TextHold hold(page);
    show_sourceform(page);
}

void show_sourceform(const Page *page) {
    raw("<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Save/Result\">\n");
    raw("<textarea class=\"wikisource\" name=\"text\" cols=\"116\" rows=\"21\" readonly>\n");
    xml_puts(page_get_text(page));
    raw("</textarea><br><br>\n");
    raw("</form>\n");
}

void do_pwreset() {
    if (!user_is_admin()) {
        put("Just allowed for wiki admins!");
        return;
    }
    if (out != &htm) {
        put("[ Password Reset Form ]");
        return;
    }
    raw("<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Password/Result\">\n");
    raw("  <input type=\"text\" size=\"50\" name=\"pwreset\" value=\"\">\n");
    raw("  <input class=\"content\" type=\"submit\" value=\" Password Reset \">\n");
    raw("</form>\n");
}
