// Users are home pages with a password hash. A login is carried by two
// cookies: the user name and an HMAC over the name and the stored hash,
// keyed with the wiki's own secret, so the cookie never reveals the hash
// and a password change ends every other login of that user.
#include "users/user.h"

#include <crypt.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/tarnwell.h"
#include "base/misc.h"
#include "config/cfg.h"
#include "http/svr.h"
#include "http/var.h"
#include "store/page_list.h"

Hash *usertab = nullptr;

namespace {

constexpr size_t SECRET_LEN = 32;
constexpr const char *SECRET_FILE = ".tarnwell-secret";

std::array<unsigned char, SECRET_LEN> secret;
bool secret_ready = false;
// Whether the last login check of this request turned down typed fields.
bool login_refused = false;

const char *var(const char *name) {
    return server ? var_get_val(server->variables, name) : nullptr;
}

Config *config() {
    return wiki ? wiki_get_config() : nullptr;
}

void log_error(const char *msg) {
    if (server && server->errorLog)
        svr_write_errorlog(server, "error", msg);
    else
        fprintf(stderr, "Error: %s\n", msg);
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string to_hex(const unsigned char *data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(len * 2);
    for (size_t i = 0; i < len; i++) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

bool read_secret(const std::string &path) {
    FILE *fp = fopen(path.c_str(), "r");
    if (!fp) return false;
    std::string hex(SECRET_LEN * 2, '\0');
    size_t n = fread(hex.data(), 1, hex.size(), fp);
    fclose(fp);
    if (n < hex.size()) return false;
    for (size_t i = 0; i < SECRET_LEN; i++) {
        int hi = hexval(hex[2 * i]), lo = hexval(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        secret[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

bool write_secret(const std::string &path) {
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data()); // mode 0600
    if (fd < 0) return false;
    std::string text = to_hex(secret.data(), SECRET_LEN) + "\n";
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ok && fchmod(fd, 0600) == 0 && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

std::string hash_password(const char *password) {
    const char *salt = crypt_gensalt(nullptr, 0, nullptr, 0);
    if (!salt) return {};
    const char *h = crypt(password, salt);
    if (!h || *h == '*') return {};
    return h;
}

// Form check: the clear password against the stored hash.
bool user_check_raw_password(const Page *page, const char *password) {
    if (!page || !page->password || !password) return false;
    const char *h = crypt(password, page->password->c_str());
    return h && *h != '*' && *page->password == h;
}

// Cookie check: the token against the one made from the stored hash.
bool user_check_password(const Page *page, const char *token) {
    if (!page || !page->password || !token) return false;
    std::string want = user_auth_token(page->name.c_str(), page->password->c_str());
    return strlen(token) == want.size() && CRYPTO_memcmp(token, want.data(), want.size()) == 0;
}

bool refuse_login() {
    login_refused = true;
    return false;
}

} // namespace

void user_init() {
    if (!usertab) usertab = hash_new();
}

void user_exit() {}

void user_init_secret() {
    secret_ready = true;
    if (!pagepath.empty()) {
        std::string path = pagepath + "/" + SECRET_FILE;
        if (read_secret(path)) return;
        if (RAND_bytes(secret.data(), SECRET_LEN) != 1) abort();
        if (!write_secret(path)) {
            std::string msg = "Can not write " + path + ", logins end with this run";
            log_error(msg.c_str());
        }
        return;
    }
    if (RAND_bytes(secret.data(), SECRET_LEN) != 1) abort();
}

std::string user_auth_token(const char *username, const char *hash) {
    if (!secret_ready) user_init_secret();
    std::string data = std::string(username ? username : "") + "\n" + (hash ? hash : "");
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), secret.data(), SECRET_LEN,
         reinterpret_cast<const unsigned char *>(data.data()), data.size(), mac, &len);
    return to_hex(mac, len);
}

void user_to_wikiword(std::string &name) {
    std::string out;
    bool start = true;
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (tw_isspace(c)) {
            start = true;
            continue;
        }
        out += start ? static_cast<char>(tw_toupper(c)) : ch;
        start = false;
    }
    name = std::move(out);
}

bool user_is_authenticated() {
    login_refused = false;
    if (!server) return false;
    const char *cookie_user = var("tarnwell-user");
    if (cookie_user) {
        const Page *page = pagelist_find_page(cookie_user);
        if (page && user_check_password(page, var("tarnwell-auth"))) return true;
    }
    const char *typed = var("username");
    if (!typed) return false;
    std::string name = typed;
    user_to_wikiword(name);
    const Page *page = pagelist_find_page(name.c_str());
    if (!page || !user_check_raw_password(page, var("password"))) return refuse_login();
    user_set_login_cookies(page);
    var_set(server->variables, "tarnwell-user", name.c_str());
    return true;
}

bool user_login_failed() {
    return login_refused;
}

const char *user_get_logname() {
    return var("tarnwell-user");
}

bool user_is_admin_name(const char *name) {
    Config *cfg = config();
    if (!name || !cfg) return false;
    const char *key = nullptr;
    for (const char *v = cfg_first_entry(cfg, "Administration", &key); v;
         v = cfg_next_entry(cfg, &key)) {
        if (strcmp(v, name) == 0) return true;
    }
    return false;
}

bool user_is_admin() {
    return user_is_admin_name(user_get_logname());
}

void user_logoff(httpd *srv) {
    svr_expire_cookie(srv, "tarnwell-user");
    svr_expire_cookie(srv, "tarnwell-auth");
}

void user_set_password(Page *page, const char *password) {
    if (!page || !password) return;
    std::string h = hash_password(password);
    if (h.empty()) {
        log_error("Password hashing failed");
        return;
    }
    page->password = std::move(h);
}

void user_set_login_cookies(const Page *page) {
    if (!page || !page->password || !server) return;
    svr_set_cookie(server, "tarnwell-user", page->name.c_str());
    std::string token = user_auth_token(page->name.c_str(), page->password->c_str());
    svr_set_cookie(server, "tarnwell-auth", token.c_str());
}

void user_set_own_password(Page *page, const char *password) {
    user_set_password(page, password);
    user_set_login_cookies(page);
}

bool user_reset_password(std::string &username) {
    if (!user_is_admin()) return false;
    user_to_wikiword(username);
    Page *page = pagelist_find_page(username.c_str());
    if (!page) return false;
    const char *ip = user_get_initialpassword();
    if (!ip) return false;
    std::optional<std::string> old = page->password;
    user_set_password(page, ip);
    if (!page_save_meta(page)) {
        // Keep memory and disk telling the same story.
        page->password = std::move(old);
        return false;
    }
    return true;
}

const char *user_get_initialpassword() {
    Config *cfg = config();
    if (!cfg) return nullptr;
    const char *pw = cfg_get_str(cfg, "General", "initialpassword", nullptr);
    return (pw && *pw) ? pw : nullptr;
}

std::string user_feed_token(const Page *page) {
    if (!page || !page->password) return {};
    // Made from the wiki's secret, so the meta file holds nothing that
    // opens the feed by itself; 128 bits are plenty for a URL.
    std::string mac = user_auth_token(("feed\n" + page->name).c_str(),
                                      page->feedkey ? page->feedkey->c_str() : "");
    return mac.substr(0, 32);
}

const Page *user_find_feed_token(const char *token) {
    if (!token || strlen(token) != 32) return nullptr;
    for (const Page *page : pagelist()) {
        if (!page->password) continue;
        std::string want = user_feed_token(page);
        if (want.size() == 32 && CRYPTO_memcmp(token, want.data(), 32) == 0) return page;
    }
    return nullptr;
}

bool user_renew_feed_token(Page *page) {
    if (!page || !page->password) return false;
    unsigned char key[16];
    if (RAND_bytes(key, sizeof key) != 1) return false;
    std::optional<std::string> old = page->feedkey;
    page->feedkey = to_hex(key, sizeof key);
    if (page_save_meta(page)) return true;
    page->feedkey = std::move(old);
    return false;
}

bool user_dblclick_edit() {
    Config *cfg = config();
    const char *wiki_wide = cfg ? cfg_get_str(cfg, "General", "dblclickedit", nullptr) : nullptr;
    if (wiki_wide && strcmp(wiki_wide, "no") == 0) return false;
    const Page *me = pagelist_find_page(user_get_logname() ? user_get_logname() : "");
    return !(me && me->nodblclick);
}

bool user_remove_userid(const char *userid) {
    if (!usertab || !userid) return false;
    return hash_remove(usertab, userid);
}
