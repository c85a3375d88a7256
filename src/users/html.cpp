// The login page: a fixed form that posts user name and password to the
// start page, with the address to return to, written straight to the
// response whatever driver is in use.
#include "users/html.h"

#include "base/misc.h"
#include "base/ui_text.h"
#include "users/user.h"

namespace {

// Writes everything up to the open body element; html_login_footer closes what is opened here, so
// each page calls the two as a pair. The cache headers ask browsers not to keep the page, since it
// can carry a login's token or a refusal message.
void html_login_header(Answer &a, const char *title = nullptr) {
    answer_set_utf8(a, true);
    answer_puts(a, "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
                   "<html lang=\"de\">\n"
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
                   "    <title>");
    // answer_puts sends markup as it stands, so a title passed in must need no escaping; the one
    // caller that gives a title passes a fixed word. Null takes the login title from the interface
    // texts.
    answer_puts(a, title ? title : ui_text(Text::LoginTitle));
    answer_puts(a, "</title>\n"
                   "  </head>\n\n\n"
                   "  <body>\n");
}

void html_login_footer(Answer &a) {
    answer_puts(a, "  </body>\n</html>\n");
}

} // namespace

// Works in a single pass over the input, so the "&" of an entity just written is never escaped
// again: a"b becomes a&quot;b, while an input of &lt; becomes &amp;lt;. Apostrophes are replaced
// too, so the result also fits a value in single quotes. Bytes beyond ASCII pass through
// unchanged.
std::string html_attribute(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string html_form_token_input(const Answer &a) {
    std::string token = user_form_token(a);
    // With an empty token the whole field is left out, not written with an empty value, so a
    // caller can append the result to its form unchecked. The token goes into the value unescaped
    // and so must hold no quote or "&".
    if (token.empty()) return {};
    return std::string("<input type=\"hidden\" name=\"") + FORM_TOKEN_FIELD + "\" value=\"" +
           token + "\">\n";
}

namespace {

// Both steps of a login post to the start page and carry the address that
// was asked for; the value is left open for what follows it.
void login_form_open(Answer &a, std::string_view target) {
    // Output stops inside the quotes of the returnto value, so the next thing written must begin
    // with the closing quote and bracket, as it does in both callers.
    answer_puts(a,
                "    <div class=\"login\">\n"
                "      <form method=\"post\" accept-charset=\"UTF-8\" action=\"/Wiki/StartPage\" "
                "name=\"login\">\n"
                "        <input type=\"hidden\" name=\"returnto\" value=\"");
    // The target is checked first and escaped last: user_login_target has to see the address
    // itself, not its entities.
    answer_puts(a, html_attribute(user_login_target(target)));
}

// The message of the last refusal, if there is one.
bool login_message(Answer &a) {
    // The return value tells html_login_page whether a message was written, so that it adds its
    // general one only when there was none. The text goes through answer_xml_puts because it is
    // plain text, not markup.
    const char *msg = user_login_message(a);
    if (!msg) return false;
    answer_puts(a, "        <p class=\"failed\">");
    answer_xml_puts(a, msg);
    answer_puts(a, "</p>\n");
    return true;
}

// The second step of a login with a second factor: the token stands for the
// right password, so the password itself is never sent again.
void html_code_page(Answer &a, std::string_view target) {
    // Same frame and form opening as the password page, but the form holds the token and one code
    // field in place of name and password.
    html_login_header(a);
    login_form_open(a, target);
    answer_puts(a, "\">\n        <input type=\"hidden\" name=\"totptoken\" value=\"");
    // Travels back with the code as a hidden field, which is how the next request is tied to the
    // password step already passed.
    answer_puts(a, html_attribute(user_totp_token()));
    answer_puts(a, "\">\n"
                   "        TarnWell - Bitte geben Sie den Best\xE4tigungscode Ihrer App ein!\n");
    // The result is ignored on purpose: the general "name or password is wrong" line would mislead
    // here, as the password was already accepted.
    login_message(a);
    // The field is plain text and takes up to 20 characters because recovery codes are typed into
    // it as well as the app's codes.
    answer_puts(a, "        <table>\n"
                   "          <tr>\n"
                   "            <td><label for=\"totpcode\">Best\xE4tigungscode:</label></td>\n"
                   "            <td><input id=\"totpcode\" name=\"totpcode\" "
                   "type=\"text\" size=\"20\" "
                   "maxlength=\"20\" autocomplete=\"one-time-code\" autofocus></td>\n"
                   "          </tr>\n"
                   "        </table>\n"
                   "        <p>Ohne die App gilt auch einer Ihrer Wiederherstellungscodes, jeder "
                   "einmal.</p>\n"
                   "        <input type=\"submit\" class=\"button\" value=\" Anmelden \">\n"
                   "      </form>\n"
                   "    </div>\n");
    html_login_footer(a);
}

} // namespace

void html_login_page(Answer &a, std::string_view target) {
    // A pending token means the password step has succeeded, so the code is asked for instead of
    // showing the password form again.
    if (!user_totp_token().empty()) return html_code_page(a, target);
    html_login_header(a);
    login_form_open(a, target);
    answer_puts(a, "\">\n"
                   "        TarnWell - Bitte melden Sie sich an!\n");
    // The order matters: login_message writes a specific message as a side effect, and only when
    // it had none does a failed login get the general line. A first visit shows neither. The
    // general line leaves open which of the two entries was wrong, so it does not reveal whether a
    // user name exists.
    if (!login_message(a) && user_login_failed()) {
        answer_puts(a, "        <p class=\"failed\">Anmeldung fehlgeschlagen: Benutzername oder "
                       "Passwort ist falsch.</p>\n");
    }
    // Neither field is given a value, so after a refusal nothing that was typed is sent back in
    // the page.
    answer_puts(a, "        <table>\n"
                   "          <tr>\n"
                   "            <td><label for=\"username\">");
    answer_puts(a, ui_text(Text::LoginUsername));
    answer_puts(a, "</label></td>\n"
                   "            <td><input id=\"username\" name=\"username\" type=\"text\" "
                   "size=\"40\" maxlength=\"40\" autofocus></td>\n"
                   "          </tr>\n"
                   "          <tr>\n"
                   "            <td><label for=\"password\">");
    answer_puts(a, ui_text(Text::LoginPassword));
    answer_puts(a, "</label></td>\n"
                   "            <td><input id=\"password\" name=\"password\" "
                   "type=\"password\" size=\"40\" "
                   "maxlength=\"40\"></td>\n"
                   "          </tr>\n"
                   "        </table>\n"
                   "        <input type=\"submit\" class=\"button\" value=\"");
    answer_puts(a, ui_text(Text::LoginButton));
    answer_puts(a, "\">\n"
                   "        <input type=\"reset\" class=\"button\" value=\"");
    answer_puts(a, ui_text(Text::LoginClear));
    answer_puts(a, "\">\n"
                   "      </form>\n"
                   "    </div>\n");
    html_login_footer(a);
}

void html_refusal_page(Answer &a, std::string_view text) {
    // Set before the first output, because the status goes ahead of the body in a response.
    answer_set_status(a, "403");
    html_login_header(a, "Abgewiesen");
    answer_puts(a, "    <div class=\"login\">\n        <p class=\"failed\">");
    // Escaped as text, so a caller may pass a message containing "<" or "&" but cannot pass
    // markup.
    answer_xml_puts(a, text);
    answer_puts(a, "</p>\n        <p><a href=\"/Wiki/StartPage\">Zur Startseite</a></p>\n"
                   "    </div>\n");
    html_login_footer(a);
}
