// Integration-test fixture: writes a configuration under a temp HOME, seeds
// page files, starts the real tarnwell binary on a free loopback port,
// talks raw HTTP/1.0 and stops the daemon again.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct HttpResponse {
    std::string raw; // every byte received
    int status = 0;  // from the status line; 0 when there was none
    std::string statusLine;
    std::string head; // the header lines, as received
    std::string body; // after the first empty line
    // Value of the first header line of that name (case-insensitive), or "".
    std::string header(const std::string &name) const;
    // Every "Set-Cookie:" value, in order.
    std::vector<std::string> cookies() const;
    // The Cookie header a browser sends after this answer set its cookies
    // ("a=1; b=2"), the expired ones left out.
    std::string cookie_header() const;
};

// Percent-encodes all but letters, digits and "-_.~", as a browser's form does.
std::string url_encode(const std::string &s);
// A form body "name=value&..." from name/value pairs, values percent-encoded.
std::string form_body(const std::vector<std::pair<std::string, std::string>> &fields);
// A crypt hash of password with a fresh salt, as a page's meta stores it.
std::string hash_of(const char *password);
// The form token a page of the wiki carries ("" for none).
std::string form_token_in(const std::string &page);

// A free port for a test server, from outside the range the kernel hands
// to outgoing connections; 0 when none is free.
int free_test_port();

// Polls cond until it holds (true) or timeout_ms have passed (false): for
// what the server does on its own time, such as a signal's effect. The
// limit is generous, for a sanitizer build on a busy machine.
bool eventually(const std::function<bool()> &cond, int timeout_ms = 30000);

void sleep_ms(int ms);

// A client socket's side of an exchange, and what tests see of the wiki's
// process.
bool send_all(int fd, const std::string &s);
// Reads until the server closes (0) or resets (-1 with errno), at most
// timeout_ms, chunk bytes at a time with pause_ms after each; *err gets the
// errno of a failed read (0 after a clean end).
std::string read_to_end(int fd, int *err, int timeout_ms = 20000, size_t chunk = 65536,
                        int pause_ms = 0);
// The targets of the process's descriptors.
std::vector<std::string> open_files(int pid);
// Resident memory of a process in KiB, -1 when it cannot be read.
long rss_kib(int pid);
// User and system CPU time of a process, in clock ticks.
long cpu_ticks(int pid);

// Runs a program (found on PATH) to completion with stdin from /dev/null and
// returns its exit status (-1 when it could not run or took longer than
// timeout_ms); its standard output and error land in *out and *err. With
// env the program gets exactly that environment.
int run_program(const std::vector<std::string> &argv, std::string *out = nullptr,
                std::string *err = nullptr, const std::vector<std::string> *env = nullptr,
                int timeout_ms = 60000);
// The standard output of a shell command line (run by run_program).
std::string shell_output(const std::string &command);
// The program of that name on the test's own search path, or "".
std::string program_path(const std::string &name);

class WikiFixture : public ::testing::Test {
  protected:
    void SetUp() override;    // temp dirs and a default configuration
    void TearDown() override; // stops the wiki, removes the temp dirs

    // Configuration written by start(): section -> key -> value. SetUp fills
    // every required key (port chosen free, pagedir/filedir/imagedir/logs in
    // the temp dir, initialpassword "geheim", admin=WikiAdmin in
    // "Administration"). Erase a key to test its absence.
    std::map<std::string, std::map<std::string, std::string>> config;
    std::string wikiname = "testwiki";
    std::string root;     // temp dir; HOME is root + "/home"
    std::string home;     // root + "/home"
    std::string pagedir;  // root + "/pages"
    std::string filedir;  // root + "/files"
    std::string imagedir; // root + "/images"
    std::string errorlog, accesslog;
    int port = 0;
    // start() seeds WikiAdmin (unless the test wrote its page) as a wiki in
    // use has it: created by the wiki, its password "geheim" chosen since.
    // False leaves WikiAdmin to the wiki's first start, with the initial
    // password that its first login must change.
    bool seed_wikiadmin = true;
    // Extra environment for the daemon (LANG/LC_ALL default de_DE.ISO-8859-1).
    std::map<std::string, std::string> env;
    // Standard descriptors (0-2) the binary starts without, and descriptors
    // of the test process it inherits (all others are closed for it).
    std::vector<int> closed_fds;
    std::vector<int> inherited_fds;
    // Descriptor limit (soft and hard) of the started binary; 0 leaves it.
    int nofile = 0;
    // The started binary is held to file modes even when run by root (a
    // test of a file it may not read).
    bool held_to_file_modes = false;
    // The started binary leads a process group of its own (with the RCS
    // programs it runs), so a test can kill the whole group at once.
    bool own_process_group = false;
    // Divides the binary's time limits (request, write, shutdown, the wait
    // for a connection) by scale, for a test that waits one of them out.
    void scale_time_limits(int scale) { env["TARNWELL_TEST_TIME_SCALE"] = std::to_string(scale); }

    // Seeds <pagedir>/<name>.wik and, when meta is not empty, <name>.met.
    void write_page(const std::string &name, const std::string &text, const std::string &meta = "");
    // Seeds the home page of user name with that password hash, owned by
    // itself; the title is the name split before its inner capitals
    // ("HansMeier": "Hans Meier") unless one is given.
    void write_user(const std::string &name, const std::string &text, const std::string &hash,
                    const std::string &title = "");
    // Relative paths are taken relative to root.
    void write_file(const std::string &path, const std::string &content);
    std::string read_file(const std::string &path) const;
    // Writes config to home/.tarnwell/<wikiname>.ini (start() and
    // run_binary() call it).
    void write_config();
    std::string config_path() const;

    // Writes the configuration and starts the binary with TARNWELL_FOREGROUND=1
    // in the background; returns once the port accepts connections (true) or
    // the process died (false). stderr of the process goes to stderr_text().
    bool start();
    void stop(); // SIGTERM, waits for exit; idempotent
    // Exit status of the process stop() ended (-1: none, 128+n: signal n).
    int exit_status() const { return exitStatus_; }
    // Pid of the process start() started, or -1.
    int pid() const { return pid_; }
    // Sends a signal to the running process.
    void signal(int sig);
    // Pid of the process start() started, or -1.
    int server_pid() const { return pid_; }
    // Runs `tarnwell args...` to completion (no foreground flag unless given
    // in env) and returns its exit status; its stderr in *err. A daemon it
    // leaves behind is found by daemon_pid() and killed by TearDown.
    int run_binary(const std::vector<std::string> &args, std::string *err = nullptr,
                   bool foreground = false);
    // Pid of a tarnwell process running with this fixture's HOME, or -1.
    int daemon_pid() const;
    std::string stderr_text() const;
    std::string stdout_text() const;
    bool running() const;
    // True once something listens on 127.0.0.1:port (or every address).
    bool port_listening() const;

    // A client connection to 127.0.0.1:port (blocking), or -1; the caller
    // closes it. For requests sent slowly or left half-way.
    // rcvbuf > 0 makes the client's receive buffer that small, so a client
    // that does not read holds the server's answer back.
    int connect_client(int rcvbuf = 0) const;
    // The loopback address the client connections come from (such as
    // "127.0.0.2"); empty: the kernel's choice, 127.0.0.1.
    std::string client_address;
    // Raw request bytes as given; reads until the server closes. The limit
    // only keeps a hung server from hanging the test: a sanitizer build on
    // a busy machine may take many seconds for a large answer.
    HttpResponse request(const std::string &raw, int timeout_ms = 120000);
    HttpResponse get(const std::string &path, const std::string &cookies = "");
    // With cookies, the body gets the login's form token, as the wiki's own
    // forms carry it, unless it names one ("formtoken=") already.
    HttpResponse post(const std::string &path, const std::string &body,
                      const std::string &cookies = "");
    // The menu bar's logoff: posted to path with the login's form token.
    HttpResponse logoff(const std::string &cookies, const std::string &path = "/Wiki/StartPage");
    // The form token the wiki's pages carry for this login ("" for none),
    // read from a page once per Cookie value.
    std::string form_token(const std::string &cookies);
    // The edit form's fields, sent to /Save/Result.
    HttpResponse save(const std::string &cookies,
                      const std::vector<std::pair<std::string, std::string>> &fields);
    // One file as the upload form sends it, to /Upload/<page>.
    HttpResponse upload_file(const std::string &page, const std::string &filename,
                             const std::string &data, const std::string &cookies);
    // Logs in through the form fields and returns the Cookie header value
    // ("tarnwell-user=...; tarnwell-auth=...") for later requests.
    std::string login(const std::string &user, const std::string &password);
    // The personal feed address ("/Files/changes.rss?token=...") that the
    // user's own home page shows; "" when it shows none.
    std::string feed_address(const std::string &user, const std::string &cookies);

    std::string access_log() const;
    std::string error_log() const;

  private:
    std::map<std::string, std::string> formTokens;
    bool start_once();
    bool port_was_taken() const;
    std::vector<std::string> environment(bool foreground) const;
    int pid_ = -1;
    int exitStatus_ = -1;
    std::string stderrPath_;
    std::string stdoutPath_;
};
