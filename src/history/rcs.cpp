// Revision history through the RCS programs, each started directly with an
// argument vector (no shell), stdin from /dev/null, and always waited for.
#include "history/rcs.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/misc.h"
#include "http/http.h"
#include "http/svr.h"
#include "markup/parser.h"
#include "store/page.h"
#include "store/page_list.h"

namespace {

bool available = false;
// Text files whose RCS file was set to leave keywords alone during this run.
std::set<std::string> prepared;
// The note of the next check-in (rcs_set_note).
std::string pending_note;

// One child program. With want_output its standard output is readable
// through out(); otherwise it goes to /dev/null. The destructor closes the
// pipe and reaps the child, so no path leaves a zombie behind.
class Child {
  public:
    Child(const std::vector<std::string> &args, bool want_output) {
        int pfd[2] = {-1, -1};
        // Carries errno from a failed exec, so "cannot be started" is told
        // apart from a program that ran and failed.
        int efd[2] = {-1, -1};
        if (want_output && pipe2(pfd, O_CLOEXEC) != 0) return;
        if (pipe2(efd, O_CLOEXEC) != 0) {
            close_fd(pfd[0]);
            close_fd(pfd[1]);
            return;
        }
        int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devnull < 0) {
            for (int fd : {pfd[0], pfd[1], efd[0], efd[1]})
                close_fd(fd);
            return;
        }
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(devnull, 0);
            dup2(want_output ? pfd[1] : devnull, 1);
            dup2(devnull, 2);
            execvp(argv[0], argv.data());
            int err = errno;
            ssize_t w = write(efd[1], &err, sizeof err);
            (void)w;
            _exit(127);
        }
        close(devnull);
        close_fd(pfd[1]);
        close_fd(efd[1]);
        if (pid_ < 0) {
            close_fd(pfd[0]);
            close_fd(efd[0]);
            return;
        }
        int err = 0;
        ssize_t n;
        do {
            n = read(efd[0], &err, sizeof err);
        } while (n < 0 && errno == EINTR);
        close(efd[0]);
        if (n > 0) {
            close_fd(pfd[0]);
            wait();
            return;
        }
        started_ = true;
        if (want_output) out_ = fdopen(pfd[0], "r");
        if (want_output && !out_) close_fd(pfd[0]);
    }
    ~Child() { wait(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return started_; }
    FILE *out() { return out_; }
    // Exit status, or -1 when the child did not start or did not exit normally.
    int wait() {
        if (out_) {
            fclose(out_);
            out_ = nullptr;
        }
        if (pid_ > 0) {
            int st = 0;
            pid_t r;
            do {
                r = waitpid(pid_, &st, 0);
            } while (r < 0 && errno == EINTR);
            pid_ = -1;
            status_ = (r > 0 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
        }
        return status_;
    }

  private:
    static void close_fd(int fd) {
        if (fd >= 0) close(fd);
    }
    pid_t pid_ = -1;
    bool started_ = false;
    FILE *out_ = nullptr;
    int status_ = -1;
};

int run(const std::vector<std::string> &args) {
    Child c(args, false);
    return c.wait();
}

// GNU RCS's ci is a shell script that runs sed and then "rcs ci": where the
// rcs program takes the subcommand itself, a check-in is one process, not four.
std::vector<std::string> ci_prefix = {"ci"};

std::vector<std::string> ci_command(std::initializer_list<std::string> args) {
    std::vector<std::string> argv = ci_prefix;
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

bool rcs_is_available() {
    for (const char *prog : {"ci", "rlog", "rcsdiff", "rcs"})
        if (run({prog, "-V"}) != 0) return false;
    return true;
}

bool exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// ci -l would expand $Id$ and friends in the working file; keyword mode
// "o" keeps the page text exactly as saved. A missing RCS file is made
// that way even when it existed earlier in this run (removed since).
bool prepare(const std::string &pagename, const std::string &textfile, int *status = nullptr) {
    int rc = 0;
    bool have = exists(pagepath + "/RCS/" + pagename + ".wik,v") ||
                exists(pagepath + "/" + pagename + ".wik,v");
    if (have && prepared.count(textfile)) return true;
    rc = have ? run({"rcs", "-q", "-ko", textfile})
              : run({"rcs", "-q", "-i", "-ko", "-t-" + pagename, textfile});
    if (status) *status = rc;
    if (rc != 0) return false;
    prepared.insert(textfile);
    return true;
}

// One line of a child's output, or its next piece of at most max bytes when
// the line is longer; the newline stays with the text. False at the end.
bool read_piece(FILE *f, std::string &line, size_t max) {
    line.clear();
    int c;
    while (line.size() < max && (c = getc(f)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n') break;
    }
    return !line.empty();
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The text after the word at pos: leading blanks skipped, then up to the
// first of the stop characters (or the end), cut to max bytes.
std::string field(const std::string &line, size_t pos, const char *stops, size_t max) {
    while (pos < line.size() && is_blank(line[pos]))
        pos++;
    size_t end = line.find_first_of(stops, pos);
    if (end == std::string::npos) end = line.size();
    return line.substr(pos, std::min(end - pos, max));
}

constexpr size_t LOG_LINE_MAX = 1023;
constexpr size_t REVISION_MAX = 63;
constexpr size_t LOG_TEXT_MAX = 255;
constexpr size_t DIFF_LINE_MAX = 1048575;
// Lines of context around each change when the whole text is asked for:
// more than any page has.
constexpr int WHOLE_CONTEXT = 1000000;

// The date and time of a "date:" line. West of UTC the zone offset is
// "-05" rather than "+01"; the date's own dashes come before the blank, so
// a dash after it starts the offset.
std::string log_date(const std::string &line, size_t pos) {
    std::string date = field(line, pos, ";+\n", LOG_TEXT_MAX);
    size_t blank = date.find(' ');
    if (blank != std::string::npos) {
        size_t dash = date.find('-', blank);
        if (dash != std::string::npos) date.erase(dash);
    }
    return date;
}

// Page names come from the request as well; only a WikiWord keeps the
// path inside the page directory.
bool text_file(const char *pagename, std::string &path) {
    if (!pagename || !is_wikiword(pagename)) return false;
    path = pagepath + "/" + pagename + ".wik";
    return true;
}

// A radio button of the history's comparison form; only the screen has forms.
void write_choice(const char *name, const std::string &rev, bool checked) {
    if (out != &htm) return;
    svr_puts(server, "<input type=\"radio\" name=\"");
    svr_puts(server, name);
    svr_puts(server, "\" value=\"");
    xml_puts(rev.c_str());
    svr_puts(server, checked ? "\" checked>" : "\">");
}

// One history row: the two choices, the revision (a link to it), its date,
// its author with the note of its log message, and the difference from the
// revision before it (older is null for the first one).
void write_row(const char *pagename, const RcsRevision &rev, const RcsRevision *older, bool from,
               bool to) {
    out->TableRowBegin();
    out->TableCellBegin();
    write_choice("rev1", rev.revision, from);
    out->TableCellEnd();
    out->TableCellBegin();
    write_choice("rev2", rev.revision, to);
    out->TableCellEnd();
    out->TableNumberBegin();
    std::string url = std::string("/Revision/") + pagename + "?rev=" + rev.revision;
    out->external_link(url.c_str(), rev.revision.c_str());
    out->TableNumberEnd();
    out->TableCellBegin();
    out->Puts(rev.date.c_str());
    out->TableCellEnd();
    out->TableCellBegin();
    // A revision without a "user:" line names nobody rather than someone else.
    if (!rev.user.empty()) rcs_print_user(rev.user.c_str());
    if (!rev.note.empty()) out->Puts((" (" + rev.note + ")").c_str());
    out->TableCellEnd();
    out->TableCellBegin();
    rcs_print_diff(pagename, older ? older->revision.c_str() : nullptr, rev.revision.c_str());
    out->TableCellEnd();
    out->TableRowEnd();
}

bool starts_with(const std::string &s, const char *prefix) {
    return s.rfind(prefix, 0) == 0;
}

// A file line of rcsdiff's head ("*** path<tab>date<tab>revision") as
// the page, the revision (a link to it), its date and its author: the
// server's paths are none of the reader's business.
void write_diff_head(const char *pagename, const std::string &line,
                     const std::vector<RcsRevision> &revs) {
    std::string text = line.substr(0, line.find_last_not_of('\n') + 1);
    std::string rev = text.substr(text.find_last_of('\t') + 1);
    const RcsRevision *r = rcs_find_revision(revs, rev.c_str());
    out->Puts(line[0] == '*' ? "Von: " : "Nach: ");
    std::string label = std::string(pagename) + ", Version " + rev;
    if (!r) {
        out->Puts(label.c_str());
        return;
    }
    std::string url = std::string("/Revision/") + pagename + "?rev=" + rev;
    out->external_link(url.c_str(), label.c_str());
    out->Puts((", " + r->date).c_str());
    if (r->user.empty()) return;
    out->Puts(", ");
    rcs_print_user(r->user.c_str());
}

// A page line of a difference. Its leading blanks stay visible (HTML
// would fold them away), since indentation is markup of its own.
void write_diff_text(const char *text) {
    for (; *text == ' ' || *text == '\t'; text++)
        svr_puts(server, *text == ' ' ? "&nbsp;" : "&nbsp;&nbsp;&nbsp;&nbsp;");
    out->Puts(text);
}

// One revision's entry of rlog's output begins with its "revision" line
// and ends with a line of dashes (or of equals signs after the last one).
bool is_separator(const std::string &line) {
    size_t n = line.find_last_not_of("\n");
    if (n == std::string::npos || n < 3) return false;
    return line.find_first_not_of(line[0] == '=' ? "=" : "-") > n;
}

std::vector<RcsRevision> parse_rlog(FILE *f) {
    std::vector<RcsRevision> revs;
    bool in_entry = false, after_date = false;
    std::string line;
    while (read_piece(f, line, LOG_LINE_MAX)) {
        if (is_separator(line)) {
            in_entry = after_date = false;
            continue;
        }
        size_t begin = 0;
        while (begin < line.size() && is_blank(line[begin]))
            begin++;
        size_t end = line.find_first_of(" \t\n", begin);
        if (end == std::string::npos) end = line.size();
        if (end == begin) continue;
        std::string word = line.substr(begin, end - begin);
        if (word == "revision") {
            revs.push_back({field(line, end, " \t\n", REVISION_MAX), "", "", ""});
            in_entry = true;
            after_date = false;
        } else if (!in_entry) {
            continue; // the file's header and description
        } else if (word == "date:") {
            revs.back().date = log_date(line, end);
            after_date = true;
        } else if (word == "user:") {
            revs.back().user = field(line, end, ";+\n", LOG_TEXT_MAX);
        } else if (after_date && word != "branches:" && revs.back().note.empty()) {
            revs.back().note = field(line, begin, "\n", LOG_TEXT_MAX);
        }
    }
    return revs;
}

void log_failure(const std::string &what, int status) {
    std::string msg = what + (status < 0 ? std::string(" (did not run to its end)")
                                         : " (exit status " + std::to_string(status) + ")");
    if (server)
        svr_write_errorlog(server, "error", msg.c_str());
    else
        fprintf(stderr, "Error: %s\n", msg.c_str());
}

bool has_rcs_file(const std::string &pagename) {
    return exists(pagepath + "/RCS/" + pagename + ".wik,v") ||
           exists(pagepath + "/" + pagename + ".wik,v");
}

// What a killed ci or rcs leaves in a directory: its lock, the new RCS file
// being written (",Name.wik,"), and the temporary working file beside the
// page ("Name.wik" and six characters of mkstemp's).
bool is_leftover(const char *name, bool pagedir) {
    size_t n = strlen(name);
    if (n >= 3 && name[0] == ',' && name[n - 1] == ',') return true;
    if (!pagedir) return false;
    const char *dot = strstr(name, ".wik");
    if (!dot || strlen(dot) != 10 || dot == name) return false;
    for (const char *p = dot + 4; *p; p++)
        if (!isalnum(static_cast<unsigned char>(*p))) return false;
    return is_wikiword(std::string(name, dot).c_str());
}

void remove_leftovers(const std::string &dir, bool pagedir) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent *de = readdir(d)) {
        if (!is_leftover(de->d_name, pagedir)) continue;
        std::string path = dir + "/" + de->d_name;
        if (unlink(path.c_str()) == 0)
            fprintf(stderr, "Info:  Removed %s, left by an interrupted check-in.\n", path.c_str());
    }
    closedir(d);
}

} // namespace

void rcs_remove_leftovers(const char *pagedir) {
    if (!pagedir || !*pagedir) return;
    remove_leftovers(pagedir, true);
    remove_leftovers(std::string(pagedir) + "/RCS", false);
}

void rcs_init() {
    available = rcs_is_available();
    ci_prefix = {"ci"};
    if (available && run({"rcs", "ci", "-V"}) == 0) ci_prefix = {"rcs", "ci"};
    fputs(available ? "Info:  RCS is available and will be used.\n"
                    : "Info:  RCS not found, no version management.\n",
          stderr);
}

bool rcs_available() {
    return available;
}

void rcs_set_note(const char *note) {
    pending_note = note ? note : "";
    // One line: rlog lists the log message line by line.
    pending_note.resize(std::min(pending_note.find_first_of("\r\n"), pending_note.size()));
}

bool rcs_checkin(const char *pagename, const char *username) {
    if (!pagename) return true;
    std::string note = std::exchange(pending_note, std::string());
    if (!note.empty()) {
        if (rcs_checkin_note(pagename, username, note.c_str())) return true;
        if (server)
            svr_write_errorlog(server, "error",
                               (std::string("Check-in of page ") + pagename +
                                " failed, its revision is not recorded")
                                   .c_str());
        return false;
    }
    std::string name = pagename;
    std::string textfile = pagepath + "/" + name + ".wik";
    // With keywords expanded the check-in would rewrite the text; skip it.
    int status = 0;
    if (!prepare(name, textfile, &status)) {
        log_failure("Could not prepare the history of page " + name +
                        ", its revision is not recorded",
                    status);
        return false;
    }
    status = run(ci_command({"-q", "-l", "-t-" + name,
                             std::string("-muser: ") + (username ? username : ""), textfile}));
    if (status != 0) {
        log_failure("Check-in of page " + name + " failed, its revision is not recorded", status);
        return false;
    }
    return true;
}

bool rcs_log(const char *pagename, size_t *rows) {
    if (rows) *rows = 0;
    std::string path;
    if (!text_file(pagename, path)) return false;
    Child rlog({"rlog", "-zLT", path}, true);
    if (!rlog.started() || !rlog.out()) return false;
    std::vector<RcsRevision> revs = parse_rlog(rlog.out());
    // A page never checked in has no history to list; any other failure
    // means a history that cannot be read.
    int status = rlog.wait();
    if (status != 0 && has_rcs_file(pagename))
        log_failure(std::string("rlog failed for page ") + pagename, status);
    rcs_write_rows(pagename, revs);
    if (rows) *rows = revs.size();
    return true;
}

void rcs_write_rows(const char *pagename, const std::vector<RcsRevision> &revs) {
    // Newest first; the form starts out comparing the last change.
    for (size_t i = 0; i < revs.size(); i++)
        write_row(pagename, revs[i], i + 1 < revs.size() ? &revs[i + 1] : nullptr,
                  i == 1 || revs.size() == 1, i == 0);
}

void rcs_print_user(const char *username) {
    Page *page = username ? pagelist_find_page(username) : nullptr;
    if (!page)
        out->BrokenLink(username ? username : "");
    else if (page_is_seen(page))
        out->InternalLink(username, page_get_title(page), page_get_type(page));
    else
        out->Puts(page_get_title(page));
}

void rcs_print_diff(const char *pagename, const char *rev1, const char *rev2) {
    auto given = [](const char *s) { return s && *s; };
    if (!given(pagename) || !given(rev1) || !given(rev2)) {
        svr_puts(server, "diff\n");
        return;
    }
    svr_puts(server, "<a class=\"gotopage\" href=\"/Diff/");
    xml_puts(pagename);
    svr_puts(server, "?rev1=");
    xml_puts(rev1);
    svr_puts(server, "&rev2=");
    xml_puts(rev2);
    svr_puts(server, "\" title=\"");
    xml_puts(rev1);
    svr_puts(server, " - ");
    xml_puts(rev2);
    svr_puts(server, "\">diff</a>\n");
}

bool rcs_diff(const char *pagename, const char *revision1, const char *revision2, bool whole) {
    std::string path;
    if (!text_file(pagename, path)) return false;
    // Only known revision numbers reach rcsdiff, which would otherwise
    // compare the nearest lower revision it has.
    if (!rcs_is_revision(revision1) || !rcs_is_revision(revision2)) return false;
    std::vector<RcsRevision> revs = rcs_revisions(pagename);
    if (!rcs_find_revision(revs, revision1) || !rcs_find_revision(revs, revision2)) return false;
    Child rcsdiff({"rcsdiff", "-q", whole ? "-C" + std::to_string(WHOLE_CONTEXT) : "-c", "-zLT",
                   std::string("-r") + revision1, std::string("-r") + revision2, path},
                  true);
    if (!rcsdiff.started() || !rcsdiff.out()) return false;

    // Block kinds: 0 head, 1 hunk separator, 2 old part, 3 new part.
    // Line kinds: 0 plain, 1 added, 2 deleted, 3 changed.
    int block = 0, lastBlock = 0, kind = 0, lastKind = 0;
    svr_puts(server, "<div class=\"diff\">\n");
    svr_puts(server, "<div class=\"head\">\n");
    std::string line;
    bool any = false;
    while (read_piece(rcsdiff.out(), line, DIFF_LINE_MAX)) {
        any = true;
        // diff's note on a last line without line feed is not page text.
        if (starts_with(line, "\\")) continue;
        if (starts_with(line, "****")) {
            block = 1;
        } else if (block != 0 && (starts_with(line, "*** ") || starts_with(line, "--- "))) {
            block = line[0] == '*' ? 2 : 3;
            continue;
        }
        if (starts_with(line, "+ "))
            kind = 1;
        else if (starts_with(line, "- "))
            kind = 2;
        else if (starts_with(line, "! "))
            kind = 3;
        else
            kind = 0;
        if (block != lastBlock) {
            // A marked division still open belongs to the part that ends
            // here; closing it keeps the parts side by side, not nested.
            if (lastKind != 0) {
                svr_puts(server, "</div>\n");
                lastKind = 0;
            }
            svr_puts(server, "</div>\n");
            if (block != 1) {
                out->RulerBegin();
                out->RulerEnd();
            }
            svr_puts(server, block == 2   ? "<div class=\"old\">\n"
                             : block == 3 ? "<div class=\"new\">\n"
                                          : "<div class=\"head\">\n");
        }
        if (kind != lastKind) {
            static const char *const opens[] = {"", "<div class=\"added\">\n",
                                                "<div class=\"deleted\">\n",
                                                "<div class=\"changed\">\n"};
            if (lastKind != 0) svr_puts(server, "</div>\n");
            svr_puts(server, opens[kind]);
        }
        if (block == 0) {
            write_diff_head(pagename, line, revs);
            svr_puts(server, "<br>\n");
        } else if (block != 1) {
            write_diff_text(line.size() > 2 ? line.c_str() + 2 : "");
            svr_puts(server, "<br>\n");
        }
        lastBlock = block;
        lastKind = kind;
    }
    if (!any) {
        out->Puts("Die beiden Versionen sind gleich.");
        svr_puts(server, "<br>\n");
    }
    if (lastKind != 0) svr_puts(server, "</div>\n");
    svr_puts(server, "</div>\n");
    svr_puts(server, "</div>");
    // 0: no difference, 1: differences; anything else is trouble, such as
    // a revision that does not exist.
    int status = rcsdiff.wait();
    if (status != 0 && status != 1)
        log_failure(std::string("rcsdiff failed for page ") + pagename, status);
    return true;
}

// A deleted page's history is moved aside, not left for whoever saves a new
// page of that name: it may hold the text of a hidden page. The renamed
// file keeps the revisions for an administrator.
void rcs_retire(const char *pagename) {
    if (!pagename || !is_wikiword(pagename)) return;
    std::string suffix = ".deleted-" + std::to_string(static_cast<long long>(time(nullptr)));
    for (const std::string &file :
         {pagepath + "/RCS/" + pagename + ".wik,v", pagepath + "/" + pagename + ".wik,v"}) {
        if (!exists(file)) continue;
        std::string to = file + suffix;
        for (int n = 1; exists(to); n++)
            to = file + suffix + "-" + std::to_string(n);
        if (rename(file.c_str(), to.c_str()) != 0 && server)
            svr_write_errorlog(server, "error", ("Could not move aside " + file).c_str());
    }
}

bool rcs_is_revision(const char *text) {
    if (!text) return false;
    size_t len = strlen(text), fields = 1;
    if (len == 0 || len > REVISION_MAX) return false;
    bool digit = false; // the current field has a digit
    for (const char *p = text; *p; p++) {
        if (*p >= '0' && *p <= '9') {
            digit = true;
        } else if (*p == '.' && digit) {
            digit = false;
            fields++;
        } else {
            return false;
        }
    }
    // Branch numbers have an odd count of fields, revisions an even one.
    return digit && fields % 2 == 0;
}

std::vector<RcsRevision> rcs_revisions(const char *pagename) {
    std::string path;
    if (!text_file(pagename, path)) return {};
    Child rlog({"rlog", "-zLT", path}, true);
    if (!rlog.started() || !rlog.out()) return {};
    std::vector<RcsRevision> revs = parse_rlog(rlog.out());
    // No RCS file, or one rlog could not read: no history to go by.
    if (int status = rlog.wait(); status != 0) {
        if (has_rcs_file(pagename))
            log_failure(std::string("rlog failed for page ") + pagename, status);
        return {};
    }
    return revs;
}

const RcsRevision *rcs_find_revision(const std::vector<RcsRevision> &revs, const char *revision) {
    for (const RcsRevision &r : revs)
        if (revision && r.revision == revision) return &r;
    return nullptr;
}

std::optional<std::string> rcs_checkout(const char *pagename, const char *revision) {
    std::string path;
    if (!text_file(pagename, path) || !rcs_is_revision(revision)) return std::nullopt;
    // co takes the nearest lower revision for one it does not have, so the
    // revision must be in the list.
    if (!rcs_find_revision(rcs_revisions(pagename), revision)) return std::nullopt;
    // -ko gives the text as it was checked in, whatever the keyword mode.
    Child co({"co", "-q", "-ko", "-p", std::string("-r") + revision, path}, true);
    if (!co.started() || !co.out()) return std::nullopt;
    std::string text;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, co.out())) > 0)
        text.append(buf, n);
    if (co.wait() != 0) return std::nullopt;
    return text;
}

bool rcs_checkin_note(const char *pagename, const char *username, const char *note) {
    if (!pagename || !is_wikiword(pagename)) return false;
    std::string name = pagename;
    std::string textfile = pagepath + "/" + name + ".wik";
    if (!prepare(name, textfile)) return false;
    std::string msg = std::string("-muser: ") + (username ? username : "");
    if (note && *note) msg += std::string("\n") + note;
    return run(ci_command({"-q", "-l", "-f", "-t-" + name, msg, textfile})) == 0;
}

bool rcs_rename(const char *from, const char *to) {
    if (!from || !to || !is_wikiword(from) || !is_wikiword(to)) return false;
    const std::string dirs[] = {pagepath + "/RCS/", pagepath + "/"};
    for (const std::string &dir : dirs)
        if (exists(dir + to + ".wik,v")) return false;
    for (const std::string &dir : dirs) {
        std::string src = dir + from + ".wik,v";
        if (!exists(src)) continue;
        if (rename(src.c_str(), (dir + to + ".wik,v").c_str()) != 0) return false;
    }
    return true;
}

// Merging a refused save and showing what it would have changed: the texts
// go to files of a private temporary directory, and the programs (merge from
// RCS, diff from the diff tools RCS itself runs) are given a time limit, since
// the server waits for them.
namespace {

constexpr int TEXT_TOOL_TIMEOUT_MS = 10000;

// The three texts of a merge, each in a file of its own; all removed again.
class TextFiles {
  public:
    TextFiles() {
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnwell-XXXXXX";
        if (mkdtemp(tmpl.data())) dir_ = tmpl;
    }
    ~TextFiles() {
        for (const std::string &f : files_)
            unlink(f.c_str());
        if (!dir_.empty()) rmdir(dir_.c_str());
    }
    TextFiles(const TextFiles &) = delete;
    TextFiles &operator=(const TextFiles &) = delete;

    // The path of a new file holding text, or "" when it cannot be written.
    std::string add(const std::string &text) {
        if (dir_.empty()) return "";
        std::string path = dir_ + "/" + std::to_string(files_.size());
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return "";
        files_.push_back(path);
        bool ok = tw_write_all(fd, text);
        close(fd);
        return ok ? path : "";
    }

  private:
    std::string dir_;
    std::vector<std::string> files_;
};

// Runs a program with its standard output collected; its exit status, or -1
// when it could not be started, did not end normally or ran past the time
// limit (it is killed then).
int run_collect(const std::vector<std::string> &args, std::string &output) {
    output.clear();
    int pfd[2];
    if (pipe2(pfd, O_CLOEXEC) != 0) return -1;
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0) {
        close(pfd[0]);
        close(pfd[1]);
        return -1;
    }
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(devnull, 0);
        dup2(pfd[1], 1);
        dup2(devnull, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(devnull);
    close(pfd[1]);
    if (pid < 0) {
        close(pfd[0]);
        return -1;
    }
    int deadline = get_time() + TEXT_TOOL_TIMEOUT_MS;
    bool timed_out = false;
    char buf[8192];
    for (;;) {
        int left =
            static_cast<int>(static_cast<unsigned>(deadline) - static_cast<unsigned>(get_time()));
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{pfd[0], POLLIN, 0};
        int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            timed_out = r == 0;
            if (r < 0) break;
            continue;
        }
        ssize_t n = read(pfd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buf, static_cast<size_t>(n));
    }
    close(pfd[0]);
    if (timed_out) kill(pid, SIGKILL);
    int st = 0;
    pid_t w;
    do {
        w = waitpid(pid, &st, 0);
    } while (w < 0 && errno == EINTR);
    if (timed_out || w != pid || !WIFEXITED(st) || WEXITSTATUS(st) == 127) return -1;
    return WEXITSTATUS(st);
}

// diff3 and diff read lines; a text without a final line feed gets one.
std::string as_lines(const std::string &text) {
    if (text.empty() || text.back() == '\n') return text;
    return text + "\n";
}

} // namespace

bool rcs_has_history(const char *pagename) {
    if (!pagename || !is_wikiword(pagename)) return false;
    return exists(pagepath + "/RCS/" + pagename + ".wik,v") ||
           exists(pagepath + "/" + pagename + ".wik,v");
}

int rcs_merge(const std::string &saved, const std::string &base, const std::string &mine,
              std::string &merged) {
    TextFiles files;
    std::string fs = files.add(as_lines(saved)), fb = files.add(as_lines(base)),
                fm = files.add(as_lines(mine));
    if (fs.empty() || fb.empty() || fm.empty()) return -1;
    int rc = run_collect({"merge", "-p", "-q", "-L", "Gespeicherte Fassung", "-L",
                          "Ausgangsfassung", "-L", "Ihre Fassung", fs, fb, fm},
                         merged);
    if (rc != 0 && rc != 1) {
        merged.clear();
        return -1;
    }
    // Only the line feed added for the merge is taken away again.
    if (mine.empty() || mine.back() != '\n')
        if (!merged.empty() && merged.back() == '\n') merged.pop_back();
    return rc;
}

bool rcs_text_diff(const std::string &saved, const std::string &mine, std::string &diff) {
    TextFiles files;
    std::string fs = files.add(as_lines(saved)), fm = files.add(as_lines(mine));
    if (fs.empty() || fm.empty()) return false;
    int rc = run_collect(
        {"diff", "-u", "--label", "Gespeicherte Fassung", "--label", "Ihre Fassung", fs, fm}, diff);
    if (rc != 0 && rc != 1) {
        diff.clear();
        return false;
    }
    return true;
}

bool rcs_unretire(const char *pagename, const std::string &suffix) {
    if (!pagename || !is_wikiword(pagename) || rcs_has_history(pagename)) return false;
    if (suffix.rfind(".deleted-", 0) != 0 || suffix.find('/') != std::string::npos) return false;
    for (const std::string &file :
         {pagepath + "/RCS/" + pagename + ".wik,v", pagepath + "/" + pagename + ".wik,v"}) {
        if (!exists(file + suffix)) continue;
        // Made to keep keywords again on the next check-in of this run.
        prepared.erase(pagepath + "/" + pagename + ".wik");
        return rename((file + suffix).c_str(), file.c_str()) == 0;
    }
    return false;
}

bool rcs_checkin_found(const char *pagename, const char *username) {
    if (!pagename || !is_wikiword(pagename)) return false;
    std::string name = pagename;
    std::string textfile = pagepath + "/" + name + ".wik";
    if (!prepare(name, textfile)) return false;
    std::string msg = std::string("-muser: ") + (username ? username : "") +
                      "\nvor der Versionsgeschichte gespeichert";
    // -d alone dates the revision by the file, when the text was written.
    return run(ci_command({"-q", "-l", "-d", "-t-" + name, msg, textfile})) == 0;
}
