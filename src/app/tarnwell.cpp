#include "app/tarnwell.h"

#include <arpa/inet.h>
#include <strings.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dispatch.h"
#include "app/handlers.h"
#include "app/store_hooks.h"
#include "base/fd.h"
#include "base/log.h"
#include "base/misc.h"
#include "base/ui_text.h"
#include "http/answer_sink.h"
#include "http/daemon.h"
#include "http/request.h"
#include "http/svr.h"
#include "markup/parser.h"
#include "output/script.h"
#include "pages/create.h"
#include "store/attachment.h"
#include "store/drafts.h"
#include "store/journal.h"
#include "store/page_list.h"
#include "users/audit.h"
#include "users/user.h"

namespace {

// What the start made: the settings record (its address is the global
// wiki), the configuration its strings live in, and the two logs.
std::unique_ptr<Wiki> the_wiki;
ConfigPtr the_config;
UniqueFile errorfd;
UniqueFile accessfd;

// The answer of the request being served (its ctx null until the first).
Answer the_answer;

volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t reopenRequested = 0;

void on_stop(int) {
    stopRequested = 1;
}
void on_hup(int) {
    reopenRequested = 1;
}

// No SA_RESTART: the wait for a connection returns early, so a stop request
// is seen at once instead of after the 15 seconds. A mask inherited from
// the starting process must not hold the signal back for good.
void install(int sig, void (*fn)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(sig, &sa, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
}

// Room for the multipart lines around an uploaded file.
constexpr size_t UPLOAD_ENVELOPE = 64 * 1024;

// Uploads may send the file and the form around it.
size_t upload_body_limit() {
    return wiki_get_uploadlimit() + UPLOAD_ENVELOPE;
}

// A draft may be as large as a save of the page: the same fields.
size_t draft_body_limit() {
    return HTTP_MAX_BODY;
}

constexpr Refusals draft_refusals = {
    .missing = {"Dies ist kein erlaubter Seitenname!",
                "Entw\xFCrfe gibt es nur f\xFCr Seiten, deren Name ein WikiWord ist."},
};

// The editor's script reports to the wiki itself (connect-src).
constexpr const char *CONTENT_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

constexpr Refusals attachment_refusals = {
    .missing = {"Diese Seite gibt es nicht!",
                "Dateien lassen sich nur an bestehende Seiten anh\xE4ngen."},
    .unseen = {"Sie d\xFCrfen diese Seite nicht sehen!",
               "Ihre Anh\xE4nge bleiben darum auch Ihnen verborgen."},
    .unwritable =
        {"Sie d\xFCrfen diese Seite nicht \xE4ndern!",
         "Dateien anh\xE4ngen, ersetzen oder l\xF6schen darf nur, wer die Seite \xE4ndern "
         "darf."},
};
constexpr Refusals rename_refusals = {
    .missing = {"Diese Seite gibt es nicht!",
                "Umbenennen l\xE4sst sich nur eine bestehende Seite."},
};
// It holds every password hash.
constexpr Refusals fullbackup_refusals = {
    .notAdmin = {"Die vollst\xE4ndige Sicherung ist nur f\xFCr Administratoren!",
                 "Sie enth\xE4lt die Passw\xF6rter aller Benutzer (verschl\xFCsselt)."},
};

constexpr Refusals editing_refusals = {
    .missing = {"Dies ist kein erlaubter Seitenname!", "Ein Seitenname ist ein WikiWort."},
};

constexpr Refusals admin_refusals = {
    .notAdmin = {"Die Benutzerverwaltung ist nur f\xFCr Administratoren!",
                 "Bitte wenden Sie sich an einen Administrator."},
};

using enum NameRule;
using enum Need;

// The URL table, in registration order. Within one directory the entry
// registered last is tried first, so the feed (registered after the
// directory of files) wins for /Files/changes.rss. The name prefixes are
// skipped by their length: "/" reads its name as "/Wiki/" does.
// clang-format off
constexpr Route url_table[] = {
    // No method check for the normal view: the login form posts here.
    {.dir = "/", .handler = wiki_handle_page, .access = Access::Logoff,
     .namedir = "/Wiki/", .name = Late, .forgery = Forgery::LoginForm},
    {.dir = "/Wiki", .handler = wiki_handle_page, .access = Access::Logoff,
     .namedir = "/Wiki/", .name = Late, .forgery = Forgery::LoginForm},
    // The editor and the source view show the text itself: they look the page up.
    {.dir = "/Edit", .handler = wiki_handle_edit, .method = HTTP_GET,
     .namedir = "/Edit/", .name = Counted, .need = Find},
    // Only the editor's script in a browser reports an opening: a GET of
    // /Edit/ may be a crawler.
    {.dir = "/Editing", .handler = wiki_handle_editing, .method = HTTP_POST,
     .namedir = "/Editing/", .name = Missing, .need = Find, .refusals = &editing_refusals},
    {.dir = "/Reverse", .handler = wiki_handle_reverse, .method = HTTP_GET,
     .namedir = "/Reverse/", .name = Counted},
    {.dir = "/Print", .handler = wiki_handle_print, .method = HTTP_GET,
     .namedir = "/Print/", .name = Counted},
    {.dir = "/Text", .handler = wiki_handle_text, .method = HTTP_GET,
     .namedir = "/Text/", .name = Counted, .need = Find},
    {.dir = "/History", .handler = wiki_handle_hist, .method = HTTP_GET,
     .namedir = "/History/", .name = Counted},
    // The revision views judge the revision numbers before the page.
    {.dir = "/Diff", .handler = wiki_handle_diff, .method = HTTP_GET,
     .namedir = "/Diff/", .name = StartPage},
    {.dir = "/Revision", .handler = wiki_handle_revision, .method = HTTP_GET,
     .namedir = "/Revision/", .name = StartPage},
    {.dir = "/RestoreRevision", .handler = wiki_handle_restore_revision, .method = HTTP_POST,
     .namedir = "/RestoreRevision/", .name = StartPage},
    {.dir = "/Richtext", .handler = wiki_handle_rtf, .method = HTTP_GET,
     .namedir = "/Richtext/", .name = Counted},
    // The page name comes with the form.
    {.dir = "/Save", .handler = wiki_handle_save, .method = HTTP_POST,
     .staleToken = wiki_handle_save_stale},
    // A draft is its user's alone; a page may not exist yet.
    {.dir = "/Draft", .handler = wiki_handle_draft, .method = HTTP_POST,
     .namedir = "/Draft/", .name = Missing, .need = Find, .refusals = &draft_refusals,
     .bodyLimit = draft_body_limit, .tooLarge = wiki_handle_draft_too_large},
    // A deleted page has no record to look up.
    {.dir = "/Restore", .handler = wiki_handle_restore, .method = HTTP_POST,
     .namedir = "/Restore/"},
    {.dir = "/Search", .handler = wiki_handle_search, .method = HTTP_POST,
     .forgery = Forgery::Free},
    {.dir = "/Password", .handler = wiki_handle_pwreset, .method = HTTP_POST},
    // It only shows a page.
    {.dir = "/Support", .handler = wiki_handle_support, .method = HTTP_POST,
     .forgery = Forgery::Free},
    // The filter ends for any name; only then is the name judged.
    {.dir = "/FilterOff", .handler = wiki_handle_filter,
     .namedir = "/FilterOff/"},
    // The archive reads its file name itself.
    {.dir = "/Backup", .handler = wiki_handle_tar, .method = HTTP_GET},
    // Only the own home page: the handler compares it with the login.
    {.dir = "/Settings", .handler = wiki_handle_settings, .method = HTTP_POST,
     .namedir = "/Settings/", .need = Find},
    {.dir = "/Attachment", .handler = wiki_handle_attachment, .method = HTTP_GET,
     .header = ATTACHMENT_NOSNIFF, .namedir = "/Attachment/", .name = Missing, .need = Seen,
     .refusals = &attachment_refusals},
    {.dir = "/Upload", .handler = wiki_handle_upload, .method = HTTP_POST,
     .header = ATTACHMENT_NOSNIFF, .namedir = "/Upload/", .name = Missing, .need = Writable,
     .refusals = &attachment_refusals,
     .bodyLimit = upload_body_limit, .tooLarge = wiki_handle_upload_too_large},
    {.dir = "/DeleteAttachment", .handler = wiki_handle_detach, .method = HTTP_POST,
     .header = ATTACHMENT_NOSNIFF, .namedir = "/DeleteAttachment/", .name = Missing,
     .need = Writable, .refusals = &attachment_refusals},
    // Built-in pages and home pages are refused before the rights are judged.
    {.dir = "/Rename", .handler = wiki_handle_rename, .method = HTTP_POST,
     .namedir = "/Rename/", .name = Missing, .need = Exists, .refusals = &rename_refusals},
    {.dir = "/FullBackup", .handler = wiki_handle_fullbackup, .method = HTTP_GET,
     .admin = true, .refusals = &fullbackup_refusals},
    {.dir = "/Admin", .handler = wiki_handle_admin, .admin = true, .refusals = &admin_refusals},
    // The invited user has no login yet: the invitation's code stands in.
    {.dir = "/Invitation", .handler = wiki_handle_invitation, .access = Access::Open,
     .namedir = "/Invitation/", .name = Any},
    {.kind = UrlKind::FileDir, .dir = "/Files"},
    {.kind = UrlKind::ImageDir, .dir = "/Images"},
    // Feed readers carry no login: the feed checks its token, then reads
    // its name (a refused one is logged with the path as sent).
    {.kind = UrlKind::FileHandler, .dir = "/Files", .file = "changes.rss",
     .handler = wiki_handle_rss, .method = HTTP_GET, .access = Access::Open},
    // The pages' script, which the login page's visitors may fetch as well.
    {.kind = UrlKind::FileHandler, .dir = SCRIPT_DIR, .file = SCRIPT_FILE,
     .handler = wiki_handle_script, .method = HTTP_GET, .access = Access::Open},
};
// clang-format on
constexpr size_t URL_ROWS = std::size(url_table);

// The server calls a handler with its record only: one entry point per row.
template <size_t I> void serve(httpd *srv) {
    wiki_dispatch(srv, url_table[I]);
}
template <size_t... I>
constexpr std::array<HttpHandler, URL_ROWS> entries(std::index_sequence<I...>) {
    return {serve<I>...};
}
constexpr std::array<HttpHandler, URL_ROWS> url_entries =
    entries(std::make_index_sequence<URL_ROWS>{});

void register_urls() {
    for (size_t i = 0; i < URL_ROWS; i++) {
        const Route &e = url_table[i];
        switch (e.kind) {
        case UrlKind::DirHandler:
            svr_register_dirhandler(server, e.dir, nullptr, url_entries[i]);
            break;
        case UrlKind::FileHandler:
            svr_register_filehandler(server, e.dir, e.file, 0, nullptr, url_entries[i]);
            break;
        case UrlKind::FileDir:
            svr_register_dir(server, e.dir, nullptr, wiki->filedir);
            break;
        case UrlKind::ImageDir:
            svr_register_dir(server, e.dir, nullptr, wiki->imagedir);
            break;
        }
        if (e.bodyLimit) svr_set_body_limit(server, e.dir, e.bodyLimit(), e.tooLarge);
    }
}

// The wiki writes its dates (page lists, history) in the words of the
// locale it runs under; under any other than a German one they read
// "Saturday", which nothing else on the page would explain.
void check_locale() {
    struct tm day = {};
    day.tm_year = 127; // Saturday, 2 January 2027
    day.tm_mon = 0;
    day.tm_mday = 2;
    day.tm_wday = 6;
    std::string words = tw_strftime("%A %B", &day);
    if (words == "Samstag Januar") return;
    std::string msg = "The locale gives dates as \"" + words +
                      "\", not in German: start the wiki under de_DE.UTF-8 or de_DE.ISO-8859-1 "
                      "(LANG or LC_ALL)";
    svr_write_errorlog(server, "warn", msg.c_str());
}

// Optional: the address clients use when a proxy stands in front. Only
// scheme, host and port: the wiki's own links are paths from the root.
void read_baseurl(Config *cfg) {
    const char *v = cfg_get_str(cfg, "General", "baseurl", nullptr);
    if (!v || !*v) return;
    std::string url = v;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    size_t scheme = url.rfind("https://", 0) == 0 ? 8 : url.rfind("http://", 0) == 0 ? 7 : 0;
    bool ok = scheme > 0 && url.size() > scheme && url.find('/', scheme) == std::string::npos;
    // Nothing that would need escaping in a link, a feed or a header.
    for (unsigned char c : url)
        if (c <= ' ' || c >= 0x7F || std::strchr("\"'<>\\^`{|}?#", c)) ok = false;
    if (!ok) {
        fprintf(stderr,
                "Error: In [General] baseurl must be http:// or https:// with a host and "
                "no path: %s!\n",
                v);
        fputs("Info:  Exiting.\n", stderr);
        exit(1);
    }
    fprintf(stderr, "Info:  In [General] baseurl is %s!\n", url.c_str());
    wiki->baseurl = url;
}

// Optional: a positive whole number (a bound of the event loop); a value
// that is none ends the start with a clear error.
long read_bound(Config *cfg, const char *key, long dflt, long most) {
    const char *v = cfg_get_str(cfg, "General", key, nullptr);
    if (!v || !*v) return dflt;
    char *end = nullptr;
    errno = 0;
    long n = strtol(v, &end, 10);
    if (errno != 0 || *end || n < 1 || n > most) {
        fprintf(stderr, "Error: In [General] %s must be a whole number from 1 to %ld: %s!\n", key,
                most, v);
        fputs("Info:  Exiting.\n", stderr);
        exit(1);
    }
    fprintf(stderr, "Info:  In [General] %s is %ld!\n", key, n);
    return n;
}

// Sign-in through a proxy in front: the peers trusted to send its header,
// as IPv6 addresses (IPv4 ones mapped), whether a user it names for the
// first time gets a home page, and when an ignored header was last logged.
struct ProxySignIn {
    std::vector<in6_addr> trusted;
    bool createUsers = false;
    long long ignoredLoggedAt = -1;
    long ignoredSince = 0; // ignored headers not logged since then
};
ProxySignIn proxy;

// At most one line a minute about headers from untrusted peers: whoever
// sends them must not fill the log.
constexpr long long PROXY_IGNORED_LOG_MS = 60 * 1000;

bool parse_address(std::string_view text, in6_addr &out) {
    std::string s(text);
    in_addr v4;
    if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
        out = in6_addr{};
        out.s6_addr[10] = out.s6_addr[11] = 0xFF;
        memcpy(&out.s6_addr[12], &v4, 4);
        return true;
    }
    return inet_pton(AF_INET6, s.c_str(), &out) == 1;
}

bool proxy_trusted(std::string_view peer) {
    in6_addr a;
    if (peer.empty() || !parse_address(peer, a)) return false;
    for (const in6_addr &t : proxy.trusted)
        if (memcmp(&t, &a, sizeof a) == 0) return true;
    return false;
}

[[noreturn]] void config_error(const char *key, const char *rule, const char *value) {
    fprintf(stderr, "Error: In [General] %s %s: %s!\n", key, rule, value);
    fputs("Info:  Exiting.\n", stderr);
    exit(1);
}

// Optional: the proxy sign-in keys. Without proxyuserheader no header is
// read, whatever the others say.
void read_proxy_signin(Config *cfg) {
    const char *header = cfg_get_str(cfg, "General", "proxyuserheader", nullptr);
    if (!header || !*header) return;
    // A field name of HTTP, and none the wiki reads itself.
    bool ok = true;
    for (const char *p = header; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80 || (!tw_isalnum(c) && c != '-' && c != '_')) ok = false;
    }
    for (const char *own : {"Cookie", "Authorization", "Content-Length", "Content-Type", "Host",
                            "Referer", "User-Agent", "If-Modified-Since"})
        if (strcasecmp(header, own) == 0) ok = false;
    if (!ok)
        config_error("proxyuserheader",
                     "must be the name of a header the wiki does not read itself", header);
    const char *list = cfg_get_str(cfg, "General", "proxytrusted", nullptr);
    std::string peers = list && *list ? list : "127.0.0.1 ::1";
    for (size_t pos = 0; pos < peers.size();) {
        size_t end = peers.find_first_of(" \t,", pos);
        if (end == std::string::npos) end = peers.size();
        if (end > pos) {
            in6_addr a;
            if (!parse_address(std::string_view(peers).substr(pos, end - pos), a))
                config_error("proxytrusted", "must list IPv4 or IPv6 addresses", peers.c_str());
            proxy.trusted.push_back(a);
        }
        pos = end + 1;
    }
    const char *create = cfg_get_str(cfg, "General", "proxycreateusers", nullptr);
    if (create && *create && strcmp(create, "yes") != 0 && strcmp(create, "no") != 0)
        config_error("proxycreateusers", "must be yes or no", create);
    proxy.createUsers = create && strcmp(create, "yes") == 0;
    const char *logoff = cfg_get_str(cfg, "General", "proxylogoff", nullptr);
    if (logoff && *logoff) {
        // It goes into a Location line: an address of its own, nothing that
        // could end the line or start another.
        bool good = strncmp(logoff, "https://", 8) == 0 || strncmp(logoff, "http://", 7) == 0 ||
                    (logoff[0] == '/' && logoff[1] != '/');
        for (const char *p = logoff; *p; p++)
            if (static_cast<unsigned char>(*p) <= ' ' || *p == 0x7F) good = false;
        if (!good)
            config_error("proxylogoff", "must be an http:// or https:// address or a path", logoff);
    }
    server->proxyUserHeader = header;
    fprintf(stderr, "Info:  In [General] proxyuserheader is %s, trusted from %s!\n", header,
            peers.c_str());
}

// The proxy sign-in of the request, as the login reads it: taken from a
// trusted peer, ignored (and logged, once in a while) from any other. A
// user named for the first time gets a home page when the wiki says so.
void take_proxy_signin(httpd *srv, Answer &a) {
    const httpReq &req = srv->request;
    if (req.proxyUserCount == 0) return;
    if (!proxy_trusted(srv->client_ip)) {
        long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        if (proxy.ignoredLoggedAt >= 0 && now - proxy.ignoredLoggedAt < PROXY_IGNORED_LOG_MS) {
            proxy.ignoredSince++;
            return;
        }
        std::string msg =
            "Proxy sign-in header " + srv->proxyUserHeader + " from an untrusted peer ignored";
        if (proxy.ignoredSince > 0)
            msg += " (and " + std::to_string(proxy.ignoredSince) + " more since the last report)";
        proxy.ignoredLoggedAt = now;
        proxy.ignoredSince = 0;
        svr_write_errorlog(srv, "error", msg.c_str());
        return;
    }
    a.proxy_values = req.proxyUserCount;
    a.proxy_user = req.proxyUser;
    // A value that is no UTF-8 names nobody: kept as sent, it fails the
    // name check.
    if (!request_to_iso(a.proxy_user)) a.proxy_user = "?";
    std::string name = a.proxy_user;
    if (proxy.createUsers && a.proxy_values == 1 && user_valid_name(name) &&
        !pagelist_find_page(name.c_str())) {
        if (create_homepage(name.c_str())) {
            std::string msg = "User " + name + " created for the proxy's sign-in";
            svr_write_errorlog(srv, "notice", msg.c_str());
        } else {
            svr_write_errorlog(srv, "error", "Home page for the proxy's sign-in not created");
        }
    }
}

// The event loop's question before it reads a body: does the request carry
// a valid login? The login cookies (the wiki takes no Basic credentials),
// the last of each name as the request's variables keep them, one lookup
// and one HMAC, no password hash; or a trusted proxy's sign-in of an
// existing user.
bool login_probe(std::string_view cookies, std::string_view, std::string_view proxyUser,
                 std::string_view peer) {
    if (!proxyUser.empty() && proxy_trusted(peer)) {
        std::string name(proxyUser);
        if (!request_to_iso(name) || !user_valid_name(name)) return false;
        const Page *page = pagelist_find_page(name.c_str());
        return page && page->pagetype == PT_USER && !user_is_disabled(page);
    }
    std::string_view user, token;
    while (!cookies.empty()) {
        size_t semi = cookies.find(';');
        std::string_view piece = cookies.substr(0, semi);
        cookies = semi == std::string_view::npos ? std::string_view() : cookies.substr(semi + 1);
        size_t eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = piece.substr(0, eq);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.remove_prefix(1);
        if (name == "tarnwell-user") user = piece.substr(eq + 1);
        if (name == "tarnwell-auth") token = piece.substr(eq + 1);
    }
    if (user.empty() || token.empty()) return false;
    std::string name(user);
    const Page *page = pagelist_find_page(name.c_str());
    if (!page || !page->password || user_is_disabled(page)) return false;
    std::string want =
        user_auth_token(page->name.c_str(), page->password->c_str(), page->generation);
    if (want.size() != token.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < want.size(); i++)
        diff |= static_cast<unsigned char>(want[i] ^ token[i]);
    return diff == 0;
}

// The error log of the store and the history: the server's, with the
// client address of the request under way.
bool server_log(const char *level, const char *message) {
    if (!server || !server->errorLog) return false;
    svr_write_errorlog(server, level, message);
    return true;
}

// After a log rotation: a log that cannot be reopened keeps its old stream.
void reopen_logs() {
    fflush(stderr);
    if (FILE *fp = fopen(wiki->errorlog, "a+")) {
        errorfd.reset(fp);
        svr_set_errorlog(server, fp);
        if (!svr_foreground()) dup2(fileno(fp), 2);
    }
    if (FILE *fp = fopen(wiki->accesslog, "a+")) {
        accessfd.reset(fp);
        svr_set_accesslog(server, fp);
    }
    audit_reopen();
}

// Optional, so that older configurations keep working: without the key the
// audit log lies beside the error log.
void open_auditlog(Config *cfg) {
    const char *v = cfg_get_str(cfg, "Files", "auditlog", nullptr);
    std::string path;
    if (v && *v) {
        path = v;
        fprintf(stderr, "Info:  In [Files] auditlog is %s!\n", v);
    } else {
        std::string_view err = wiki->errorlog;
        size_t slash = err.rfind('/');
        path = slash == std::string_view::npos
                   ? std::string("audit.log")
                   : std::string(err.substr(0, slash + 1)) + "audit.log";
    }
    if (!audit_open(path)) fprintf(stderr, "Error: Can not write Auditlog at %s!\n", path.c_str());
}

} // namespace

void wiki_init(const char *wikiname) {
    the_wiki.reset(new (std::nothrow) Wiki);
    wiki = the_wiki.get();
    if (!wiki) {
        fputs("Error: Can not allocate struct Wiki to read in config file!\n", stderr);
        exit(1);
    }
    wiki->starttime = time(nullptr);
    wiki->wikiname = wikiname;

    the_config.reset(cfg_read_mycfg("tarnwell", wikiname));
    wiki->cfg = the_config.get();
    if (!wiki->cfg) {
        fprintf(stderr, "Error: Can not read config file for wiki of name %s!\n", wikiname);
        exit(1);
    }
    wiki->calls = 0;

    Config *cfg = wiki->cfg;
    wiki->description = cfg_check_str(cfg, "General", "description", 1);
    wiki->hostname = cfg_check_str(cfg, "General", "hostname", 1);
    wiki->port = cfg_check_int(cfg, "General", "port", 8080, 1);
    wiki->filedir = cfg_check_str(cfg, "Files", "filedir", 1);
    wiki->imagedir = cfg_check_str(cfg, "Files", "imagedir", 1);
    wiki->pagedir = cfg_check_str(cfg, "Files", "pagedir", 1);
    wiki->accesslog = cfg_check_str(cfg, "Files", "accesslog", 1);
    wiki->errorlog = cfg_check_str(cfg, "Files", "errorlog", 1);
    misc_set_imagedir(wiki->imagedir);
    read_baseurl(cfg);
    ui_set_language(cfg_get_str(cfg, "General", "language", nullptr));
    const char *format = cfg_get_str(cfg, "Files", "accesslogformat", nullptr);
    bool combined = format && strcmp(format, "combined") == 0;
    if (format && *format && !combined && strcmp(format, "tarnwell") != 0) {
        fprintf(stderr, "Error: In [Files] accesslogformat must be tarnwell or combined: %s!\n",
                format);
        fputs("Info:  Exiting.\n", stderr);
        exit(1);
    }
    if (format && *format) fprintf(stderr, "Info:  In [Files] accesslogformat is %s!\n", format);

    struct utsname u;
    if (uname(&u) == 0) {
        wiki->sysname = u.sysname;
        wiki->release = u.release;
        wiki->machine = u.machine;
    }

    // Every address of both families, unless the configuration names one.
    const char *address = cfg_get_str(cfg, "General", "address", nullptr);
    server = svr_new(address && *address ? address : nullptr, wiki->port);
    if (!server) {
        perror("Can't create server");
        exit(1);
    }
    svr_set_filebase(server, wiki->pagedir);
    // Behind TLS the login cookies must never travel in the clear.
    server->secureCookies = wiki->baseurl.rfind("https://", 0) == 0;
    server->combinedLog = combined;
    // The bounds of what clients may make the server hold.
    server->requestMemory =
        static_cast<size_t>(read_bound(cfg, "requestmemory", HTTP_REQUEST_MEMORY >> 20, 1L << 20))
        << 20;
    server->connectionsPerAddress = static_cast<size_t>(
        read_bound(cfg, "connectionsperaddress", HTTP_CONNECTIONS_PER_ADDRESS, 1L << 20));
    server->loginProbe = login_probe;
    // Every answer: the pages run only the wiki's own script and style
    // sheets, the script talks to the wiki alone (its drafts), no other
    // site may frame them, and no address of the wiki (a feed token among
    // them) travels to another site in a Referer.
    server->everyAnswerHeaders = std::string("Content-Security-Policy: ") + CONTENT_POLICY +
                                 "\nReferrer-Policy: same-origin\n";
    read_proxy_signin(cfg);

    svr_set_errorlog(server, stderr);
    svr_set_accesslog(server, stdout);
    errorfd.reset(fopen(wiki->errorlog, "a+"));
    if (errorfd)
        svr_set_errorlog(server, errorfd.get());
    else
        fprintf(stderr, "Error: Can not write Errorlog at %s!\n", wiki->errorlog);
    log_set(server_log);
    accessfd.reset(fopen(wiki->accesslog, "a+"));
    if (accessfd)
        svr_set_accesslog(server, accessfd.get());
    else
        fprintf(stderr, "Error: Can not write Accesslog at %s!\n", wiki->accesslog);
    open_auditlog(cfg);
    check_locale();

    register_urls();
    out = &htm;
    wiki_set_page_hooks();

    signal(SIGPIPE, SIG_IGN);
    install(SIGTERM, on_stop);
    install(SIGINT, on_stop);
    install(SIGHUP, on_hup);
}

void wiki_load_pages(const char *pagedir) {
    // Before a page is read: what a crash cut short is finished while its
    // temporaries are still there, and only then are the rest removed.
    journal_recover(pagedir);
    attach_remove_leftovers(pagedir);
    pagelist_init(pagedir);
    drafts_clean(time(nullptr));
    user_init_secret();
    if (!pagelist_find_page("WikiAdmin")) create_wikiadmin();
}

void wiki_loop() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&held, sig);
    bool stopping = false;
    for (;;) {
        // The signals wait from the flag checks until the wait itself takes
        // them (the loop's wait swaps the mask atomically), so one that lands
        // in between ends the wait at once instead of after 15 seconds.
        sigset_t normal;
        sigprocmask(SIG_BLOCK, &held, &normal);
        // A stop takes no new client; those already connected are answered.
        if (stopRequested && !stopping) {
            stopping = true;
            svr_stop(server);
        }
        if (stopping && !svr_busy(server)) {
            sigprocmask(SIG_SETMASK, &normal, nullptr);
            break;
        }
        if (reopenRequested) {
            reopenRequested = 0;
            reopen_logs();
        }
        int wait_ms = http_limit_ms(15000);
        struct timeval limit = {wait_ms / 1000, wait_ms % 1000 * 1000};
        int r = svr_get_connection(server, &limit, &normal);
        int err = errno;
        sigprocmask(SIG_SETMASK, &normal, nullptr);
        if (r == 0) continue;
        if (r < 0) {
            // A signal cut the wait short: not an error.
            if (err != EINTR) fputs("Error in mainloop... \n", stdout);
            continue;
        }
        // A too large body and a stalled client were answered (or dropped)
        // by the reader itself; only a refused method is the loop's to report.
        int read = svr_read_request(server);
        if (read == REQUEST_BAD_METHOD)
            fputs("Error in mainloop at read_request... \n", stdout);
        else if (read == 0)
            svr_process_request(server);
        svr_end_request(server);
    }
    svr_close_connections(server);
}

void wiki_exit() {
    if (!wiki) return;
    fflush(stdout);
    fflush(stderr);
    if (server) {
        svr_set_errorlog(server, nullptr);
        svr_set_accesslog(server, nullptr);
    }
    errorfd.reset();
    accessfd.reset();
    audit_close();
    svr_del(server);
    server = nullptr;
    misc_set_imagedir(nullptr);
    wiki = nullptr;
    the_wiki.reset();
    the_config.reset();
}

Answer &wiki_answer(httpd *srv) {
    the_answer = Answer();
    svr_answer(srv, the_answer);
    take_proxy_signin(srv, the_answer);
    return the_answer;
}

Answer &wiki_current_answer() {
    if (server && the_answer.ctx == server && the_answer.serial == server->response.serial)
        return the_answer;
    // Not the request's own: a record of its own, so the answer a handler
    // holds is never remade under it.
    static Answer other;
    other = Answer();
    if (server) svr_answer(server, other);
    return other;
}
