// One dispatcher for the URL table: each row says what its handler needs
// (method, login, a page name, the page and the right to see or change it,
// an administrator), the dispatcher checks that once, in a fixed order, and
// answers a request that lacks it as the handler itself always has. The
// handler then holds only its action.
#pragma once

#include <string>

#include "base/answer.h"
#include "http/http.h"

struct Page;

// What a handler is handed once its row's needs are met.
struct WikiRequest {
    httpd *srv;
    Answer &answer;       // made once for the request
    std::string name;     // the page name from the path, when the row reads one
    Page *page = nullptr; // that page, when the row looks it up (null: none such)
};

using WikiHandler = void (*)(WikiRequest &);

enum class Access {
    Login,  // without a valid login: the login page
    Logoff, // as Login; a logged-in request with "logoff" ends it: the login page
    Open,   // feed readers carry no login: the handler checks the feed's token
};

// What a page name that is no WikiWord gets.
enum class NameRule {
    Any,       // the handler judges it
    StartPage, // status 404, then the start page
    Counted,   // as StartPage, counted as a page view
    // The start page, counted, and 404 set after it went out: only the
    // access log records it.
    Late,
    Missing, // the row's answer for a missing page
};

// What the row needs of the page of that name, each including the ones before.
enum class Need { None, Find, Exists, Seen, Writable };

struct ErrorText {
    const char *msg = nullptr;
    const char *dsc = nullptr;
};

// The error pages of a row's refusals: a missing page (404), one the user
// may not see (403), may not change (403), and a user who is no
// administrator (403).
struct Refusals {
    ErrorText missing{}, unseen{}, unwritable{}, notAdmin{};
};

// What a POST of the row must show to count as sent by the wiki's own form.
// The Origin header, or without one the Referer, may name no other origin
// than the wiki's ([General] baseurl, else http:// and the Host): another
// site's form is refused before anything is read from it, a login included.
// Neither header sent (no browser), the token alone decides.
enum class Forgery {
    // The form token of the login (user_check_form_token) as well: every
    // row that changes something.
    Token,
    // The page views, which the login form posts to: the origin only, and
    // the token for a logoff.
    LoginForm,
    // Changes nothing (the search): neither.
    Free,
};

enum class UrlKind { DirHandler, FileHandler, FileDir, ImageDir };

// One row of the URL table.
struct Route {
    UrlKind kind = UrlKind::DirHandler;
    const char *dir = nullptr;
    const char *file = nullptr; // file handlers only
    WikiHandler handler = nullptr;
    int method = 0; // HTTP_GET or HTTP_POST; 0 takes either
    Access access = Access::Login;
    bool admin = false;
    // A header line every answer of the row carries, set before anything else.
    const char *header = nullptr;
    // The page name follows a prefix of this length (not compared); null:
    // the row reads no name.
    const char *namedir = nullptr;
    NameRule name = NameRule::Any;
    Need need = Need::None;
    const Refusals *refusals = nullptr;
    // The largest request body, when not the server's, and the answer to
    // one above it (called by the request reader, before any dispatch).
    size_t (*bodyLimit)() = nullptr;
    HttpHandler tooLarge = nullptr;
    // Rows of Access::Open judge no login: there only the origin is checked.
    Forgery forgery = Forgery::Token;
    // Answers a POST from the wiki's own origin whose token is missing or
    // stale (a form from before the login changed) in place of the refusal,
    // so that what the user typed is not lost; it must change nothing.
    // False: it did not answer, the request is refused as usual.
    bool (*staleToken)(WikiRequest &) = nullptr;
};

// Checks what the row needs of srv's request, in this order: the header
// line, the origin of a POST, the login (and the logoff), the method, the
// form token, the administrator, the name, the page; answers the first that
// fails, else calls the handler.
void wiki_dispatch(httpd *srv, const Route &row);
