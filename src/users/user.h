// Users are home pages with a password. Login is judged per request from the
// login cookies or the login form's fields.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/answer.h"
#include "base/hash.h"
#include "store/page.h"

extern Hash *usertab;

void user_init();
void user_exit();
// True when the current request carries a valid login: the login cookies, or
// the login form's fields in a POST body (which then sets the cookies). Either
// way the request variable "tarnwell-user" names the user from then on.
//
// A request that a trusted proxy signed in (Answer::proxy_values above 0)
// is logged in as the user its one value names, cookies and form aside; a
// value that names no user is refused with 403 and the reason as the login
// message.
bool user_is_authenticated(Answer &a);
// Whether the last user_is_authenticated took the login from the proxy.
bool user_by_proxy();
// The longest user name; longer names are no user's.
constexpr size_t USER_NAME_MAX = 255;
// Normalises name as the login form does (user_to_wikiword); true when the
// result may name a user.
bool user_valid_name(std::string &name);
// The logged-in user of a (after user_is_authenticated), or null.
const char *user_get_logname(const Answer &a);
// True when the last user_is_authenticated turned down a typed name and
// password, so the login page can say so.
bool user_login_failed();
// True when the last user_is_authenticated accepted a typed name and
// password (the login form), which is answered by user_answer_login.
bool user_logged_in_by_form();
// The address a login returns to: target when it is a local path of this
// wiki (one "/", printable ASCII, no backslash), else the start page.
std::string user_login_target(std::string_view target);
// The answer to a successful login by form: 303 See Other to the login's
// return address (user_login_target), the login cookies already set.
void user_answer_login(Answer &a, std::string_view target);
// The token every state-changing form carries (32 hex digits): made from
// the wiki's secret, the logged-in user, their stored hash and login
// generation, so another site cannot know it and it ends with every login
// of the user. Empty without a login.
std::string user_form_token(const Answer &a);
// The name of the form field that carries it.
constexpr const char *FORM_TOKEN_FIELD = "formtoken";
// Whether the request's body carries the form token of its login.
bool user_check_form_token(const Answer &a);
bool user_is_admin(const Answer &a);
// Whether the name is listed in the "Administration" section.
bool user_is_admin_name(const char *name);
// Expires both login cookies and ends every login of the logged-in user.
// Under a proxy's sign-in it also answers 303 to [General] proxylogoff, or,
// without one, sets the login message saying where to log off.
void user_logoff(Answer &a);
void user_set_password(Page *page, const char *password);
// Why password cannot be the new password of the page's user (Latin-1, for
// the user to read), empty when it can: at least 10 characters, not the
// user's name or full name (nor reversed, whatever the case and blanks),
// not one of the commonly used passwords (whatever the case).
std::string user_password_weakness(const Page *page, const char *password);
// Why the logged-in user of a may not change the page's password from
// old_password to password (Latin-1), empty when they may. A wrong old
// password counts as a failed login; while the failed logins are being
// refused, so is every change.
std::string user_check_password_change(Answer &a, const Page *page, const char *old_password,
                                       const char *password);
// As user_set_password, and renews both login cookies of this browser.
void user_set_own_password(Answer &a, Page *page, const char *password);
// Sets both login cookies for the page's current hash.
void user_set_login_cookies(Answer &a, const Page *page);
// Normalises username in place; true when that user's password was reset
// (user_invite): code then holds the new invitation's code.
bool user_reset_password(const Answer &a, std::string &username, std::string &code);

// The administration of accounts. A user's password may be "!": an account
// that is a login but whose password is not chosen yet (no password matches).
//
// Whether the page's user can log in with a password of their own.
bool user_has_password(const Page *page);
// Whether the account is disabled: no login of any kind, no feed.
bool user_is_disabled(const Page *page);
// How long an invitation holds.
constexpr time_t INVITATION_SECONDS = 7 * 24 * 3600;
// Ends the page's password and every login at once and makes an invitation
// (one-time, INVITATION_SECONDS): code gets its secret, of which the
// properties file keeps only a hash. False (nothing changed) when it could
// not be stored.
bool user_invite(Page *page, std::string &code);
// The expiry of the page's invitation; 0 for none.
time_t user_invitation_expiry(const Page *page);
// Whether code is the page's invitation, unexpired.
bool user_invitation_valid(const Page *page, const char *code);
// Takes the invitation: why the password cannot be set (Latin-1, for the
// user to read), empty when it was (the invitation is then spent).
std::string user_accept_invitation(Page *page, const char *code, const char *password,
                                   const char *repeated);
// Disables or enables the account: no login of a disabled one holds, and
// enabling it again revives none of before. False (nothing changed) when it
// could not be stored.
bool user_set_disabled(Page *page, bool disabled);
// Whether the logged-in user of a must choose a new password before
// anything else (the first login with the initial password).
bool user_must_change_password(const Answer &a);
// Gives the logged-in user of a the new password asked for by
// user_must_change_password; empty when done (login cookies renewed), else
// why not.
std::string user_change_required_password(Answer &a, const char *password, const char *repeated);
// The page's user must change the password at the next login: WikiAdmin
// with the initial password. False when it could not be stored.
bool user_require_password_change(Page *page);
bool user_remove_userid(const char *userid);

// The personal token of the user's feed address (32 hex digits), made from
// the wiki's secret, the name and the page's feed key; empty for a page
// without a password.
std::string user_feed_token(const Page *page);
// The user whose feed token this is; null for none.
const Page *user_find_feed_token(const char *token);
// Gives the user a new feed key, so the old feed address stops working;
// false (nothing changed) when the meta file cannot be written.
bool user_renew_feed_token(Page *page);
// Whether a double-click on the page body opens the editor: not when the
// configuration (General, dblclickedit=no) or the logged-in user turned it off.
bool user_dblclick_edit(const Answer &a);
// The configured initial password of WikiAdmin's very first login; null
// when the key is missing or empty.
const char *user_get_initialpassword();

// Removes white space, upper-casing the first character of every word.
void user_to_wikiword(std::string &name);
// The value of the login cookie "tarnwell-auth" for a user, the stored hash
// and the user's login generation.
std::string user_auth_token(const char *username, const char *hash, long generation = 0);

// A login by form that failed for the (normalised) name: counts it against
// the name and the client's address, logs it and makes user_login_failed
// true. The one place a failed login passes through.
void user_count_failed_login(Answer &a, const char *name);
// Answers a login attempt refused after too many failures: status 429, a
// Retry-After line and the login message; the caller shows the login page.
void user_login_refused(Answer &a, time_t wait);
// The message the login page shows for this request (Latin-1), or null.
const char *user_login_message(const Answer &a);
// Forgets every counted failure (tests).
void user_forget_failures();
// The second factor (time-based codes). Texts returned are Latin-1 for the
// user to read; empty means done.
//
// Whether the page's user logs in with a code after the password.
bool user_has_totp(const Page *page);
// After a password step that was right but awaits the code: the signed,
// short-lived token the code form carries; empty otherwise.
const std::string &user_totp_token();
// Whether the logged-in user of a must set up the second factor before
// anything else: an administrator without one while [General] admintotp
// is yes. Never under a proxy's sign-in, whose organisation
// checks its own factors.
bool user_must_enrol_totp(const Answer &a);
// Gives the page a new secret that awaits confirmation by a code.
std::string user_totp_begin(Answer &a, Page *page);
// The secret awaiting confirmation in base32, and its otpauth address;
// empty when none awaits.
std::string user_totp_pending_secret(const Page *page);
std::string user_totp_uri(const Page *page);
// Makes the awaiting secret the page's second factor once code is one of
// its current codes; codes then holds the ten recovery codes, which are
// stored only as hashes and never shown again.
std::string user_totp_confirm(Answer &a, Page *page, const char *code,
                              std::vector<std::string> &codes);
// Turns the second factor off, given a current code or the password.
std::string user_totp_disable(Answer &a, Page *page, const char *code, const char *password);
// Loads or makes the wiki's cookie secret in the page directory; called by
// the start-up once the pages are loaded (wiki_load_pages), else on first use.
void user_init_secret();
