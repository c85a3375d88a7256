/*
 * Runs the wiki binary as a child process and talks to it over real TCP connections. SetUp makes a
 * temporary tree and a default config; a test may change both before start writes the config,
 * forks the binary and waits until it listens and reports ready. get, post and the calls built on
 * them all go through request, which opens a new connection each time. pid_ is the child held at
 * the moment, or -1, and whoever reaps the child must reset it. TearDown stops that child, hunts
 * for daemons left behind and removes the tree. The free functions ask /proc and the kernel about
 * processes and sockets.
 */
#include "support/wiki_fixture.h"

#include <arpa/inet.h>
#include <crypt.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "base/fd.h"
#include "support/file_modes.h"
#include "support/text.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Binds on all IPv4 addresses and lets go at once, so true means only that the port was free at
// that moment. SO_REUSEADDR is not set, so a port with old connections still in TIME_WAIT counts
// as taken.
bool can_bind(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// The same from the text tables of /proc, where the kernel has no socket
// diagnostics. The tables hold every socket of a busy machine (tens of
// thousands): the listening line is found by its text rather than by
// reading each line.
unsigned long listening_inode_from_proc(int port) {
    char hex[8];
    // The tables show a port as four upper-case hex digits between a colon and a blank: 8080 is
    // searched as ":1F90 ".
    snprintf(hex, sizeof hex, ":%04X ", static_cast<unsigned>(port));
    for (const char *table : {"/proc/net/tcp6", "/proc/net/tcp"}) {
        std::string text = file_text(table);
        for (size_t at = text.find(hex); at != std::string::npos; at = text.find(hex, at + 1)) {
            // The hit may lie in the remote address column, so the whole line around it is cut out
            // and its fields are read in order.
            size_t bol = text.rfind('\n', at);
            bol = bol == std::string::npos ? 0 : bol + 1;
            size_t eol = text.find('\n', at);
            std::istringstream f(text.substr(bol, eol - bol));
            std::string sl, local, remote, st, queues, tr, retr, uid, timeout;
            unsigned long inode = 0;
            f >> sl >> local >> remote >> st >> queues >> tr >> retr >> uid >> timeout >> inode;
            size_t colon = local.find(':');
            // 0A is the state of a listening socket; a connection that uses the same port number
            // is passed over.
            if (colon == std::string::npos || st != "0A") continue;
            if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) return inode;
        }
    }
    return 0;
}

// Inode of the socket listening on port (IPv4, or IPv6 as the dual-stack
// socket is), or 0. Asked of the kernel's socket diagnostics for listening
// sockets only: the text tables list every socket, and after the load test
// reading them cost each poll of a waiting test a tenth of a second of
// system time.
unsigned long listening_inode(int port) {
    for (int family : {AF_INET6, AF_INET}) {
        // A new socket for each family, so what is left of one answer cannot be read as part of
        // the next. When diagnostics cannot be used at any step, the /proc tables decide.
        UniqueFd nl(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
        if (nl.get() < 0) return listening_inode_from_proc(port);
        struct {
            nlmsghdr head;
            inet_diag_req_v2 req;
        } ask{};
        ask.head.nlmsg_len = sizeof ask;
        ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        // A dump returns all sockets of this family that match the state mask. The request does
        // not name the port, so the answers are compared with it below.
        ask.head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        ask.req.sdiag_family = static_cast<__u8>(family);
        ask.req.sdiag_protocol = IPPROTO_TCP;
        ask.req.idiag_states = 1u << TCP_LISTEN;
        if (send(nl.get(), &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask))
            return listening_inode_from_proc(port);
        alignas(nlmsghdr) char buf[32768];
        for (;;) {
            ssize_t n = recv(nl.get(), buf, sizeof buf, 0);
            if (n <= 0) return listening_inode_from_proc(port);
            // One datagram can carry several messages. The length in each header is checked
            // against the bytes received before the message is used, and the step to the next one
            // is rounded up to the netlink alignment.
            for (size_t at = 0; at + sizeof(nlmsghdr) <= static_cast<size_t>(n);) {
                const auto *h = reinterpret_cast<const nlmsghdr *>(buf + at);
                if (h->nlmsg_len < sizeof *h || at + h->nlmsg_len > static_cast<size_t>(n)) break;
                if (h->nlmsg_type == NLMSG_ERROR) return listening_inode_from_proc(port);
                // Leaves both inner loops at once; the netlink socket is closed on the way out.
                if (h->nlmsg_type == NLMSG_DONE) goto next_family;
                const auto *m = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
                // The kernel gives the port in network byte order, hence ntohs.
                if (ntohs(m->id.idiag_sport) == port) return m->idiag_inode;
                at += NLMSG_ALIGN(h->nlmsg_len);
            }
        }
    next_family:;
    }
    return 0;
}

// A socket in /proc/<pid>/fd is a link whose text is, for inode 4711, "socket:[4711]". A process
// that is gone or whose directory may not be read yields no entries, and so false.
bool pid_owns_socket(int pid, unsigned long inode) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    std::string want = "socket:[" + std::to_string(inode) + "]";
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        std::error_code ec2;
        if (fs::read_symlink(e.path(), ec2).string() == want) return true;
    }
    return false;
}

// Waits for pid up to ms; returns its status as 0-255 or 128+signal, -1 on time-out.
int wait_for(int pid, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        // A child that exited with 3 gives 3, one ended by SIGKILL gives 128 + 9 = 137. This call
        // reaps the child, so its pid must not be used afterwards.
        if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        // No such child, for instance because it was reaped before: -1, the same as a time-out.
        if (r < 0) return -1;
        // Checked after waitpid, so ms = 0 looks exactly once without sleeping.
        if (Clock::now() >= end) return -1;
        sleep_ms(10);
    }
}

// The line reads "pid (name) state ...", and the name may itself hold blanks and brackets, so the
// last ')' is the one to go by; the state letter stands two places after it. A zombie (Z) counts
// as not alive, as it has ended and only waits to be reaped.
bool process_alive(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    if (!std::getline(in, s)) return false;
    size_t p = s.rfind(')');
    return p != std::string::npos && p + 2 < s.size() && s[p + 2] != 'Z';
}

} // namespace

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// True only when a single send takes the whole text; a partial send counts as failure and is not
// continued. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
bool send_all(int fd, const std::string &s) {
    return send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
}

// Reads until the peer closes, an error occurs or nothing arrives for timeout_ms. The limit holds
// for each recv and not for the whole transfer. What was read so far is returned in every case;
// *err is 0 after an orderly end and EAGAIN after a time-out. A small chunk with a pause makes a
// slow reader; chunk must not be 0, as an empty read looks like the end.
std::string read_to_end(int fd, int *err, int timeout_ms, size_t chunk, int pause_ms) {
    // Split into seconds and microseconds: 1500 ms becomes 1 and 500000.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    std::vector<char> buf(chunk);
    *err = 0;
    for (;;) {
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n > 0) {
            got.append(buf.data(), static_cast<size_t>(n));
            if (pause_ms) sleep_ms(pause_ms);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) *err = errno;
        return got;
    }
}

// User plus system time of the process in clock ticks. The text after the last ')' begins with
// field 3, the state, so the count starts at 3 and fields 14 and 15 are the two times.
long cpu_ticks(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    std::getline(in, s);
    std::istringstream f(s.substr(s.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && f >> field; i++) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// The targets of the process's descriptors, such as paths or "socket:[...]". A descriptor closed
// while the directory is being read gives an empty string.
std::vector<std::string> open_files(int pid) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code ec2;
        out.push_back(fs::read_symlink(e.path(), ec2).string());
    }
    return out;
}

// stol skips the blanks after the label and stops at the unit. -1 when the process is gone or its
// status has no such line.
long rss_kib(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The loop variable is unsigned so that c >> 4 stays within 0 to 15 for bytes above 0x7F. Byte
// 0xE4 becomes %E4, and a blank becomes %20 rather than a plus sign.
std::string url_encode(const std::string &s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Only the values are encoded; names go out as given. The fields a = "x y" and b = "1" give
// "a=x%20y&b=1".
std::string form_body(const std::vector<std::pair<std::string, std::string>> &fields) {
    std::string r;
    for (const auto &[k, v] : fields) {
        if (!r.empty()) r += '&';
        r += k + "=" + url_encode(v);
    }
    return r;
}

// A null prefix lets the crypt library choose its default method and null random bytes let it
// fetch its own, so two calls with one password give different hashes. crypt returns its own
// buffer, which is copied into the string here.
std::string hash_of(const char *password) {
    return crypt(password, crypt_gensalt(nullptr, 0, nullptr, 0));
}

// The first header of that name without leading blanks, or "" when there is none. The colon must
// stand exactly at name.size(), so asking for "Content" does not find "Content-Type"; upper and
// lower case are the same.
std::string HttpResponse::header(const std::string &name) const {
    std::istringstream in(head);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon != name.size()) continue;
        if (strncasecmp(line.c_str(), name.c_str(), colon) != 0) continue;
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ')
            v++;
        return line.substr(v);
    }
    return "";
}

// Turns the answer's Set-Cookie lines into the value of a request's Cookie header. Attributes
// after the first semicolon are dropped, and so is a pair that contains "=expired". From "a=1;
// Path=/" and "b=expired" only "a=1" is left.
std::string HttpResponse::cookie_header() const {
    std::string out;
    for (const std::string &c : cookies()) {
        std::string pair = c.substr(0, c.find(';'));
        if (has(pair, "=expired")) continue;
        if (!out.empty()) out += "; ";
        out += pair;
    }
    return out;
}

// Separate from header() because an answer can carry several Set-Cookie lines; they are returned
// in order with their attributes.
std::vector<std::string> HttpResponse::cookies() const {
    std::vector<std::string> out;
    std::istringstream in(head);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (strncasecmp(line.c_str(), "Set-Cookie:", 11) != 0) continue;
        size_t v = 11;
        while (v < line.size() && line[v] == ' ')
            v++;
        out.push_back(line.substr(v));
    }
    return out;
}

// A port below the kernel's range for outgoing connections: a port from
// that range, free when asked, can meanwhile become a client's of another
// test running beside this one, and the wiki then cannot listen on it.
int free_test_port() {
    // These values stay in place when the range file cannot be opened.
    int low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    // With low = 32768, first is 16384 and count is 16384, so ports 16384 to 32767 are candidates.
    // The lower limit of 1024 keeps out the privileged ports; a range that starts at or below it
    // leaves nothing to choose from, and the result is 0.
    int first = std::max(1024, low - 16384), count = low - first;
    if (count <= 0) return 0;
    std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    int start = static_cast<int>(pick() % static_cast<unsigned>(count));
    for (int i = 0; i < count; i++) {
        // Starts at a random place and wraps round, so each candidate is tried at most once.
        // Mixing in the pid helps test processes that run side by side to start at different
        // places.
        int port = first + (start + i) % count;
        if (can_bind(port)) return port;
    }
    return 0;
}

bool eventually(const std::function<bool()> &cond, int timeout_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Asked before the clock is checked, so cond runs at least once even with a timeout of 0,
        // and once more after the last sleep.
        if (cond()) return true;
        if (Clock::now() >= end) return false;
        sleep_ms(10);
    }
}

// Runs a program found through PATH and returns its status as wait_for gives it, or -1 when it
// could not be forked or ran out of time. Its output goes to two temporary files rather than
// pipes, so a program that writes a lot cannot block on a full pipe while this side only waits.
int run_program(const std::vector<std::string> &argv, std::string *out, std::string *err,
                const std::vector<std::string> *env, int timeout_ms) {
    if (argv.empty()) return -1;
    char outTmpl[] = "/tmp/tarnwell-run.XXXXXX";
    char errTmpl[] = "/tmp/tarnwell-run.XXXXXX";
    int outFd = mkstemp(outTmpl);
    int errFd = mkstemp(errTmpl);
    // exec takes pointers to writable characters, so the arguments are copied; the pointers stay
    // valid as long as the copies are not changed.
    std::vector<std::string> a = argv;
    std::vector<char *> args;
    for (auto &s : a)
        args.push_back(s.data());
    args.push_back(nullptr);
    std::vector<std::string> ev = env ? *env : std::vector<std::string>();
    std::vector<char *> envp;
    for (auto &s : ev)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    int st = -1;
    pid_t pid = outFd >= 0 && errFd >= 0 ? fork() : -1;
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        // The child would otherwise inherit the test's open sockets and files and could keep a
        // connection open after the test has closed its end.
        for (int fd = 3; fd < 1024; fd++)
            close(fd);
        // A blocked signal mask survives exec, so a signal blocked in the test would stay blocked
        // in the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Without env the program gets the environment of the test process; an empty vector gives
        // it an empty environment.
        if (env)
            execvpe(args[0], args.data(), envp.data());
        else
            execvp(args[0], args.data());
        // Reached only when exec failed. _exit skips the exit handlers and stream buffers copied
        // from the parent; 127 is the status a shell uses for a command it cannot find.
        _exit(127);
    }
    if (pid > 0) {
        st = wait_for(pid, timeout_ms);
        if (st < 0) {
            // Too slow: the child is killed and then reaped so that no zombie stays, while st
            // remains -1 for the caller.
            kill(pid, SIGKILL);
            wait_for(pid, 5000);
        }
    }
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
    // Read by path after the child has ended or been killed, and before the files are removed.
    if (out) *out = file_text(outTmpl);
    if (err) *err = file_text(errTmpl);
    unlink(outTmpl);
    unlink(errTmpl);
    return st;
}

// The exit status and the error output are dropped: a failing command gives whatever it had
// printed until then.
std::string shell_output(const std::string &command) {
    std::string out;
    run_program({"sh", "-c", command}, &out);
    return out;
}

// The first executable of that name along PATH, or "" when there is none, so a test can find out
// whether a tool is installed.
std::string program_path(const std::string &name) {
    const char *path = getenv("PATH");
    std::string p = path ? path : "";
    size_t start = 0;
    // The last entry has no colon after it: its end is set to p.size(), start then becomes one
    // more than that, and the loop ends.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string cand = p.substr(start, end - start) + "/" + name;
        if (access(cand.c_str(), X_OK) == 0) return cand;
        start = end + 1;
    }
    return "";
}

// Builds the tree below a new temporary directory and fills config in memory. The config file is
// written later by start or run_binary, so a test can still change or add keys after SetUp.
void WikiFixture::SetUp() {
    char tmpl[] = "/tmp/tarnwell-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr) << strerror(errno);
    root = tmpl;
    home = root + "/home";
    pagedir = root + "/pages";
    filedir = root + "/files";
    imagedir = root + "/images";
    errorlog = root + "/error.log";
    accesslog = root + "/access.log";
    stderrPath_ = root + "/stderr.txt";
    stdoutPath_ = root + "/stdout.txt";
    for (const auto &d : {home, home + "/.tarnwell", pagedir, filedir, imagedir})
        fs::create_directories(d);
    // The port is picked here but not held, so another process may take it before the wiki binds;
    // start deals with that.
    port = free_test_port();
    ASSERT_GT(port, 0);
    config["General"] = {{"description", "Testwiki"},
                         {"hostname", "localhost"},
                         {"port", std::to_string(port)},
                         {"initialpassword", "geheim"}};
    config["Files"] = {{"filedir", filedir},
                       {"imagedir", imagedir},
                       {"pagedir", pagedir},
                       {"accesslog", accesslog},
                       {"errorlog", errorlog}};
    config["Administration"] = {{"admin", "WikiAdmin"}};
}

// The held child goes first, as stop also reaps it.
void WikiFixture::TearDown() {
    stop();
    // A daemon left behind by run_binary() runs with our HOME.
    for (int tries = 0; tries < 5; tries++) {
        // A daemon is not known by a stored pid, so it is looked up anew in each round. One round
        // gives it 500 waits of 10 ms to end after SIGTERM, then kills it and waits up to another
        // second. Five rounds bound the whole search in case several are left.
        int pid = daemon_pid();
        if (pid < 0) break;
        kill(pid, SIGTERM);
        for (int i = 0; i < 500 && process_alive(pid); i++)
            sleep_ms(10);
        if (process_alive(pid)) kill(pid, SIGKILL);
        for (int i = 0; i < 100 && process_alive(pid); i++)
            sleep_ms(10);
    }
    // Setting TW_KEEP_TEMP keeps the tree for a look at logs and pages. The check for an empty
    // root covers a SetUp that failed before the directory was made.
    if (!root.empty() && !getenv("TW_KEEP_TEMP")) {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
}

// With an empty meta no .met file is written, and one already there keeps its content.
void WikiFixture::write_page(const std::string &name, const std::string &text,
                             const std::string &meta) {
    write_file(pagedir + "/" + name + ".wik", text);
    if (!meta.empty()) write_file(pagedir + "/" + name + ".met", meta);
}

// Writes a user's homepage with the given password hash, which must already be hashed (see
// hash_of).
void WikiFixture::write_user(const std::string &name, const std::string &text,
                             const std::string &hash, const std::string &title) {
    std::string t = title;
    // Without a title one is made from the name, with a blank before each capital but the first
    // letter: "WikiAdmin" becomes "Wiki Admin". A given title is used as it is.
    for (size_t i = 0; title.empty() && i < name.size(); i++) {
        if (i > 0 && isupper(static_cast<unsigned char>(name[i]))) t += ' ';
        t += name[i];
    }
    write_page(name, text,
               "title: " + t + "\npagetype: homepage\nowner: " + name + "\npassword: " + hash +
                   "\n");
}

// A relative path is taken below root and an absolute one as it stands. Missing parent directories
// are made, and an existing file is replaced.
void WikiFixture::write_file(const std::string &path, const std::string &content) {
    std::string p = path.empty() || path[0] == '/' ? path : root + "/" + path;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string WikiFixture::read_file(const std::string &path) const {
    return file_text(path.empty() || path[0] == '/' ? path : root + "/" + path);
}

std::string WikiFixture::config_path() const {
    return home + "/.tarnwell/" + wikiname + ".ini";
}

// Replaces the whole file from config. It runs at every start_once and run_binary, so a change
// made to the file by hand is lost there; changes belong in config.
void WikiFixture::write_config() {
    std::string text;
    for (const auto &[section, keys] : config) {
        text += "[" + section + "]\n";
        for (const auto &[key, value] : keys)
            text += key + "=" + value + "\n";
        text += "\n";
    }
    write_file(config_path(), text);
}

// Builds the child's environment as sorted KEY=value strings from the test's own. HOME, the
// language settings and the foreground switch are left out first, so the machine the test runs on
// does not decide them.
std::vector<std::string> WikiFixture::environment(bool foreground) const {
    std::map<std::string, std::string> e;
    for (char **p = environ; *p; p++) {
        std::string kv = *p;
        size_t eq = kv.find('=');
        if (eq == std::string::npos) continue;
        std::string k = kv.substr(0, eq);
        if (k == "HOME" || k == "LANG" || k == "LANGUAGE" || k.rfind("LC_", 0) == 0 ||
            k == "TARNWELL_FOREGROUND")
            continue;
        e[k] = kv.substr(eq + 1);
    }
    e["HOME"] = home;
    e["LANG"] = "de_DE.ISO-8859-1";
    e["LC_ALL"] = "de_DE.ISO-8859-1";
    if (foreground) e["TARNWELL_FOREGROUND"] = "1";
    // Applied last, so a test's own entries win over everything above, HOME and the locale
    // included. The map keeps one value for each name.
    for (const auto &[k, v] : env)
        e[k] = v;
    std::vector<std::string> out;
    for (const auto &[k, v] : e)
        out.push_back(k + "=" + v);
    return out;
}

namespace {

// Starts the binary with stdin from /dev/null and stdout/stderr into files.
int spawn(const std::vector<std::string> &args, const std::vector<std::string> &envv,
          const std::string &outPath, const std::string &errPath, const std::vector<int> &closedFds,
          const std::vector<int> &inheritedFds, int nofile, bool heldToFileModes,
          bool ownGroup = false) {
    // argv and envp point into bin, a and ev, so these must live, unchanged, until execve. They
    // are built before the fork, which leaves less to do in the child.
    std::vector<char *> argv;
    std::string bin = TW_BINARY;
    argv.push_back(bin.data());
    std::vector<std::string> a = args;
    for (auto &s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> ev = envv;
    std::vector<char *> envp;
    for (auto &s : ev)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    // The parent returns here with the child's pid, or -1 when fork failed; all that follows runs
    // in the child and ends in execve or _exit.
    if (pid != 0) return pid;
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Descriptors from 3 up are closed unless the test wants them handed on. closedFds comes
    // afterwards and may name 0, 1 or 2 as well, to start the wiki without a standard stream.
    for (int fd = 3; fd < 1024; fd++)
        if (std::find(inheritedFds.begin(), inheritedFds.end(), fd) == inheritedFds.end())
            close(fd);
    for (int fd : closedFds)
        close(fd);
    // gtest may have blocked or ignored signals; the wiki gets defaults.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A signal set to be ignored stays ignored across exec, unlike one with a handler, so the
    // defaults are restored by hand.
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
        ::signal(s, SIG_DFL);
    if (nofile > 0) {
        // Sets the soft and the hard limit alike, so an unprivileged wiki cannot raise it again.
        rlimit rl{static_cast<rlim_t>(nofile), static_cast<rlim_t>(nofile)};
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    // Ends the child rather than run the test with rights that would make its result meaningless.
    if (heldToFileModes && !hold_to_file_modes_for_good()) _exit(127);
    // A process group of its own lets a signal go to the wiki and its children without reaching
    // the test program.
    if (ownGroup) setpgid(0, 0);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

} // namespace

namespace {

// WikiAdmin's page as the wiki creates it.
constexpr const char *WIKIADMIN_TEXT =
    "You are the Wiki's administrator. Congratulations!\n\n-----\n"
    "This is the user password reset. Just type in his name an enter:\n"
    "[PasswordReset]";

} // namespace

bool WikiFixture::start() {
    // Seeds the page only when neither of its two files is there, so a WikiAdmin page the test
    // wrote itself is kept.
    if (seed_wikiadmin && !fs::exists(pagedir + "/WikiAdmin.wik") &&
        !fs::exists(pagedir + "/WikiAdmin.met"))
        write_page("WikiAdmin", WIKIADMIN_TEXT,
                   "title: Wiki Admin\npagetype: homepage\nowner: WikiAdmin\npassword: " +
                       hash_of("geheim") + "\nprivate: yes\nhidden: no\ntime: " +
                       std::to_string(static_cast<long>(time(nullptr))) + "\n");
    // A port free when it was picked can be taken by a test running beside
    // this one before the wiki binds it: then the wiki gets another one.
    for (int attempt = 1;; attempt++) {
        bool ok = start_once();
        // Another try needs all of this: fewer than five so far, a config that still names the
        // port picked here, and a port that was really taken. A test that sets its own port
        // therefore sees the first failure as it is.
        if (ok || attempt == 5 || config["General"]["port"] != std::to_string(port) ||
            !port_was_taken())
            return ok;
        port = free_test_port();
        config["General"]["port"] = std::to_string(port);
    }
}

// The wiki ended as it could not make its socket, and something else holds
// the port now.
bool WikiFixture::port_was_taken() const {
    // can_bind comes last and asks anew: if the port is free by now, the failure is reported
    // instead of tried again.
    return pid_ < 0 && stderr_text().find("Can't create server: ") != std::string::npos &&
           !can_bind(port);
}

// One attempt: true once the wiki is ready, false when it ended or did not listen in time. If it
// ended, exitStatus_ holds its status and pid_ is -1.
bool WikiFixture::start_once() {
    // Ends and reaps a wiki from an earlier start before pid_ is overwritten.
    stop();
    write_config();
    pid_ = spawn({wikiname}, environment(true), stdoutPath_, stderrPath_, closed_fds, inherited_fds,
                 nofile, held_to_file_modes, own_process_group);
    if (pid_ < 0) return false;
    exitStatus_ = -1;
    auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end) {
        unsigned long inode = listening_inode(port);
        // The listening socket must belong to this child; a foreign process on the same port would
        // otherwise pass for the wiki.
        if (inode && pid_owns_socket(pid_, inode)) {
            // Listening starts before the pages are loaded; the readiness
            // line follows once the main loop is entered.
            auto ready = Clock::now() + std::chrono::seconds(20);
            while (Clock::now() < ready && running() &&
                   error_log().find("TarnWell started") == std::string::npos &&
                   stderr_text().find("TarnWell started") == std::string::npos)
                sleep_ms(10);
            // A wiki that still runs when the 20 seconds are over counts as started even without
            // the readiness line.
            if (running()) return true;
            // It listened and then ended (a refused start-up): its status.
            exitStatus_ = wait_for(pid_, 5000);
            pid_ = -1;
            return false;
        }
        // Looks once without waiting, so a wiki that ends before it listens is noticed within one
        // round and not after the full minute.
        int st = wait_for(pid_, 0);
        if (st >= 0) {
            exitStatus_ = st;
            pid_ = -1;
            return false;
        }
        sleep_ms(10);
    }
    // Time is up, but the process may still run: pid_ is kept so that stop can end it.
    return false;
}

// Does nothing when no child is held, so it can be called at any time. The status stays in
// exitStatus_, where 137 means the wiki had to be killed.
void WikiFixture::stop() {
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    // The sanitizer build's exit (the leak check) can take seconds on a busy
    // machine: only a wiki that never ends is killed.
    int st = wait_for(pid_, 60000);
    if (st < 0) {
        kill(pid_, SIGKILL);
        st = wait_for(pid_, 5000);
    }
    exitStatus_ = st;
    pid_ = -1;
}

// The check matters: kill with pid -1 would send the signal to every process this user may signal.
void WikiFixture::signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

bool WikiFixture::running() const {
    if (pid_ < 0) return false;
    // WNOWAIT: looking must not reap, stop() still reports the status.
    siginfo_t info{};
    // With WNOHANG the call succeeds even when the child has not ended, and si_pid is then 0;
    // after the child's end it holds its pid.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == 0;
}

// Runs the binary to its end and returns its status, or -1 after 30 seconds. pid_ is not touched
// and the output has its own files, so this can be used beside a wiki started by start. With
// foreground false the program may leave a daemon, which daemon_pid finds.
int WikiFixture::run_binary(const std::vector<std::string> &args, std::string *err,
                            bool foreground) {
    write_config();
    std::string outPath = root + "/run-stdout.txt";
    std::string errPath = root + "/run-stderr.txt";
    int pid = spawn(args, environment(foreground), outPath, errPath, closed_fds, inherited_fds,
                    nofile, held_to_file_modes);
    if (pid < 0) return -1;
    int st = wait_for(pid, 30000);
    if (st < 0) {
        kill(pid, SIGKILL);
        wait_for(pid, 5000);
    }
    if (err) *err = file_text(errPath);
    return st;
}

// Finds a wiki outside pid_ that runs with this fixture's HOME, or returns -1. As home lies in a
// directory made for this one test, wikis of other tests do not match.
int WikiFixture::daemon_pid() const {
    std::string want = "HOME=" + home;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc", ec)) {
        std::string name = e.path().filename().string();
        // Only the all-digit names in /proc are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        int pid = std::stoi(name);
        if (pid == pid_ || pid == getpid() || !process_alive(pid)) continue;
        std::error_code ec2;
        std::string exe = fs::read_symlink(e.path() / "exe", ec2).filename().string();
        // A prefix is enough, so a binary whose name goes on after "tarnwell" is found too.
        if (exe.rfind("tarnwell", 0) != 0) continue;
        std::string envs = file_text(e.path().string() + "/environ");
        size_t pos = 0;
        // environ holds its entries separated by zero bytes. Whole entries are compared, so a
        // longer path that merely begins with home is no match.
        while (pos < envs.size()) {
            size_t z = envs.find('\0', pos);
            if (z == std::string::npos) z = envs.size();
            if (envs.compare(pos, z - pos, want) == 0) return pid;
            pos = z + 1;
        }
    }
    return -1;
}

std::string WikiFixture::stderr_text() const {
    return file_text(stderrPath_);
}
std::string WikiFixture::stdout_text() const {
    return file_text(stdoutPath_);
}

// True for a listener of any process; start_once also checks who owns the socket.
bool WikiFixture::port_listening() const {
    return listening_inode(port) != 0;
}

// Returns a connected socket that the caller must close, or -1.
int WikiFixture::connect_client(int rcvbuf) const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    // Set before connect, because the window scale TCP can use is agreed on during the handshake.
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (!client_address.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (inet_pton(AF_INET, client_address.c_str(), &from.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends raw as it is and reads until the server closes, an error comes or timeout_ms has passed
// for the whole exchange. There is no error result: without a connection the record comes back
// unfilled, and after a time-out it holds what had arrived.
HttpResponse WikiFixture::request(const std::string &raw, int timeout_ms) {
    HttpResponse r;
    int fd = connect_client();
    if (fd < 0) return r;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Read while writing, so an early answer (413) is not lost to a reset.
    size_t sent = 0;
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[65536];
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0) break;
        // Room to write is asked for only while bytes are left; otherwise poll would return at
        // once each time and the loop would spin.
        pollfd p{fd, static_cast<short>(POLLIN | (sent < raw.size() ? POLLOUT : 0)), 0};
        int n = poll(&p, 1, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        // Reading goes first. A hang-up or an error is also passed to recv, which hands out data
        // still waiting before it reports the end.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t got = recv(fd, buf, sizeof buf, 0);
            if (got > 0) {
                r.raw.append(buf, static_cast<size_t>(got));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            break; // closed or reset
        }
        if (p.revents & POLLOUT) {
            ssize_t w = send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
            if (w > 0)
                sent += static_cast<size_t>(w);
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                sent = raw.size(); // the server stopped reading; keep listening
        }
    }
    close(fd);

    size_t eol = r.raw.find('\n');
    // Something that does not begin as an HTTP answer goes into body whole, and status, statusLine
    // and head are not set.
    if (r.raw.rfind("HTTP/", 0) != 0 || eol == std::string::npos) {
        r.body = r.raw;
        return r;
    }
    r.statusLine = r.raw.substr(0, eol);
    if (!r.statusLine.empty() && r.statusLine.back() == '\r') r.statusLine.pop_back();
    size_t sp = r.statusLine.find(' ');
    // atoi stops at the first character that is no digit: from "HTTP/1.0 303 See Other" it takes
    // 303.
    if (sp != std::string::npos) r.status = atoi(r.statusLine.c_str() + sp + 1);
    // The head ends at the first empty line (LF or CRLF endings).
    size_t pos = eol + 1;
    while (pos < r.raw.size()) {
        size_t next = r.raw.find('\n', pos);
        if (next == std::string::npos) {
            // The answer broke off inside the head: what there is becomes head, and body is not
            // set.
            r.head = r.raw.substr(eol + 1);
            return r;
        }
        // The line is empty when its line feed comes at once or after a single CR. head then holds
        // the lines between the status line and this one with their line ends, and body starts
        // right after it.
        if (next == pos || (next == pos + 1 && r.raw[pos] == '\r')) {
            r.head = r.raw.substr(eol + 1, pos - eol - 1);
            r.body = r.raw.substr(next + 1);
            return r;
        }
        pos = next + 1;
    }
    r.head = r.raw.substr(eol + 1);
    return r;
}

// HTTP/1.0 without a keep-alive header: request relies on the server closing the connection after
// its answer.
HttpResponse WikiFixture::get(const std::string &path, const std::string &cookies) {
    std::string raw = "GET " + path + " HTTP/1.0\r\n";
    if (!cookies.empty()) raw += "Cookie: " + cookies + "\r\n";
    raw += "\r\n";
    return request(raw);
}

std::string WikiFixture::form_token(const std::string &cookies) {
    if (cookies.empty()) return "";
    // One token is remembered for each cookie string. A failed lookup is not stored, so the next
    // call asks the server again.
    auto known = formTokens.find(cookies);
    if (known != formTokens.end()) return known->second;
    // The refused method's page: the menu bar's logoff form carries the
    // token, and no view is counted.
    std::string token = form_token_in(get("/Save/Result", cookies).body);
    if (!token.empty()) formTokens[cookies] = token;
    return token;
}

// The value of the first formtoken field in the page, or "" when it has none.
std::string form_token_in(const std::string &page) {
    const std::string mark = "name=\"formtoken\" value=\"";
    size_t at = page.find(mark);
    if (at == std::string::npos) return "";
    at += mark.size();
    return page.substr(at, page.find('"', at) - at);
}

HttpResponse WikiFixture::logoff(const std::string &cookies, const std::string &path) {
    return post(path, "logoff=yes", cookies);
}

HttpResponse WikiFixture::post(const std::string &path, const std::string &body_in,
                               const std::string &cookies) {
    std::string body = body_in;
    // The token is added only for a request with cookies whose body has no formtoken yet, so a
    // test can send a wrong or an empty one by writing the field itself. "logoff=yes" goes out as
    // "logoff=yes&formtoken=...". The body must be complete before its length goes into the header
    // below.
    if (!cookies.empty() && body.find("formtoken=") == std::string::npos) {
        std::string token = form_token(cookies);
        if (!token.empty()) body += (body.empty() ? "formtoken=" : "&formtoken=") + token;
    }
    std::string raw = "POST " + path + " HTTP/1.0\r\n";
    raw += "Content-Type: application/x-www-form-urlencoded\r\n";
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!cookies.empty()) raw += "Cookie: " + cookies + "\r\n";
    raw += "\r\n" + body;
    return request(raw);
}

HttpResponse WikiFixture::save(const std::string &cookies,
                               const std::vector<std::pair<std::string, std::string>> &fields) {
    return post("/Save/Result", form_body(fields), cookies);
}

// Builds a multipart body by hand. Each part starts with "--" and the boundary, and the last line
// has "--" after it as well; data must not contain that delimiter. filename goes in unescaped, so
// a quote in it would end the field early.
HttpResponse WikiFixture::upload_file(const std::string &page, const std::string &filename,
                                      const std::string &data, const std::string &cookies) {
    const std::string b = "----TarnWellFixtureBoundary";
    std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                       filename + "\"\r\n\r\n" + data + "\r\n--" + b + "--\r\n";
    // The token travels as a part of its own before the file; without one the upload is sent with
    // just the file.
    if (std::string token = form_token(cookies); !token.empty())
        body = "--" + b + "\r\nContent-Disposition: form-data; name=\"formtoken\"\r\n\r\n" + token +
               "\r\n" + body;
    return request("POST /Upload/" + page +
                   " HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=" + b +
                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nCookie: " + cookies +
                   "\r\n\r\n" + body);
}

// Returns the cookies to pass to later requests, or "" when the answer set none that can be used.
// The post itself carries no cookies, so no form token is looked up for it.
std::string WikiFixture::login(const std::string &user, const std::string &password) {
    HttpResponse r = post("/Wiki/StartPage",
                          "username=" + url_encode(user) + "&password=" + url_encode(password));
    std::string cookies = r.cookie_header();
    // A browser follows the See Other with its new cookies; so does this,
    // so the view it makes is counted as a browser's would be.
    std::string to = r.header("Location");
    if (r.status == 303 && !cookies.empty()) {
        size_t host = to.find("://");
        if (host != std::string::npos) {
            size_t path = to.find('/', host + 3);
            to = path == std::string::npos ? "/" : to.substr(path);
        }
        if (!to.empty() && to[0] == '/') get(to, cookies);
    }
    return cookies;
}

// Reads the link to the change feed from the user's own page, or gives "" when the page shows
// none.
std::string WikiFixture::feed_address(const std::string &user, const std::string &cookies) {
    std::string body = get("/Wiki/" + user, cookies).body;
    const std::string mark = "href=\"/Files/changes.rss?token=";
    size_t at = body.find(mark);
    if (at == std::string::npos) return "";
    // Skips the six characters of href=" so that the result starts with the slash of the path and
    // runs to the closing quote, as it was sent.
    at += 6;
    return body.substr(at, body.find('"', at) - at);
}

std::string WikiFixture::access_log() const {
    return file_text(accesslog);
}
std::string WikiFixture::error_log() const {
    return file_text(errorlog);
}
