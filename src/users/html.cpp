// The login page: a fixed form that posts user name and password to the
// start page, written straight to the response whatever driver is in use.
#include "users/html.h"

#include "base/misc.h"
#include "http/svr.h"
#include "users/user.h"

namespace {

// Writes the head and opens the body, which stays open until html_login_footer closes it, so
// html_login_page puts its form between the two calls. The onLoad script finds its field by the
// form name "login" and the input name "username", so renaming either one there breaks the focus.
void html_login_header() {
    svr_use_utf8(true);
    svr_puts(server,
             "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
             "<html>\n"
             "  <head>\n"
             "    <link rel=\"stylesheet\" type=\"text/css\" href=\"/Files/twlogin.css\">\n"
             "    <link rel=\"icon\" href=\"/Files/tarnwell.ico\" type=\"image/ico\">\n"
             "    <link rel=\"shortcut icon\" href=\"/Files/tarnwell.ico\">\n"
             "    <meta http-equiv=\"content-type\" content=\"text/html;charset=UTF-8\">\n"
             "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
             "    <meta http-equiv=\"cache-control\" content=\"no-store\" >\n"
             "    <meta http-equiv=\"pragma\" content=\"no-cache\" >\n"
             "    <meta http-equiv=\"expires\" content=\"0\" >\n"
             "    <meta name=\"robots\" content=\"noindex\">\n"
             "    <meta name=\"generator\" content=\"TarnWell\">\n"
             "    <title>Login</title>\n"
             "  </head>\n\n\n"
             "  <body onLoad=\"document.login.username.focus();\">\n");
}

void html_login_footer() {
    svr_puts(server, "  </body>\n</html>\n");
}

} // namespace

// Reports the outcome of the last user_is_authenticated call, which has to run first: it clears
// the failure flag and sets it again on a wrong login.
void html_login_page() {
    html_login_header();
    svr_puts(server,
             "    <div class=\"login\">\n"
             "      <form method=\"post\" accept-charset=\"UTF-8\" action=\"/Wiki/StartPage\" "
             "name=\"login\">\n"
             "        TarnWell - Bitte melden Sie sich an!\n");
    // A stored message wins over the general failure text. user_login_refused stores one while
    // attempts are being delayed, with the wait rounded up: 1500 ms left reads "2 Sekunden".
    if (const char *msg = user_login_message()) {
        svr_puts(server, "        <p class=\"failed\">");
        xml_puts(msg);
        svr_puts(server, "</p>\n");
    } else if (user_login_failed()) {
        // An unknown name and a wrong password set the same flag, so the text cannot say which it
        // was.
        svr_puts(server, "        <p class=\"failed\">Anmeldung fehlgeschlagen: Benutzername oder "
                         "Passwort ist falsch.</p>\n");
    }
    // The input names must stay "username" and "password", as user_is_authenticated reads exactly
    // these from the POST body. The name may be typed with spaces: "anna berg" is looked up as
    // "AnnaBerg".
    svr_puts(server, "        <table>\n"
                     "          <tr>\n"
                     "            <td>Username:</td>\n"
                     "            <td><input name=\"username\" type=\"text\" size=\"40\" "
                     "maxlength=\"40\"></td>\n"
                     "          </tr>\n"
                     "          <tr>\n"
                     "            <td>Password:</td>\n"
                     "            <td><input name=\"password\" type=\"password\" size=\"40\" "
                     "maxlength=\"40\"></td>\n"
                     "          </tr>\n"
                     "        </table>\n"
                     "        <input type=\"submit\" class=\"button\" value=\" Login \">\n"
                     "        <input type=\"reset\" class=\"button\" value=\" Clear \">\n"
                     "      </form>\n"
                     "    </div>\n");
    html_login_footer();
}
