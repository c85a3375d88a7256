// The handlers of the wiki's forms (save, password reset, search, support)
// and of the category-filter switch.
#include <cstring>
#include <string>

#include "app/handlers.h"
#include "app/tarnwell.h"
#include "base/misc.h"
#include "base/types.h"
#include "http/svr.h"
#include "http/var.h"
#include "markup/render.h"
#include "store/page.h"
#include "store/page_list.h"
#include "users/html.h"
#include "users/user.h"

namespace {

const char *field(const char *name) {
    return var_get_val(server->variables, name);
}

bool is_yes(const char *value) {
    return value && std::strcmp(value, "yes") == 0;
}

// Login check, then the method check; false when an answer has been written.
// A listed administrator's account that does not exist yet is made only by an
// administrator: whoever saved it first would get its rights with the
// initial password.
bool claims_admin_account(const char *name, const char *pagetype) {
    if (!pagetype || std::strncmp(pagetype, "Homepage", 8) != 0) return false;
    const Page *page = pagelist_find_page(name);
    if (page && page->password) return false;
    return user_is_admin_name(name) && !user_is_admin();
}

bool logged_in_post() {
    if (!user_is_authenticated()) {
        html_login_page();
        return false;
    }
    return wiki_check_method(HTTP_POST);
}

} // namespace

void wiki_handle_save(httpd *) {
    if (!logged_in_post()) return;
    const char *sent = field("page");
    if (!sent) {
        out_write_error("406", "There is no page name in the POST data!",
                        "How can you save a not named page?");
        return;
    }
    if (!is_wikiword(sent)) {
        out_write_error("406", "This is no valid page title!",
                        "The page title must be a WikiWord!");
        return;
    }
    // Rendering sets request variables of its own; keep the name apart.
    const std::string name = sent;

    const char *text = field("text");
    if (!text) {
        // An empty text deletes the page. A deletion that does not happen
        // still gets an answer, like a refused save.
        if (page_del(pagelist_find_page(name.c_str())))
            out_write_page("DeletePage", MODE_HTML);
        else
            out_write_error("500", "Could not delete the page!",
                            "Maybe, the page does not exist or you may not change it?");
        return;
    }

    const char *owner = user_get_logname();
    const char *title = field("title");
    const char *group = field("group");
    const char *pagetype = field("pagetype");
    const char *topic = field("topic");
    const char *password = field("password");
    const char *userid = field("userid");
    int seqno = var_get_int(server->variables, "seqno");
    bool priv = is_yes(field("private"));
    bool hidden = is_yes(field("hidden"));

    if (!claims_admin_account(name.c_str(), pagetype) &&
        page_edit(name.c_str(), title, text, topic, owner, userid, password, group, pagetype, seqno,
                  priv, hidden))
        out_write_page(name.c_str(), MODE_HTML);
    else
        out_write_error("500", "Could not save the page!",
                        "Maybe, somebody other has changed it in the meantime?");
}

void wiki_handle_pwreset(httpd *) {
    if (!logged_in_post()) return;
    const char *sent = field("pwreset");
    std::string username = sent ? sent : "";
    if (sent && user_reset_password(username))
        out_write_page(username.c_str(), MODE_HTML);
    else
        out_write_page("StartPage", MODE_HTML);
    wiki_count_call();
}

void wiki_handle_search(httpd *) {
    if (!logged_in_post()) return;
    // The search page's directives read the search fields themselves.
    out_write_page("SearchPage", MODE_NORMAL);
    wiki_count_call();
}

void wiki_handle_support(httpd *) {
    if (!logged_in_post()) return;
    out_write_page(field("question") ? "SupportPage" : "StartPage", MODE_HTML);
    wiki_count_call();
}

void wiki_handle_filter(httpd *) {
    if (!user_is_authenticated()) {
        html_login_page();
        return;
    }
    svr_expire_cookie(server, "tarnwell-category");
    // The rest of this answer already runs without a filter.
    var_del(server->variables, "tarnwell-category");
    const char *name = wiki_get_pagename("/FilterOff/");
    if (is_wikiword(name)) {
        var_set(server->variables, "page", name);
        out_write_page("CategoryPage", MODE_NORMAL);
    } else {
        svr_set_response(server, "404");
        out_write_page("StartPage", MODE_NORMAL);
    }
    wiki_count_call();
}
