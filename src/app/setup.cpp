/*
 * Answers the command-line options that do not serve a wiki, sets up a new one and, at start-up,
 * sees to it that WikiAdmin can log in. For --init the paths are settled first, then the
 * directories, a random password and the configuration text are made, and the configuration file
 * is written before the starter pages and the closing messages. One Layout carries the paths
 * through all these steps. The two halves meet in the initial password: set-up writes it to the
 * configuration, and the start-up check gives it to a WikiAdmin without a password. That check
 * needs the configuration and the page list to be loaded already.
 */
#include "app/setup.h"

#include <crypt.h>
#include <fcntl.h>
#include <grp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/tarnwell.h"
#include "base/fd.h"
#include "pages/starter.h"
#include "store/page.h"
#include "store/page_list.h"
#include "users/user.h"

#ifndef TW_VERSION
#define TW_VERSION "unknown"
#endif
#ifndef TW_DATADIR
#define TW_DATADIR "/usr/local/share/tarnwell"
#endif

namespace {

// Goes to stderr with status 1 after a call that fits no option, and to stdout ahead of help_text
// for --help.
const char usage_text[] = "usage: tarnwell <wikiname> \n"
                          "       tarnwell --init <wikiname> [<port>]\n"
                          "       tarnwell --version\n"
                          "       tarnwell --help\n";

const char help_text[] =
    "\n"
    "  tarnwell <wikiname>    serves the wiki configured in ~/.tarnwell/<wikiname>.ini\n"
    "                         (else /etc/tarnwell/<wikiname>.ini); returns once it\n"
    "                         listens. TARNWELL_FOREGROUND=1 keeps it attached.\n"
    "  --init <wikiname>      writes a commented configuration for a new wiki, makes\n"
    "                         its page and log directories and prints the password\n"
    "                         of its first login (WikiAdmin). Port 8080 unless given.\n"
    "  --version, --help      print this program's version or this text.\n"
    "\n"
    "SIGTERM or SIGINT ends the wiki once the clients connected by then are\n"
    "answered, SIGHUP reopens its logs. See tarnwell(8) and tarnwell.ini(5).\n";

// Letters and digits that cannot be mistaken for one another when read
// off a terminal.
const char password_chars[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// With the 56 characters above, 16 of them give about 93 bits (16 times log2 of 56).
constexpr size_t PASSWORD_LEN = 16;

// Fills pw with PASSWORD_LEN characters. On false pw may be empty or partly filled and must not be
// used.
bool random_password(std::string &pw) {
    pw.clear();
    // The terminating zero of the array is not a character to draw, hence the minus one: n is 56.
    // 256 % 56 is 32, so limit is 224, the largest multiple of 56 a byte can reach. Bytes 224 to
    // 255 are dropped; otherwise the first 32 characters would turn up more often than the rest.
    // The last byte kept, 223, gives index 55, the "9".
    const unsigned n = sizeof password_chars - 1;
    // Rejection sampling keeps every character equally likely.
    const unsigned limit = 256 - 256 % n;
    // One round draws 32 bytes, of which 28 are kept on average, so it usually suffices. The loop
    // draws again when too many were dropped, and the size test inside stops at the 16th
    // character.
    while (pw.size() < PASSWORD_LEN) {
        unsigned char b[32];
        if (RAND_bytes(b, sizeof b) != 1) return false;
        for (unsigned char c : b)
            if (c < limit && pw.size() < PASSWORD_LEN) pw += password_chars[c % n];
    }
    return true;
}

// A wiki name becomes part of file names: nothing that leaves a directory.
bool valid_wikiname(const char *name) {
    // Refuses null, the empty name and more than 64 bytes.
    if (!name || !*name || strlen(name) > 64) return false;
    // Dots and slashes fall out here, so neither ".." nor a path gets through, and neither do
    // blanks or line breaks, which matters because config_text puts the name unquoted into the
    // file. The cast is needed: isalnum is undefined for a negative char.
    for (const char *p = name; *p; p++)
        if (!isalnum(static_cast<unsigned char>(*p)) && *p != '-' && *p != '_') return false;
    return true;
}

// Follows symbolic links, so a link to a directory counts as one; a path that is missing or cannot
// be reached gives false.
bool is_dir(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p; existing directories are fine.
bool make_dirs(const std::string &path, mode_t mode) {
    // Starts at 1 so that the leading slash of an absolute path does not yield an empty part. For
    // "/a/b" the parts made are "/a" at i = 2 and "/a/b" at i = 4, the end of the path.
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        // The mode, reduced by the umask, applies to every directory made here, parents included;
        // one that exists keeps its own.
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    // EEXIST also comes from a plain file of that name, so the last part is tested once more.
    return is_dir(path);
}

// Files/ and Images/ as installed beside the binary (so a tree installed
// under DESTDIR or moved elsewhere finds its own), else under the prefix
// it was built for; empty when neither holds them.
std::string shared_dir() {
    char buf[4096];
    // readlink does not terminate the buffer; the string is built from the length n instead.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        std::string exe(buf, static_cast<size_t>(n));
        // An executable /opt/tw/bin/tarnwell gives /opt/tw/bin/../share/tarnwell, which realpath
        // turns into /opt/tw/share/tarnwell. The result ends up in the configuration file; should
        // realpath fail, the form with ".." is kept, which names the same directory.
        std::string dir = exe.substr(0, exe.rfind('/'));
        std::string share = dir + "/../share/tarnwell";
        if (is_dir(share + "/Files") && is_dir(share + "/Images")) {
            if (char *real = realpath(share.c_str(), nullptr)) {
                share = real;
                free(real);
            }
            return share;
        }
    }
    std::string share = TW_DATADIR;
    if (is_dir(share + "/Files") && is_dir(share + "/Images")) return share;
    return "";
}

// The paths of one wiki. layout_for leaves files and images empty, since they depend on what
// shared_dir finds; init_wiki fills them before config_text reads them. system is true for the
// paths under /etc and /var and decides on the modes and the group of the configuration.
struct Layout {
    std::string config, data, pages, files, images, accesslog, errorlog, auditlog;
    bool system = false;
};

// Where start-up looks first: the user's ~/.tarnwell, or /etc/tarnwell for
// a service without a home (the unit's HOME points nowhere).
Layout layout_for(const char *name) {
    Layout l;
    const char *home = getenv("HOME");
    // A HOME that is unset, empty or no existing directory leads to the system paths. For a wiki
    // "notes" the first case gives ~/.tarnwell/notes.ini with everything else under
    // ~/.tarnwell/notes; the second spreads over /etc/tarnwell, /var/lib/tarnwell/notes and
    // /var/log/tarnwell, where the logs carry the wiki's name because the directory is shared.
    if (home && *home && is_dir(home)) {
        l.config = std::string(home) + "/.tarnwell/" + name + ".ini";
        l.data = std::string(home) + "/.tarnwell/" + name;
        l.accesslog = l.data + "/access.log";
        l.errorlog = l.data + "/error.log";
        l.auditlog = l.data + "/audit.log";
    } else {
        l.system = true;
        l.config = std::string("/etc/tarnwell/") + name + ".ini";
        l.data = std::string("/var/lib/tarnwell/") + name;
        l.accesslog = std::string("/var/log/tarnwell/") + name + "-access.log";
        l.errorlog = std::string("/var/log/tarnwell/") + name + "-error.log";
        l.auditlog = std::string("/var/log/tarnwell/") + name + "-audit.log";
    }
    l.pages = l.data + "/pages";
    return l;
}

// Only builds the text and touches no file. Values are inserted without quoting or escaping: name
// has passed valid_wikiname and password consists of letters and digits. The result contains the
// password in plain text, so it must not be printed or logged.
std::string config_text(const char *name, const Layout &l, int port, const std::string &host,
                        const std::string &password) {
    std::string t;
    t += "# TarnWell: the wiki \"" + std::string(name) + "\", written by tarnwell --init.\n";
    t += "# Every key is described in tarnwell.ini(5). A line key = value sets a key; a\n";
    t += "# value may stand in single quotes. Lines without an equals sign, like these,\n";
    t += "# are comments.\n";
    t += "\n[General]\n";
    t += "# de: every text the wiki shows is German; without it the built-in\n";
    t += "# texts of older wikis, partly English, stay as they were.\n";
    t += "language = de\n";
    t += "# The wiki's description (feed).\n";
    t += "description = " + std::string(name) + "\n";
    t += "# Host name of absolute links (feed, backup link) while baseurl is empty.\n";
    t += "hostname = " + host + "\n";
    t += "# TCP port the wiki listens on.\n";
    t += "port = " + std::to_string(port) + "\n";
    t += "# One address to listen on (127.0.0.1 behind a proxy on this host); empty:\n";
    t += "# every address of IPv4 and IPv6.\n";
    t += "address =\n";
    t += "# The address users reach the wiki by when a proxy stands in front, as in\n";
    t += "# https://wiki.example.org (no path); empty: none. Links then begin with it,\n";
    t += "# and with https the login cookies travel only over TLS.\n";
    t += "baseurl =\n";
    t += "# WikiAdmin's password for its very first login only, which must choose a\n";
    t += "# new one. Nobody else gets it: new users and resets get an invitation link.\n";
    t += "initialpassword = " + password + "\n";
    t += "# yes: the feed of recent changes opens without a personal token.\n";
    t += "publicfeed = no\n";
    t += "# no: a double click on a page does not open the editor (users may choose).\n";
    t += "dblclickedit = yes\n";
    t += "# yes: administrators must log in with a code from an app as well.\n";
    t += "admintotp = no\n";
    t += "# Request bytes all connections together may hold in memory, in MB.\n";
    t += "requestmemory = 64\n";
    t += "# Connections one client address may hold at once (at most half of all).\n";
    t += "connectionsperaddress = 512\n";
    t += "# Sign-in by a proxy in front: the header naming the user (empty: off),\n";
    t += "# the addresses trusted to send it (empty: 127.0.0.1 and ::1), whether a\n";
    t += "# user it names for the first time gets a home page, and where a logoff\n";
    t += "# under it leads (empty: nowhere).\n";
    t += "proxyuserheader =\n";
    t += "proxytrusted =\n";
    t += "proxycreateusers = no\n";
    t += "proxylogoff =\n";
    t += "# The category whose pages a new page may start from (its text fills the\n";
    t += "# editor, {{Datum}}, {{Benutzer}} and {{Seite}} replaced).\n";
    t += "templatecategory = " + std::string(TEMPLATE_CATEGORY_DEFAULT) + "\n";
    t += "\n[Files]\n";
    t += "# Page texts, their properties and revisions.\n";
    t += "pagedir = " + l.pages + "\n";
    t += "# Style sheets and icons (served under /Files) and images (/Images).\n";
    t += "filedir = " + l.files + "\n";
    t += "imagedir = " + l.images + "\n";
    t += "# One line per request; SIGHUP reopens both logs after a rotation.\n";
    t += "accesslog = " + l.accesslog + "\n";
    t += "errorlog = " + l.errorlog + "\n";
    t += "# tarnwell, or combined for the combined log format of other web servers.\n";
    t += "accesslogformat = tarnwell\n";
    t += "# Who logged in, changed rights, deleted, renamed or took a backup, one line\n";
    t += "# each; SIGHUP reopens it with the other logs.\n";
    t += "auditlog = " + l.auditlog + "\n";
    t += "# Largest attachment in bytes.\n";
    t += "uploadlimit = 10485760\n";
    t += "\n[Administration]\n";
    t += "# One line per administrator: any key, the home page's name as its value.\n";
    t += "admin = WikiAdmin\n";
    return t;
}

// Returns the exit status, so that a caller can report and leave in one statement.
int fail(const std::string &msg) {
    fprintf(stderr, "Error: %s\n", msg.c_str());
    return 1;
}

// Returns the exit status of --init. Whatever can be refused without touching the disk is tested
// first; directories made before a later failure stay, and a repeated call accepts them.
int init_wiki(const char *name, const char *portArg) {
    if (!valid_wikiname(name))
        return fail("A wiki name is made of letters, digits, \"-\" and \"_\" only!");
    int port = 8080;
    if (portArg) {
        char *end = nullptr;
        long p = strtol(portArg, &end, 10);
        // The empty string needs its own test, since strtol leaves *end at zero for it as well.
        // "80x" fails on *end, and a number too large for long comes back as LONG_MAX and fails
        // the range.
        if (!*portArg || *end || p < 1 || p > 65535)
            return fail(std::string("Not a port number: ") + portArg + "!");
        port = static_cast<int>(p);
    }
    // This early test keeps a second --init from making directories for a wiki that is already
    // configured. A file that appears after it is still not overwritten, because the open below
    // uses O_EXCL.
    Layout l = layout_for(name);
    if (access(l.config.c_str(), F_OK) == 0)
        return fail(l.config + " exists already; nothing was changed!");

    std::string share = shared_dir();
    if (!share.empty()) {
        l.files = share + "/Files";
        l.images = share + "/Images";
    } else {
        l.files = l.data + "/files";
        l.images = l.data + "/images";
    }
    // Both paths come from layout_for and contain a slash, so rfind finds one. In the home layout
    // logdir is the data directory itself, and making it twice does no harm.
    std::string confdir = l.config.substr(0, l.config.rfind('/'));
    std::string logdir = l.accesslog.substr(0, l.accesslog.rfind('/'));
    // The service's user must reach its file in /etc/tarnwell; the file
    // itself keeps the password from others.
    if (!make_dirs(confdir, l.system ? 0755 : 0700))
        return fail("Can not create " + confdir + ": " + strerror(errno) + "!");
    for (const std::string &d : {l.data, l.pages, logdir})
        if (!make_dirs(d, 0750)) return fail("Can not create " + d + ": " + strerror(errno) + "!");
    // Only directories of the wiki's own are made here; an installed share directory is used as it
    // is.
    if (share.empty()) {
        for (const std::string &d : {l.files, l.images})
            if (!make_dirs(d, 0755))
                return fail("Can not create " + d + ": " + strerror(errno) + "!");
    }

    std::string password;
    if (!random_password(password)) return fail("No random bytes for a password!");
    // The zeroed buffer and the size less one keep the name terminated even if gethostname cuts it
    // off.
    char hostbuf[256] = "";
    if (gethostname(hostbuf, sizeof hostbuf - 1) != 0 || !*hostbuf) strcpy(hostbuf, "localhost");
    std::string text = config_text(name, l, port, hostbuf, password);

    // The file holds a password: only its owner (and a service's group) reads it.
    UniqueFd fd(open(l.config.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return fail("Can not write " + l.config + ": " + strerror(errno) + "!");
    bool ok = write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Giving the file to root and the group takes root's rights. The order matters: the group may
    // read only after the file belongs to it, and if the group is missing or fchown fails, the
    // mode stays 0600.
    if (l.system && geteuid() == 0) {
        // The unit's user reads the file through its group.
        if (struct group *g = getgrnam("tarnwell"))
            if (fchown(fd.get(), 0, g->gr_gid) == 0) fchmod(fd.get(), 0640);
    }
    // close stands first so that it runs even after a failed write; some file systems report a
    // write error only there.
    ok = fd.close() && ok;
    if (!ok) {
        // O_EXCL made this file ours, so it may be removed. If it stayed, the next --init would
        // stop at it as an existing configuration.
        unlink(l.config.c_str());
        return fail("Can not write " + l.config + "!");
    }

    printf("Info:  Wrote the configuration %s.\n", l.config.c_str());
    // Pages already in the directory (a wiki set up again) stay as they are.
    std::vector<std::string> starters;
    // Failing starter pages are reported but do not undo the set-up: the configuration is complete
    // by now and the status stays 0.
    std::string starter_err;
    if (!starter_write(l.pages, starters, starter_err))
        fprintf(stderr, "Error: %s\n", starter_err.c_str());
    for (const std::string &p : starters)
        printf("Info:  Wrote the page %s.\n", p.c_str());
    printf("Info:  Pages in %s, logs %s and %s.\n", l.pages.c_str(), l.accesslog.c_str(),
           l.errorlog.c_str());
    if (share.empty())
        printf("Info:  No installed Files/ and Images/ found: %s and %s are empty.\n",
               l.files.c_str(), l.images.c_str());
    printf("Info:  Start it with: tarnwell %s   (http://localhost:%d/)\n", name, port);
    // Comes after the file is closed without error, so a password shown here is also in the
    // configuration.
    printf("Info:  Log in as WikiAdmin with the password %s\n", password.c_str());
    printf("Info:  It is shown only now; change it after the first login.\n");
    return 0;
}

} // namespace

// Returns -1 when the first argument is missing or does not begin with "--", that is, when there
// was no option to answer; otherwise the exit status, 0 or 1. An option with the wrong number of
// arguments, such as --init without a name, falls through to the usage text.
int setup_options(int argc, char **argv) {
    if (argc < 2 || strncmp(argv[1], "--", 2) != 0) return -1;
    const char *opt = argv[1];
    if (argc == 2 && strcmp(opt, "--version") == 0) {
        printf("tarnwell %s\n", TW_VERSION);
        return 0;
    }
    if (argc == 2 && strcmp(opt, "--help") == 0) {
        printf("%s%s", usage_text, help_text);
        return 0;
    }
    if ((argc == 3 || argc == 4) && strcmp(opt, "--init") == 0)
        return init_wiki(argv[2], argc == 4 ? argv[3] : nullptr);
    fputs(usage_text, stderr);
    return 1;
}

// Ends the process when WikiAdmin has no password and cannot be given one. Without a page
// WikiAdmin there is nothing to check.
void setup_check_admin() {
    Page *admin = pagelist_find_page("WikiAdmin");
    if (!admin) return;
    // Its password is on disk, unread: no initial one is written over it
    // (the error log names the file). The other administrators still log in.
    if (page_meta_unreadable(admin)) {
        fputs("Error: The properties of WikiAdmin cannot be read, it cannot log in until its "
              "file is repaired!\n",
              stderr);
        return;
    }
    const char *initial = user_get_initialpassword();
    // A stored password is left alone, so changing initialpassword later does not reset it.
    if (!admin->password || admin->password->empty()) {
        if (!initial) {
            // Nobody could ever log in: better no wiki than a locked one.
            fputs("Error: In [General] initialpassword is not specified!\n", stderr);
            fputs("Info:  WikiAdmin has no password yet; set initialpassword (tarnwell "
                  "--init writes one).\n",
                  stderr);
            fputs("Info:  Exiting.\n", stderr);
            exit(1);
        }
        // Made now or by a start without the key: the key added later now
        // counts, for the one first login that must choose a new password.
        user_set_password(admin, initial);
        admin->mustchange = true;
        // Unless the password was both set and saved, the start ends here.
        if (!admin->password || !page_save_meta(admin)) {
            fputs("Error: Can not give WikiAdmin the initial password!\n", stderr);
            exit(1);
        }
    }
    if (initial) {
        // The stored hash serves as the salt argument: crypt takes method and salt from it and
        // returns the same string if the password is the same. Null or a result starting with "*"
        // means failure. The password exists at this point, either found above or just set, so it
        // may be dereferenced. The notice therefore also appears on the start that set it.
        const char *h = crypt(initial, admin->password->c_str());
        if (h && *h != '*' && *admin->password == h)
            fputs("Info:  WikiAdmin still has the initial password: please change it!\n", stderr);
    }
}
