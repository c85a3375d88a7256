// Users are home pages with a password hash. A login is carried by two
// cookies: the user name and an HMAC over the name, the stored hash and the
// user's login generation, keyed with the wiki's own secret, so the cookie
// never reveals the hash, and a password change or a logoff (which raise
// the generation) ends every login of that user.
#include "users/user.h"

#include <crypt.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/fd.h"
#include "base/log.h"
#include "base/misc.h"
#include "base/var.h"
#include "config/cfg.h"
#include "config/settings.h"
#include "store/page_list.h"
#include "store/page_meta.h"
#include "users/audit.h"
#include "users/html.h"
#include "users/totp.h"

Hash *usertab = nullptr;

namespace {

constexpr size_t SECRET_LEN = 32;
// A login's return address is a request path, which is no longer.
constexpr size_t MAX_TARGET_LEN = 1023;
constexpr const char *LOGIN_START = "/Wiki/StartPage";
constexpr const char *SECRET_FILE = ".tarnwell-secret";

std::array<unsigned char, SECRET_LEN> secret;
bool secret_ready = false;
// Whether the last login check of this request turned down typed fields.
bool login_refused = false;
// Whether the last login check of this request accepted typed fields.
bool login_by_form = false;

Config *config() {
    return wiki ? wiki_get_config() : nullptr;
}

void log_error(const char *msg) {
    if (!log_write("error", msg)) fprintf(stderr, "Error: %s\n", msg);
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
    UniqueFile fp(fopen(path.c_str(), "r"));
    if (!fp) return false;
    std::string hex(SECRET_LEN * 2, '\0');
    size_t n = fread(hex.data(), 1, hex.size(), fp.get());
    fp.reset();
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
    UniqueFd fd(mkstemp(tmp.data())); // mode 0600
    if (!fd) return false;
    std::string text = to_hex(secret.data(), SECRET_LEN) + "\n";
    bool ok = write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ok && fchmod(fd.get(), 0600) == 0 && fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

// Guessing is slowed per user name and per client address: a few failures
// are free, then every further attempt is refused at once (429, the server
// never waits) for a delay that doubles with each failure. The name's delay
// stays short, so nobody can lock its rightful user out for long; the
// address may share a proxy with many users, so it gets more failures free.
constexpr int NAME_FREE_FAILURES = 5;
constexpr int ADDR_FREE_FAILURES = 20;
constexpr long long FIRST_DELAY_MS = 2000;
constexpr long long NAME_MAX_DELAY_MS = 60 * 1000;
constexpr long long ADDR_MAX_DELAY_MS = 300 * 1000;
constexpr long long FAILURE_MEMORY_MS = 900 * 1000; // a quiet quarter of an hour forgets them
constexpr size_t MAX_TRACKED = 4096;                // names and addresses each

struct Failures {
    int count = 0;
    long long last = 0;  // milliseconds of the monotonic clock
    long long until = 0; // refused before this
};

using FailureMap = std::unordered_map<std::string, Failures>;
FailureMap name_failures, addr_failures;

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Failures *recent(FailureMap &map, const std::string &key, long long now) {
    auto it = map.find(key);
    if (it == map.end()) return nullptr;
    if (now - it->second.last > FAILURE_MEMORY_MS) {
        map.erase(it);
        return nullptr;
    }
    return &it->second;
}

bool refusing(const Failures &f, long long now) {
    return f.until > now;
}

long long wait_left(FailureMap &map, const std::string &key, long long now) {
    Failures *f = recent(map, key, now);
    return f && refusing(*f, now) ? f->until - now : 0;
}

// Room for a new key in a full table: first whatever a quiet quarter of an
// hour made stale, then the least troubled entries that refuse nothing now
// (fewest failures, then the longest quiet), back to below the cap. An entry
// that refuses right now is never dropped, or flooding the table with other
// names would free a name under attack: when nearly all refuse, the table
// grows, up to twice the cap; beyond that a new key is not counted (a
// name's failure still counts for its address). False when there is no room.
bool make_room(FailureMap &map, long long now) {
    if (map.size() < MAX_TRACKED) return true;
    std::erase_if(map, [now](const auto &e) { return now - e.second.last > FAILURE_MEMORY_MS; });
    if (map.size() < MAX_TRACKED) return true;
    std::vector<FailureMap::iterator> calm;
    for (auto it = map.begin(); it != map.end(); ++it)
        if (!refusing(it->second, now)) calm.push_back(it);
    size_t excess = map.size() - MAX_TRACKED + 1;
    size_t drop = std::min(excess, calm.size());
    std::partial_sort(calm.begin(), calm.begin() + static_cast<std::ptrdiff_t>(drop), calm.end(),
                      [](FailureMap::iterator a, FailureMap::iterator b) {
                          const Failures &x = a->second, &y = b->second;
                          return x.count != y.count ? x.count < y.count : x.last < y.last;
                      });
    for (size_t i = 0; i < drop; i++)
        map.erase(calm[i]);
    return map.size() < 2 * MAX_TRACKED;
}

void count_failure(FailureMap &map, const std::string &key, int free, long long max_delay,
                   long long now) {
    if (!map.count(key) && !make_room(map, now)) return;
    Failures &f = map[key];
    if (now - f.last > FAILURE_MEMORY_MS) f = Failures();
    f.count++;
    f.last = now;
    if (f.count >= free) {
        int k = std::min(f.count - free, 16);
        f.until = now + std::min(max_delay, FIRST_DELAY_MS << k);
    }
}

// A hash in the form crypt_gensalt makes by default, for names that have no
// password: checking against it costs what a real check costs, so the time
// of an answer does not tell which names exist.
const std::string &dummy_hash();

// The hash method of new passwords, named rather than left to the library's
// default: yescrypt at cost 5 ("$y$j9T$"), what libxcrypt picks today.
constexpr const char *HASH_METHOD = "$y$";
constexpr unsigned long HASH_COST = 5;

std::string hash_password(const char *password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    const char *salt =
        crypt_gensalt_rn(HASH_METHOD, HASH_COST, nullptr, 0, setting, sizeof setting);
    if (!salt) return {};
    const char *h = crypt(password, salt);
    if (!h || *h == '*') return {};
    return h;
}

const std::string &dummy_hash() {
    static const std::string h = hash_password("kein Passwort");
    return h;
}

// A traditional DES hash (13 characters, no "$" scheme) is cheap to guess
// and uses 8 characters of the password only.
bool is_weak_hash(const std::string &hash) {
    return hash.empty() || hash[0] != '$';
}

// "$y$" of "$y$j9T$salt$hash"; "" for a DES hash, which names no scheme.
std::string_view scheme_of(std::string_view hash) {
    if (hash.size() < 2 || hash[0] != '$') return {};
    size_t end = hash.find('$', 1);
    return end == std::string_view::npos ? std::string_view() : hash.substr(0, end + 1);
}

bool same_scheme(const std::string &hash, const std::string &reference) {
    return reference.empty() ||
           (!scheme_of(hash).empty() && scheme_of(hash) == scheme_of(reference));
}

// Form check: the clear password against the stored hash.
bool user_check_raw_password(const Page *page, const char *password) {
    if (!page || !page->password || !password) {
        if (password && !dummy_hash().empty()) crypt(password, dummy_hash().c_str());
        return false;
    }
    const char *h = crypt(password, page->password->c_str());
    bool ok = h && *h != '*' && *page->password == h;
    // A hash of another scheme than today's (a DES hash checks in a fraction
    // of its time) would tell its names from all others: it costs a check of
    // today's scheme as well.
    if (!same_scheme(*page->password, dummy_hash())) crypt(password, dummy_hash().c_str());
    return ok;
}

// Cookie check: the token against the one made from the stored hash and the
// user's login generation.
bool user_check_password(const Page *page, const char *token) {
    if (!page || !page->password || !token) return false;
    std::string want =
        user_auth_token(page->name.c_str(), page->password->c_str(), page->generation);
    return strlen(token) == want.size() && CRYPTO_memcmp(token, want.data(), want.size()) == 0;
}

// After a successful login by form: a weak hash is replaced by a strong one
// of the same password. Not a password change, so the generation stays.
void strengthen_hash(Page *page, const char *password) {
    if (!is_weak_hash(*page->password)) return;
    std::string h = hash_password(password);
    if (h.empty()) return;
    std::optional<std::string> old = page->password;
    page->password = std::move(h);
    if (!page_save_meta(page)) page->password = std::move(old);
}

constexpr size_t MIN_PASSWORD_LEN = 10;

constexpr std::string_view COMMON_PASSWORDS =
#include "users/common_passwords.inc"
    ;

bool is_common_password(const std::string &lower) {
    static const std::unordered_set<std::string_view> common = [] {
        std::unordered_set<std::string_view> set;
        std::string_view rest = COMMON_PASSWORDS;
        while (!rest.empty()) {
            size_t nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            if (!line.empty()) set.insert(line);
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        }
        return set;
    }();
    return common.count(lower) > 0;
}

// Upper-case, white space left out: "Hans Meier" and "hansmeier" are one.
std::string folded(std::string_view text) {
    std::string out;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (!tw_isspace(c)) out += static_cast<char>(tw_toupper(c));
    }
    return out;
}

constexpr const char *DISABLED_MESSAGE =
    "Ihr Zugang ist gesperrt. Bitte wenden Sie sich an einen Administrator.";

// A disabled account's login: the login page says why; its pages stay.
void refuse_disabled(Answer &a) {
    login_refused = true;
    if (a.values) var_set(*a.values, "loginmessage", DISABLED_MESSAGE);
}

constexpr time_t PROXY_LOGIN_RECORD_SECONDS = 3600;

// Keeps the time of the login in the properties; hourly only rewrites it
// once the last one recorded is an hour old.
void record_login(Page *page, bool hourly) {
    time_t now = time(nullptr);
    if (hourly && page->lastlogin && now >= page->lastlogin &&
        now - page->lastlogin < PROXY_LOGIN_RECORD_SECONDS)
        return;
    time_t old = page->lastlogin;
    page->lastlogin = now;
    if (!page_save_meta(page)) page->lastlogin = old;
}

// What an invitation's properties line keeps of its code: a hash bound to
// the name, so a code is good for its own account only. The code is random
// (128 bits), so a fast hash is as good as a slow one.
std::string invitation_hash(const std::string &name, std::string_view code) {
    std::string data = "invitation\n" + name + "\n" + std::string(code);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    return to_hex(md, len);
}

// The password of an account that is a login but has none chosen yet: no
// crypt hash begins so, so no password matches it.
constexpr const char *NO_PASSWORD = "!";

void set_logname(Answer &a, const char *name) {
    if (!a.values) return;
    const char *now = var_get_from(*a.values, "tarnwell-user", VAR_SET);
    if (!now || strcmp(now, name) != 0) var_set(*a.values, "tarnwell-user", name);
}

} // namespace

void user_init() {
    if (!usertab) usertab = hash_new();
    // Made now: made at the first unknown name, it would make that answer
    // the one slow one.
    dummy_hash();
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

std::string user_auth_token(const char *username, const char *hash, long generation) {
    if (!secret_ready) user_init_secret();
    std::string data = std::string(username ? username : "") + "\n" + (hash ? hash : "") + "\n" +
                       std::to_string(generation);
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

namespace {

// The second factor. A secret is kept in the properties file wrapped with
// the wiki's own secret (which only the server's user can read), so that a
// copy of the page directory without it gives no codes away; the nonce
// makes every enrolment's wrapping a different one.
constexpr size_t TOTP_NONCE_LEN = 16;
// How long the code form of a login stays valid after the password.
constexpr time_t TOTP_TOKEN_SECONDS = 300;
constexpr int RECOVERY_CODES = 10;
constexpr size_t RECOVERY_SALT_LEN = 16;

// The code form's token of the last password step, empty when none.
std::string totp_token;

std::vector<unsigned char> from_hex(std::string_view hex) {
    std::vector<unsigned char> out;
    if (hex.size() % 2) return {};
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexval(hex[i]), lo = hexval(hex[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return out;
}

std::string totp_pad(std::string_view nonce) {
    if (!secret_ready) user_init_secret();
    std::string data = "totp\n" + std::string(nonce);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), secret.data(), SECRET_LEN,
         reinterpret_cast<const unsigned char *>(data.data()), data.size(), mac, &len);
    return std::string(reinterpret_cast<char *>(mac), len);
}

std::string wrap_secret(const std::string &key) {
    unsigned char nonce[TOTP_NONCE_LEN];
    if (RAND_bytes(nonce, sizeof nonce) != 1) return {};
    std::string n = to_hex(nonce, sizeof nonce), pad = totp_pad(n), out = key;
    for (size_t i = 0; i < out.size() && i < pad.size(); i++)
        out[i] = static_cast<char>(out[i] ^ pad[i]);
    return n + ":" + to_hex(reinterpret_cast<const unsigned char *>(out.data()), out.size());
}

// The secret of a stored value, empty when it is no wrapped secret.
std::string unwrap_secret(const std::optional<std::string> &stored) {
    if (!stored) return {};
    size_t colon = stored->find(':');
    if (colon == std::string::npos) return {};
    std::string n = stored->substr(0, colon);
    std::vector<unsigned char> bytes = from_hex(std::string_view(*stored).substr(colon + 1));
    std::string pad = totp_pad(n);
    if (bytes.empty() || bytes.size() > pad.size()) return {};
    std::string key(bytes.begin(), bytes.end());
    for (size_t i = 0; i < key.size(); i++)
        key[i] = static_cast<char>(key[i] ^ pad[i]);
    return key;
}

std::string make_totp_token(const Page *page, time_t expiry) {
    std::string e = std::to_string(static_cast<long long>(expiry));
    return page->name + "." + e + "." +
           user_auth_token(("totp\n" + page->name + "\n" + e).c_str(),
                           page->password ? page->password->c_str() : "", page->generation);
}

// The user of a valid, unexpired token, else null: it carries the login
// generation and the hash, so a logoff or a new password ends it too.
Page *check_totp_token(const char *token) {
    std::string_view t(token);
    size_t dot1 = t.find('.'), dot2 = dot1 == t.npos ? t.npos : t.find('.', dot1 + 1);
    if (dot2 == t.npos) return nullptr;
    std::string name(t.substr(0, dot1)), e(t.substr(dot1 + 1, dot2 - dot1 - 1));
    if (e.empty() || e.size() > 18 || e.find_first_not_of("0123456789") != e.npos) return nullptr;
    if (std::stoll(e) < static_cast<long long>(time(nullptr))) return nullptr;
    Page *page = pagelist_find_page(name.c_str());
    if (!page || !page->password || !user_has_totp(page)) return nullptr;
    std::string want = make_totp_token(page, static_cast<time_t>(std::stoll(e)));
    if (want.size() != t.size() || CRYPTO_memcmp(want.data(), t.data(), t.size()) != 0)
        return nullptr;
    return page;
}

std::string recovery_hash(std::string_view salt, std::string_view code) {
    std::string data = std::string(salt) + "\n" + std::string(code);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    return to_hex(md, std::min(len, 16u));
}

// A recovery code as typed: blanks and dashes dropped, letters upper case.
std::string normal_recovery(const char *code) {
    std::string out;
    for (const char *c = code; c && *c; c++) {
        if (*c == ' ' || *c == '-') continue;
        out += (*c >= 'a' && *c <= 'z') ? static_cast<char>(*c - 'a' + 'A') : *c;
    }
    return out;
}

// Takes the recovery code out of the page's list when it is one of them;
// the caller stores the page.
bool use_recovery_code(Page *page, const char *code) {
    if (!page->recovery) return false;
    std::string typed = normal_recovery(code);
    if (typed.size() != 12) return false;
    std::vector<std::string> parts;
    for (size_t at = 0; at < page->recovery->size();) {
        size_t end = page->recovery->find(' ', at);
        if (end == std::string::npos) end = page->recovery->size();
        if (end > at) parts.push_back(page->recovery->substr(at, end - at));
        at = end + 1;
    }
    if (parts.size() < 2) return false;
    std::string h = recovery_hash(parts[0], typed);
    bool found = false;
    std::string rest = parts[0];
    for (size_t i = 1; i < parts.size(); i++) {
        bool same =
            parts[i].size() == h.size() && CRYPTO_memcmp(parts[i].data(), h.data(), h.size()) == 0;
        if (same && !found)
            found = true;
        else
            rest += " " + parts[i];
    }
    if (found) page->recovery = rest;
    return found;
}

// The wait before the name or the address may try again, in seconds; 0
// for none.
long totp_wait(const Answer &a, const std::string &name) {
    long long now = now_ms();
    long long wait =
        std::max(wait_left(name_failures, name, now), wait_left(addr_failures, a.client_ip, now));
    return static_cast<long>((wait + 999) / 1000);
}

// A refused code counts as a failed login of the name and the address.
void count_failed_code(Answer &a, const Page *page, const char *why) {
    long long now = now_ms();
    count_failure(name_failures, page->name, NAME_FREE_FAILURES, NAME_MAX_DELAY_MS, now);
    count_failure(addr_failures, a.client_ip, ADDR_FREE_FAILURES, ADDR_MAX_DELAY_MS, now);
    answer_log(a, "error", ("Confirmation code refused for user " + page->name).c_str());
    audit_write_as(a, page->name, "totp-failed", "", why);
}

// Checks a code (or, where allowed, a recovery code) for the page's
// confirmed secret, or for the pending one; empty when accepted, which
// makes its step the last used one (the caller stores the page). A code of
// a step already used is refused, so a code seen over a shoulder is spent.
std::string check_code(Answer &a, Page *page, const char *code, bool pending, bool recovery) {
    if (long wait = totp_wait(a, page->name); wait > 0) {
        audit_write_as(a, page->name, "totp-failed", "", "refused");
        return "Zu viele fehlgeschlagene Anmeldungen. Bitte versuchen Sie es in " +
               std::to_string(wait) + (wait == 1 ? " Sekunde" : " Sekunden") + " noch einmal.";
    }
    std::string typed;
    for (const char *c = code; c && *c; c++)
        if (*c != ' ') typed += *c;
    if (typed.empty()) {
        audit_write_as(a, page->name, "totp-failed", "", "empty");
        return "Bitte geben Sie den Best\xE4tigungscode an.";
    }
    // A secret that no longer unwraps (the wiki's secret was lost) leaves
    // the recovery codes, which do not depend on it.
    std::string key = unwrap_secret(pending ? page->totppending : page->totp);
    std::optional<uint64_t> step;
    if (!key.empty()) step = totp_match(key, typed, time(nullptr));
    if (step && static_cast<long long>(*step) <= page->totpstep) {
        count_failed_code(a, page, "reused");
        return "Dieser Best\xE4tigungscode wurde schon verwendet; bitte warten Sie auf den "
               "n\xE4"
               "chsten.";
    }
    if (step) {
        page->totpstep = static_cast<long>(*step);
        return {};
    }
    if (recovery && use_recovery_code(page, code)) {
        audit_write_as(a, page->name, "recovery-used", "");
        return {};
    }
    count_failed_code(a, page, "wrong");
    return "Der Best\xE4tigungscode ist falsch oder abgelaufen.";
}

// The code step of a login: the token names the user whose password was
// right; the code (or a recovery code) ends the login as a password alone
// would have.
bool totp_login(Answer &a, const char *token, const char *code) {
    Page *page = check_totp_token(token);
    if (!page) {
        login_refused = true;
        if (a.values)
            var_set(*a.values, "loginmessage",
                    "Die Anmeldung ist abgelaufen; bitte melden Sie sich noch einmal an.");
        audit_write_as(a, "", "totp-failed", "", "invalid token");
        return false;
    }
    if (user_is_disabled(page)) {
        refuse_disabled(a);
        audit_write_as(a, page->name, "login-disabled", "");
        return false;
    }
    Page before = *page;
    std::string why = check_code(a, page, code, false, true);
    if (!why.empty()) {
        if (why.starts_with("Zu viele")) {
            long wait = totp_wait(a, page->name);
            user_login_refused(a, wait);
        }
        if (a.values) var_set(*a.values, "loginmessage", why.c_str());
        totp_token = token;
        login_refused = true;
        return false;
    }
    if (!page_save_meta(page)) {
        // An unstored step would let the code be used again.
        page->totpstep = before.totpstep;
        page->recovery = before.recovery;
        if (a.values)
            var_set(*a.values, "loginmessage",
                    "Die Anmeldung konnte nicht gespeichert werden; bitte versuchen Sie es "
                    "noch einmal.");
        totp_token = token;
        log_error("Second factor step not stored");
        return false;
    }
    name_failures.erase(page->name);
    record_login(page, false);
    user_set_login_cookies(a, page);
    set_logname(a, page->name.c_str());
    login_by_form = true;
    audit_write(a, "login", "");
    return true;
}

} // namespace

bool user_has_totp(const Page *page) {
    return page && page->totp.has_value();
}

bool user_must_enrol_totp(const Answer &a) {
    if (user_by_proxy() || !user_is_admin(a)) return false;
    Config *cfg = config();
    const char *v = cfg ? cfg_get_str(cfg, "General", "admintotp", nullptr) : nullptr;
    if (!v || strcmp(v, "yes") != 0) return false;
    return !user_has_totp(pagelist_find_page(user_get_logname(a)));
}

const std::string &user_totp_token() {
    return totp_token;
}

std::string user_totp_begin(Answer &a, Page *page) {
    (void)a;
    unsigned char key[TOTP_SECRET_LEN];
    if (!page || RAND_bytes(key, sizeof key) != 1)
        return "Der zweite Faktor l\xE4sst sich nicht einrichten.";
    std::optional<std::string> old = page->totppending;
    page->totppending = wrap_secret(std::string(reinterpret_cast<char *>(key), sizeof key));
    if (page->totppending->empty() || !page_save_meta(page)) {
        page->totppending = std::move(old);
        return "Der zweite Faktor konnte nicht gespeichert werden.";
    }
    return {};
}

std::string user_totp_pending_secret(const Page *page) {
    std::string key = page ? unwrap_secret(page->totppending) : std::string();
    return key.empty() ? std::string() : totp_base32(key);
}

std::string user_totp_uri(const Page *page) {
    std::string b32 = user_totp_pending_secret(page);
    if (b32.empty()) return {};
    // The label and issuer are the wiki's name, as the app lists it.
    const char *wn = wiki_get_wikiname();
    std::string issuer = wn && *wn ? wn : "TarnWell";
    if (size_t slash = issuer.rfind('/'); slash != std::string::npos) issuer.erase(0, slash + 1);
    std::string enc;
    for (unsigned char c : issuer) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.') {
            enc += static_cast<char>(c);
        } else {
            static const char d[] = "0123456789ABCDEF";
            enc += '%';
            enc += d[c >> 4];
            enc += d[c & 15];
        }
    }
    return "otpauth://totp/" + enc + ":" + page->name + "?secret=" + b32 + "&issuer=" + enc;
}

std::string user_totp_confirm(Answer &a, Page *page, const char *code,
                              std::vector<std::string> &codes) {
    codes.clear();
    if (!page || !page->totppending)
        return "Es wartet keine Einrichtung des zweiten Faktors auf Best\xE4tigung.";
    Page before = *page;
    // A new secret starts its own count of used steps.
    page->totpstep = 0;
    std::string why = check_code(a, page, code, true, false);
    if (!why.empty()) {
        page->totpstep = before.totpstep;
        return why;
    }
    unsigned char salt[RECOVERY_SALT_LEN];
    if (RAND_bytes(salt, sizeof salt) != 1) {
        page->totpstep = before.totpstep;
        return "Der zweite Faktor l\xE4sst sich nicht einrichten.";
    }
    std::string s = to_hex(salt, sizeof salt), stored = s;
    for (int i = 0; i < RECOVERY_CODES; i++) {
        unsigned char raw[8];
        if (RAND_bytes(raw, sizeof raw) != 1) {
            page->totpstep = before.totpstep;
            return "Der zweite Faktor l\xE4sst sich nicht einrichten.";
        }
        std::string c = totp_base32(std::string_view(reinterpret_cast<char *>(raw), sizeof raw));
        c.resize(12);
        stored += " " + recovery_hash(s, c);
        codes.push_back(c.substr(0, 4) + "-" + c.substr(4, 4) + "-" + c.substr(8, 4));
    }
    page->totp = page->totppending;
    page->totppending.reset();
    page->recovery = stored;
    if (!page_save_meta(page)) {
        page->totp = before.totp;
        page->totppending = before.totppending;
        page->recovery = before.recovery;
        page->totpstep = before.totpstep;
        codes.clear();
        return "Der zweite Faktor konnte nicht gespeichert werden.";
    }
    audit_write(a, "totp-enabled", page->name);
    return {};
}

std::string user_totp_disable(Answer &a, Page *page, const char *code, const char *password) {
    if (!page || !page->totp) return "Der zweite Faktor ist nicht eingeschaltet.";
    Page before = *page;
    std::string why;
    if (password && *password) {
        if (long wait = totp_wait(a, page->name); wait > 0)
            why = "Zu viele fehlgeschlagene Anmeldungen. Bitte versuchen Sie es in " +
                  std::to_string(wait) + (wait == 1 ? " Sekunde" : " Sekunden") + " noch einmal.";
        else if (!user_check_raw_password(page, password)) {
            user_count_failed_login(a, page->name.c_str());
            why = "Das Passwort ist falsch.";
        }
    } else {
        why = check_code(a, page, code, false, false);
    }
    if (!why.empty()) return why;
    page->totp.reset();
    page->totppending.reset();
    page->recovery.reset();
    page->totpstep = 0;
    if (!page_save_meta(page)) {
        *page = std::move(before);
        return "Die \xC4nderung konnte nicht gespeichert werden; der zweite Faktor bleibt "
               "eingeschaltet.";
    }
    audit_write(a, "totp-disabled", page->name);
    return {};
}

namespace {

// Whether the last user_is_authenticated took its login from the proxy.
bool proxy_login = false;

// A proxy's sign-in that cannot be followed: 403 and the reason on the
// login page. Neither a cookie nor the form stands in for it, or a fault of
// the proxy would leave an earlier login of someone else in force.
bool refuse_proxy_login(Answer &a, const char *why, const char *logged) {
    answer_set_status(a, "403 Forbidden");
    if (a.values) var_set(*a.values, "loginmessage", why);
    std::string msg = "Proxy sign-in refused: ";
    msg += logged;
    // The value as sent (the log escapes it), no more of it than a name needs.
    if (!a.proxy_user.empty()) msg += " (" + a.proxy_user.substr(0, 64) + ")";
    answer_log(a, "error", msg.c_str());
    audit_write_as(a, a.proxy_user.substr(0, 64), "proxy-refused", "", logged);
    return false;
}

// A sign-in by a trusted proxy: its one value must name an existing user.
// The account is looked up afresh for every request, so it is whatever it
// is at that moment.
bool proxy_sign_in(Answer &a) {
    if (a.proxy_values > 1)
        return refuse_proxy_login(a,
                                  "Die Anmeldung \xFC"
                                  "ber den Proxy ist ung\xFCltig: Er hat mehr als einen "
                                  "Benutzernamen gesandt.",
                                  "more than one value");
    std::string name = a.proxy_user;
    if (name.empty())
        return refuse_proxy_login(a,
                                  "Die Anmeldung \xFC"
                                  "ber den Proxy ist ung\xFCltig: Er hat keinen Benutzernamen "
                                  "gesandt.",
                                  "empty value");
    if (!user_valid_name(name))
        return refuse_proxy_login(a,
                                  "Die Anmeldung \xFC"
                                  "ber den Proxy ist ung\xFCltig: Der Name ist kein "
                                  "Benutzername dieses Wikis.",
                                  "no valid user name");
    Page *page = pagelist_find_page(name.c_str());
    if (!page || page->pagetype != PT_USER)
        return refuse_proxy_login(a,
                                  "Die Anmeldung \xFC"
                                  "ber den Proxy ist ung\xFCltig: Einen Benutzer dieses Namens "
                                  "gibt es in diesem Wiki nicht.",
                                  "no such user");
    if (user_is_disabled(page)) return refuse_proxy_login(a, DISABLED_MESSAGE, "account disabled");
    // Every request of a proxy's sign-in is a login: recorded once an hour,
    // not written per request.
    record_login(page, true);
    proxy_login = true;
    set_logname(a, page->name.c_str());
    return true;
}

} // namespace

bool user_valid_name(std::string &name) {
    user_to_wikiword(name);
    return name.size() <= USER_NAME_MAX && is_wikiword(name.c_str());
}

bool user_by_proxy() {
    return proxy_login;
}

bool user_is_authenticated(Answer &a) {
    login_refused = false;
    login_by_form = false;
    proxy_login = false;
    totp_token.clear();
    if (!a.values) return false;
    if (a.proxy_values > 0) return proxy_sign_in(a);
    // The token only from its cookie: in a link of another site it would log
    // its visitor in as someone else.
    const char *cookie_user = answer_value_from(a, "tarnwell-user", VAR_COOKIE);
    if (cookie_user) {
        const Page *page = pagelist_find_page(cookie_user);
        if (page && user_check_password(page, answer_value_from(a, "tarnwell-auth", VAR_COOKIE))) {
            // A disabled account's cookies end at once, whatever they say.
            if (user_is_disabled(page)) {
                refuse_disabled(a);
                answer_expire_cookie(a, "tarnwell-user");
                answer_expire_cookie(a, "tarnwell-auth");
                return false;
            }
            set_logname(a, page->name.c_str());
            return true;
        }
    }
    // Name and password only from a POST body: from a query string they
    // would land in access logs, proxies and the browser's history.
    if (a.method != HTTP_POST) return false;
    if (const char *token = answer_value_from(a, "totptoken", VAR_BODY))
        return totp_login(a, token, answer_value_from(a, "totpcode", VAR_BODY));
    const char *typed = answer_value_from(a, "username", VAR_BODY);
    if (!typed) return false;
    std::string name = typed;
    user_to_wikiword(name);
    long long now = now_ms();
    long long wait =
        std::max(wait_left(name_failures, name, now), wait_left(addr_failures, a.client_ip, now));
    if (wait > 0) {
        user_login_refused(a, static_cast<time_t>((wait + 999) / 1000));
        audit_write_as(a, name, "login-refused", "");
        return false;
    }
    Page *page = pagelist_find_page(name.c_str());
    const char *password = answer_value_from(a, "password", VAR_BODY);
    if (!user_check_raw_password(page, password)) {
        user_count_failed_login(a, name.c_str());
        return false;
    }
    // Only a right password learns that the account is disabled.
    if (user_is_disabled(page)) {
        refuse_disabled(a);
        audit_write_as(a, name, "login-disabled", "");
        return false;
    }
    strengthen_hash(page, password);
    // With a second factor the password alone logs nobody in: the code
    // form follows, and the name's failures stay counted until a code is
    // accepted, so that a known password does not reset the code's limit.
    if (user_has_totp(page)) {
        totp_token = make_totp_token(page, time(nullptr) + TOTP_TOKEN_SECONDS);
        return false;
    }
    name_failures.erase(name);
    record_login(page, false);
    user_set_login_cookies(a, page);
    set_logname(a, name.c_str());
    login_by_form = true;
    audit_write(a, "login", "");
    return true;
}

bool user_login_failed() {
    return login_refused;
}

bool user_logged_in_by_form() {
    return login_by_form;
}

std::string user_login_target(std::string_view target) {
    // A path of this wiki only: "//host" and "/\host" are read by browsers
    // as another site, and control characters could split the header.
    bool ok = target.size() <= MAX_TARGET_LEN && !target.empty() && target[0] == '/' &&
              (target.size() < 2 || target[1] != '/');
    for (char ch : target) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c >= 0x7F || c == '\\') ok = false;
    }
    return ok ? std::string(target) : std::string(LOGIN_START);
}

void user_answer_login(Answer &a, std::string_view target) {
    // See Other, so a reload of what follows is a GET and never sends the
    // password again. Absolute where the public address is known (as
    // HTTP/1.0 wants it); the wiki's own host name may be no name the
    // client can reach, so else the path alone, which browsers resolve.
    std::string to = user_login_target(target);
    std::string location = wiki && !wiki->baseurl.empty() ? wiki->baseurl + to : to;
    answer_set_status(a, "303 See Other");
    answer_add_header(a, ("Location: " + location).c_str());
    answer_add_header(a, "Cache-Control: no-store");
    answer_puts(a, "<html><body><a href=\"" + html_attribute(to) + "\">Weiter</a></body></html>\n");
}

void user_count_failed_login(Answer &a, const char *name) {
    login_refused = true;
    long long now = now_ms();
    count_failure(name_failures, name ? name : "", NAME_FREE_FAILURES, NAME_MAX_DELAY_MS, now);
    count_failure(addr_failures, a.client_ip, ADDR_FREE_FAILURES, ADDR_MAX_DELAY_MS, now);
    std::string msg = std::string("Login failed for user ") + (name ? name : "");
    answer_log(a, "error", msg.c_str());
    audit_write_as(a, name ? name : "", "login-failed", "");
}

void user_login_refused(Answer &a, time_t wait) {
    answer_set_status(a, "429 Too Many Requests");
    answer_add_header(a, ("Retry-After: " + std::to_string(static_cast<long>(wait))).c_str());
    std::string msg = "Zu viele fehlgeschlagene Anmeldungen. Bitte versuchen Sie es in " +
                      std::to_string(static_cast<long>(wait)) +
                      (wait == 1 ? " Sekunde" : " Sekunden") + " noch einmal.";
    if (a.values) var_set(*a.values, "loginmessage", msg.c_str());
}

const char *user_login_message(const Answer &a) {
    return answer_value_from(a, "loginmessage", VAR_SET);
}

void user_forget_failures() {
    name_failures.clear();
    addr_failures.clear();
}

const char *user_get_logname(const Answer &a) {
    return answer_value_from(a, "tarnwell-user", VAR_SET);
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

std::string user_form_token(const Answer &a) {
    const Page *page = pagelist_find_page(user_get_logname(a));
    if (!page) return {};
    // A user signed in by the proxy may have no password: the generation
    // alone then ties the token to their logins.
    std::string mac =
        user_auth_token(("form\n" + page->name).c_str(),
                        page->password ? page->password->c_str() : "", page->generation);
    return mac.substr(0, 32);
}

bool user_check_form_token(const Answer &a) {
    const char *sent = answer_value_from(a, FORM_TOKEN_FIELD, VAR_BODY);
    std::string want = user_form_token(a);
    return sent && !want.empty() && strlen(sent) == want.size() &&
           CRYPTO_memcmp(sent, want.data(), want.size()) == 0;
}

bool user_is_admin(const Answer &a) {
    return user_is_admin_name(user_get_logname(a));
}

void user_logoff(Answer &a) {
    audit_write(a, "logoff", "");
    // The proxy's session is not the wiki's to end: the browser is sent
    // where it can be ended, or told where it lives.
    if (proxy_login) {
        const char *to =
            config() ? cfg_get_str(config(), "General", "proxylogoff", nullptr) : nullptr;
        if (to && *to) {
            answer_set_status(a, "303 See Other");
            answer_add_header(a, (std::string("Location: ") + to).c_str());
        } else if (a.values) {
            var_set(*a.values, "loginmessage",
                    "Sie sind \xFC"
                    "ber die Anmeldung Ihrer Organisation angemeldet; abmelden k\xF6nnen Sie "
                    "sich nur dort.");
        }
    }
    answer_expire_cookie(a, "tarnwell-user");
    answer_expire_cookie(a, "tarnwell-auth");
    // A copied or stolen cookie must end with the logoff too: every login
    // of the user ends.
    Page *page = pagelist_find_page(user_get_logname(a));
    if (page && page->password) {
        page->generation++;
        if (!page_save_meta(page)) log_error("Logoff not stored, logins end with this run");
    }
}

void user_set_password(Page *page, const char *password) {
    if (!page || !password) return;
    std::string h = hash_password(password);
    if (h.empty()) {
        log_error("Password hashing failed");
        return;
    }
    page->password = std::move(h);
    // A new password, even the same one again, ends every login made before.
    page->generation++;
}

std::string user_password_weakness(const Page *page, const char *password) {
    std::string pw = password ? password : "";
    if (pw.size() < MIN_PASSWORD_LEN)
        return "Das neue Passwort ist zu kurz: Es braucht mindestens " +
               std::to_string(MIN_PASSWORD_LEN) + " Zeichen.";
    std::string mine = folded(pw), reversed(mine.rbegin(), mine.rend());
    for (const char *name :
         {page ? page->name.c_str() : nullptr, page ? page->title.c_str() : nullptr}) {
        std::string n = name ? folded(name) : "";
        if (!n.empty() && (mine == n || reversed == n))
            return "Das neue Passwort darf nicht Ihr Benutzername sein.";
    }
    // The list is ASCII, so only ASCII letters need lowering.
    std::string lower = pw;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (is_common_password(lower))
        return "Das neue Passwort ist zu verbreitet und leicht zu erraten; bitte w\xE4hlen Sie "
               "ein anderes.";
    return {};
}

std::string user_check_password_change(Answer &a, const Page *page, const char *old_password,
                                       const char *password) {
    if (!page) return "Das Passwort l\xE4sst sich nicht \xE4ndern.";
    if (page->password) {
        // The old password is a login of its own: guessing it is slowed as
        // guessing at the login form is.
        long long now = now_ms();
        long long wait = std::max(wait_left(name_failures, page->name, now),
                                  wait_left(addr_failures, a.client_ip, now));
        if (wait > 0) {
            long secs = static_cast<long>((wait + 999) / 1000);
            return "Zu viele fehlgeschlagene Anmeldungen. Bitte versuchen Sie es in " +
                   std::to_string(secs) + (secs == 1 ? " Sekunde" : " Sekunden") + " noch einmal.";
        }
        if (!old_password || !*old_password)
            return "Bitte geben Sie zur \xC4nderung Ihr altes Passwort an.";
        if (!user_check_raw_password(page, old_password)) {
            user_count_failed_login(a, page->name.c_str());
            return "Das alte Passwort ist falsch.";
        }
    }
    return user_password_weakness(page, password);
}

void user_set_login_cookies(Answer &a, const Page *page) {
    if (!page || !page->password || !a.sink) return;
    answer_set_cookie(a, "tarnwell-user", page->name.c_str());
    std::string token =
        user_auth_token(page->name.c_str(), page->password->c_str(), page->generation);
    answer_set_cookie(a, "tarnwell-auth", token.c_str());
}

void user_set_own_password(Answer &a, Page *page, const char *password) {
    user_set_password(page, password);
    user_set_login_cookies(a, page);
}

bool user_reset_password(const Answer &a, std::string &username, std::string &code) {
    if (!user_is_admin(a)) return false;
    user_to_wikiword(username);
    Page *page = pagelist_find_page(username.c_str());
    if (!page || page->pagetype != PT_USER) return false;
    if (!user_invite(page, code)) return false;
    audit_write(a, "password-reset", username);
    return true;
}

bool user_has_password(const Page *page) {
    return page && page->password && !page->password->empty() &&
           (*page->password)[0] != NO_PASSWORD[0];
}

bool user_is_disabled(const Page *page) {
    return page && page->disabled;
}

bool user_invite(Page *page, std::string &code) {
    if (!page) return false;
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1) return false;
    std::string c = to_hex(raw, sizeof raw);
    Page before = *page;
    long long expiry = static_cast<long long>(time(nullptr)) + INVITATION_SECONDS;
    page->invitation = std::to_string(expiry) + " " + invitation_hash(page->name, c);
    // The old password ends now, and with the generation every login made
    // with it; a page without one becomes a login that awaits its password.
    page->password = NO_PASSWORD;
    page->generation++;
    page->mustchange = false;
    page->pagetype = PT_USER;
    if (!page_save_meta(page)) {
        restore_fields(page, std::move(before));
        return false;
    }
    code = std::move(c);
    return true;
}

time_t user_invitation_expiry(const Page *page) {
    if (!page || !page->invitation) return 0;
    return static_cast<time_t>(atoll(page->invitation->c_str()));
}

bool user_invitation_valid(const Page *page, const char *code) {
    if (!page || !page->invitation || !code) return false;
    size_t blank = page->invitation->find(' ');
    if (blank == std::string::npos) return false;
    if (user_invitation_expiry(page) <= time(nullptr)) return false;
    std::string_view stored = std::string_view(*page->invitation).substr(blank + 1);
    std::string want = invitation_hash(page->name, code);
    return stored.size() == want.size() &&
           CRYPTO_memcmp(stored.data(), want.data(), want.size()) == 0;
}

std::string user_accept_invitation(Page *page, const char *code, const char *password,
                                   const char *repeated) {
    if (!user_invitation_valid(page, code))
        return "Diese Einladung ist ung\xFCltig, abgelaufen oder schon verwendet. Bitte bitten "
               "Sie einen Administrator um eine neue.";
    if (user_is_disabled(page))
        return "Ihr Zugang ist gesperrt. Bitte wenden Sie sich an einen Administrator.";
    if (!password || !repeated || strcmp(password, repeated) != 0)
        return "Die beiden Passw\xF6rter stimmen nicht \xFC"
               "berein.";
    if (std::string why = user_password_weakness(page, password); !why.empty()) return why;
    Page before = *page;
    user_set_password(page, password);
    if (!user_has_password(page)) return "Das Passwort l\xE4sst sich nicht setzen.";
    page->invitation.reset();
    page->mustchange = false;
    if (!page_save_meta(page)) {
        restore_fields(page, std::move(before));
        return "Das Passwort konnte nicht gespeichert werden; die Einladung gilt weiter.";
    }
    return {};
}

bool user_set_disabled(Page *page, bool disabled) {
    if (!page) return false;
    Page before = *page;
    page->disabled = disabled;
    // While disabled, its cookies still say whose they are, so that the
    // login page can tell why; enabling again revives none of them.
    if (!disabled) page->generation++;
    if (page_save_meta(page)) return true;
    restore_fields(page, std::move(before));
    return false;
}

bool user_must_change_password(const Answer &a) {
    if (user_by_proxy()) return false;
    const Page *page = pagelist_find_page(user_get_logname(a));
    return page && page->mustchange;
}

std::string user_change_required_password(Answer &a, const char *password, const char *repeated) {
    Page *page = pagelist_find_page(user_get_logname(a));
    if (!page) return "Das Passwort l\xE4sst sich nicht \xE4ndern.";
    if (!password || !repeated || strcmp(password, repeated) != 0)
        return "Die beiden Passw\xF6rter stimmen nicht \xFC"
               "berein.";
    // The initial password is known to whoever read the configuration.
    const char *initial = user_get_initialpassword();
    if (initial && strcmp(initial, password) == 0)
        return "Das neue Passwort muss ein anderes als das Anfangspasswort sein.";
    if (std::string why = user_password_weakness(page, password); !why.empty()) return why;
    Page before = *page;
    user_set_password(page, password);
    page->mustchange = false;
    if (!user_has_password(page) || !page_save_meta(page)) {
        restore_fields(page, std::move(before));
        return "Das Passwort konnte nicht gespeichert werden.";
    }
    user_set_login_cookies(a, page);
    return {};
}

bool user_require_password_change(Page *page) {
    if (!page) return false;
    bool old = page->mustchange;
    page->mustchange = true;
    if (page_save_meta(page)) return true;
    page->mustchange = old;
    return false;
}

const char *user_get_initialpassword() {
    Config *cfg = config();
    if (!cfg) return nullptr;
    const char *pw = cfg_get_str(cfg, "General", "initialpassword", nullptr);
    return (pw && *pw) ? pw : nullptr;
}

std::string user_feed_token(const Page *page) {
    if (!user_has_password(page) || user_is_disabled(page)) return {};
    // Made from the wiki's secret, so the meta file holds nothing that
    // opens the feed by itself; 128 bits are plenty for a URL.
    std::string mac = user_auth_token(("feed\n" + page->name).c_str(),
                                      page->feedkey ? page->feedkey->c_str() : "");
    return mac.substr(0, 32);
}

const Page *user_find_feed_token(const char *token) {
    if (!token || strlen(token) != 32) return nullptr;
    for (const Page *page : pagelist()) {
        if (!user_has_password(page) || user_is_disabled(page)) continue;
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

bool user_dblclick_edit(const Answer &a) {
    Config *cfg = config();
    const char *wiki_wide = cfg ? cfg_get_str(cfg, "General", "dblclickedit", nullptr) : nullptr;
    if (wiki_wide && strcmp(wiki_wide, "no") == 0) return false;
    const char *name = user_get_logname(a);
    const Page *me = pagelist_find_page(name ? name : "");
    return !(me && me->nodblclick);
}

bool user_remove_userid(const char *userid) {
    if (!usertab || !userid) return false;
    return hash_remove(usertab, userid);
}
