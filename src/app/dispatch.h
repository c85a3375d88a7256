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
};

// Checks what the row needs of srv's request, in this order: the header
// line, the login (and the logoff), the method, the administrator, the
// name, the page; answers the first that fails, else calls the handler.
void wiki_dispatch(httpd *srv, const Route &row);
