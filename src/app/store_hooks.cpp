#include "app/store_hooks.h"

#include "app/tarnwell.h"
#include "history/rcs.h"
#include "store/page.h"
#include "users/user.h"

void wiki_set_page_hooks() {
    PageHooks h;
    // The store asks about the request being served: the answer app made
    // for it.
    h.logname = []() { return user_get_logname(wiki_current_answer()); };
    h.is_admin = []() { return user_is_admin(wiki_current_answer()); };
    // No initial password: a new home page cannot log in until an
    // administrator invites its user (WikiAdmin's first one is given at
    // start-up).
    h.set_password = user_set_password;
    h.set_login_cookies = [](const Page *page) {
        user_set_login_cookies(wiki_current_answer(), page);
    };
    // Without the RCS programs a page keeps no history, and its saves are
    // not failures to record one.
    h.checkin_found = [](const char *pagename, const char *username) {
        if (rcs_available() && !rcs_has_history(pagename)) rcs_checkin_found(pagename, username);
    };
    h.checkin = [](const char *pagename, const char *username) {
        return !rcs_available() || rcs_checkin(pagename, username);
    };
    h.retire = rcs_retire;
    page_set_hooks(h);
}
