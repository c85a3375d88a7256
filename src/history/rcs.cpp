// Revision history through the RCS programs, each started directly with an
// argument vector (no shell), stdin from /dev/null, and always waited for.
#include "history/rcs.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/charset.h"
#include "base/fd.h"
#include "base/log.h"
#include "base/misc.h"
#include "history/child.h"
#include "store/journal.h"
#include "store/page_list.h"

namespace {

bool available = false;
// Text files whose RCS file was set to leave keywords alone during this run.
std::set<std::string> prepared;
// The note of the next check-in (rcs_set_note), or its edit summary
// (rcs_set_summary).
std::string pending_note;
bool pending_summary = false;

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

// Every program present (exit status 0 with -V). The probes run side by
// side: GNU RCS's ci, rlog and rcsdiff are shell scripts that start a sed and
// then rcs, and one after the other they took a good part of the start-up.
// with_ci says whether "rcs ci -V", run beside them, worked too.
bool rcs_is_available(bool *with_ci) {
    Child probes[] = {{{"ci", "-V"}, false},
                      {{"rlog", "-V"}, false},
                      {{"rcsdiff", "-V"}, false},
                      {{"rcs", "-V"}, false},
                      {{"rcs", "ci", "-V"}, false}};
    bool all = true;
    for (int i = 0; i < 4; i++)
        all = probes[i].wait() == 0 && all;
    *with_ci = probes[4].wait() == 0;
    return all;
}

bool exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool has_rcs_file(const std::string &pagename);
void log_failure(const std::string &what, int status);

// Whether the page's revision file holds no lock at all, as a check-in made
// by hand without -l leaves it ("rlog -L -R" names only files with locks).
bool unlocked(const std::string &textfile) {
    Child c({"rlog", "-L", "-R", textfile}, true);
    FILE *out = c.out();
    if (!out) return false;
    bool named = getc(out) != EOF;
    return c.wait() == 0 && !named;
}

// Runs a check-in (ci -l, which needs the head locked); when it fails on a
// revision file that holds no lock, the lock is set (rcs -l) and it runs
// once more. A lock someone holds is never broken.
int checkin(const std::string &pagename, const std::string &textfile,
            const std::vector<std::string> &args) {
    int status = run(args);
    if (status == 0 || !has_rcs_file(pagename) || !unlocked(textfile)) return status;
    int locked = run({"rcs", "-q", "-l", textfile});
    if (locked != 0) {
        log_failure("Could not lock the unlocked revision file of page " + pagename, locked);
        return status;
    }
    if (!log_write("notice", ("Revision file of page " + pagename +
                              " had no lock (checked in by hand?): lock set")
                                 .c_str()))
        fprintf(stderr, "Info:  Revision file of page %s had no lock: lock set.\n",
                pagename.c_str());
    return run(args);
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

// A line holds a whole note: a summary of SUMMARY_MAX characters, each a
// reference of up to ten bytes at most.
constexpr size_t LOG_LINE_MAX = 2047;
constexpr size_t REVISION_MAX = 63;
constexpr size_t LOG_TEXT_MAX = 255;
constexpr size_t NOTE_MAX = 2047;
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

// One revision's entry of rlog's output begins with its "revision" line
// and ends with a line of dashes (or of equals signs after the last one).
bool is_separator(const std::string &line) {
    size_t n = line.find_last_not_of("\n");
    if (n == std::string::npos || n < 3) return false;
    return line.find_first_not_of(line[0] == '=' ? "=" : "-") > n;
}

std::vector<RcsRevision> parse_rlog(FILE *f) {
    std::vector<RcsRevision> revs;
    bool in_entry = false, after_date = false, after_user = false;
    std::string line;
    while (read_piece(f, line, LOG_LINE_MAX)) {
        if (is_separator(line)) {
            in_entry = after_date = after_user = false;
            continue;
        }
        size_t begin = 0;
        while (begin < line.size() && is_blank(line[begin]))
            begin++;
        size_t end = line.find_first_of(" \t\n", begin);
        if (end == std::string::npos) end = line.size();
        if (end == begin) continue;
        std::string word = line.substr(begin, end - begin);
        if (after_user) {
            // The line after "user:" is the note as written, whatever its
            // first word: an edit summary must not pass for an author or
            // a revision.
            revs.back().note = field(line, begin, "\n", NOTE_MAX);
            after_user = false;
        } else if (word == "revision") {
            revs.push_back({field(line, end, " \t\n", REVISION_MAX), "", "", ""});
            in_entry = true;
            after_date = after_user = false;
        } else if (!in_entry) {
            continue; // the file's header and description
        } else if (word == "date:") {
            revs.back().date = log_date(line, end);
            after_date = true;
        } else if (word == "user:" && revs.back().user.empty() && revs.back().note.empty()) {
            revs.back().user = field(line, end, ";+\n", LOG_TEXT_MAX);
            after_user = true;
        } else if (after_date && word != "branches:" && revs.back().note.empty()) {
            revs.back().note = field(line, begin, "\n", LOG_TEXT_MAX);
        }
    }
    return revs;
}

void log_failure(const std::string &what, int status) {
    std::string msg = what + (status < 0 ? std::string(" (did not run to its end)")
                                         : " (exit status " + std::to_string(status) + ")");
    if (!log_write("error", msg.c_str())) fprintf(stderr, "Error: %s\n", msg.c_str());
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
    UniqueDir d(opendir(dir.c_str()));
    if (!d) return;
    while (struct dirent *de = readdir(d.get())) {
        if (!is_leftover(de->d_name, pagedir)) continue;
        std::string path = dir + "/" + de->d_name;
        if (unlink(path.c_str()) == 0)
            fprintf(stderr, "Info:  Removed %s, left by an interrupted check-in.\n", path.c_str());
    }
}

// The text of one revision of a revision file; -ko gives it as it was
// checked in, whatever the keyword mode.
std::optional<std::string> checked_out(const std::string &revision, const std::string &path) {
    Child co({"co", "-q", "-ko", "-p", "-r" + revision, path}, true);
    if (!co.started() || !co.out()) return std::nullopt;
    std::string text;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, co.out())) > 0)
        text.append(buf, n);
    if (co.wait() != 0) return std::nullopt;
    return text;
}

} // namespace

void rcs_remove_leftovers(const char *pagedir) {
    if (!pagedir || !*pagedir) return;
    remove_leftovers(pagedir, true);
    remove_leftovers(std::string(pagedir) + "/RCS", false);
}

void rcs_init() {
    bool with_ci = false;
    available = rcs_is_available(&with_ci);
    ci_prefix = {"ci"};
    if (available && with_ci) ci_prefix = {"rcs", "ci"};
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
    pending_summary = false;
}

std::string rcs_clean_summary(const char *summary) {
    std::string out;
    size_t chars = 0;
    for (const char *p = summary ? summary : ""; *p && chars < SUMMARY_MAX;) {
        unsigned char c = static_cast<unsigned char>(*p);
        // A character beyond the stored set is one reference, cut whole.
        size_t n = c == '&' ? std::max<size_t>(charref_len(p), 1) : 1;
        // Line breaks and control characters would split the log message.
        if (c >= 0x20 && c != 0x7f) {
            out.append(p, n);
            chars++;
        }
        p += n;
    }
    size_t first = out.find_first_not_of(' '), last = out.find_last_not_of(' ');
    if (first == std::string::npos) return {};
    out = out.substr(first, last - first + 1);
    // rlog ends an entry at a line of dashes or equals signs.
    if (out.find_first_not_of("-=") == std::string::npos) return {};
    return out;
}

void rcs_set_summary(const char *summary) {
    pending_note = rcs_clean_summary(summary);
    pending_summary = !pending_note.empty();
}

bool rcs_checkin(const char *pagename, const char *username) {
    if (!pagename) return true;
    std::string note = std::exchange(pending_note, std::string());
    bool summary = std::exchange(pending_summary, false);
    if (!note.empty() && !summary) {
        if (rcs_checkin_note(pagename, username, note.c_str())) return true;
        log_write("error", (std::string("Check-in of page ") + pagename +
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
    // A summary goes under the author's line; unlike a note it forces no
    // revision of an unchanged text.
    std::string msg = std::string("-muser: ") + (username ? username : "");
    if (summary) msg += "\n" + note;
    status = checkin(name, textfile, ci_command({"-q", "-l", "-t-" + name, msg, textfile}));
    if (status != 0) {
        log_failure("Check-in of page " + name + " failed, its revision is not recorded", status);
        return false;
    }
    return true;
}

// A deleted page's history is moved aside, not left for whoever saves a new
// page of that name: it may hold the text of a hidden page. The renamed
// file keeps the revisions for an administrator.
void rcs_retire(Journal &j, const char *pagename, const std::string &suffix) {
    if (!pagename || !is_wikiword(pagename)) return;
    std::string name = std::string(pagename) + ".wik,v";
    for (const std::string &rel : {"RCS/" + name, name})
        if (exists(pagepath + "/" + rel)) j.move(rel, rel + suffix);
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

bool rcs_read_log(const char *pagename, std::vector<RcsRevision> &revs, int *status) {
    revs.clear();
    std::string path;
    if (!text_file(pagename, path)) return false;
    Child rlog({"rlog", "-zLT", path}, true);
    if (!rlog.started() || !rlog.out()) return false;
    revs = parse_rlog(rlog.out());
    // A page never checked in has no history to list; any other failure
    // means a history that cannot be read.
    int rc = rlog.wait();
    if (rc != 0 && has_rcs_file(pagename))
        log_failure(std::string("rlog failed for page ") + pagename, rc);
    if (status) *status = rc;
    return true;
}

std::vector<RcsRevision> rcs_revisions(const char *pagename) {
    std::vector<RcsRevision> revs;
    int status = 0;
    // No RCS file, or one rlog could not read: no history to go by.
    if (!rcs_read_log(pagename, revs, &status) || status != 0) return {};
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
    return checked_out(revision, path);
}

bool rcs_checkin_note(const char *pagename, const char *username, const char *note) {
    if (!pagename || !is_wikiword(pagename)) return false;
    std::string name = pagename;
    std::string textfile = pagepath + "/" + name + ".wik";
    if (!prepare(name, textfile)) return false;
    std::string msg = std::string("-muser: ") + (username ? username : "");
    if (note && *note) msg += std::string("\n") + note;
    return checkin(name, textfile, ci_command({"-q", "-l", "-f", "-t-" + name, msg, textfile})) ==
           0;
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
        return add_named(std::to_string(files_.size()), text);
    }
    // The same, under that name.
    std::string add_named(const std::string &name, const std::string &text) {
        if (dir_.empty()) return "";
        std::string path = dir_ + "/" + name;
        UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) return "";
        files_.push_back(path);
        bool ok = tw_write_all(fd.get(), text);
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
    Child child(args, true);
    if (!child.started() || child.out_fd() < 0) return -1;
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
        pollfd p{child.out_fd(), POLLIN, 0};
        int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            timed_out = r == 0;
            if (r < 0) break;
            continue;
        }
        ssize_t n = read(child.out_fd(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buf, static_cast<size_t>(n));
    }
    if (timed_out) child.kill_now();
    int status = child.wait();
    if (timed_out || status == 127) return -1;
    return status;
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

namespace {

// The labels of the merge's markers, which a save looks for again.
constexpr const char *MERGE_SAVED = "Gespeicherte Fassung";
constexpr const char *MERGE_MINE = "Ihre Fassung";

} // namespace

int rcs_merge(const std::string &saved, const std::string &base, const std::string &mine,
              std::string &merged) {
    TextFiles files;
    std::string fs = files.add(as_lines(saved)), fb = files.add(as_lines(base)),
                fm = files.add(as_lines(mine));
    if (fs.empty() || fb.empty() || fm.empty()) return -1;
    int rc = run_collect({"merge", "-p", "-q", "-L", MERGE_SAVED, "-L", "Ausgangsfassung", "-L",
                          MERGE_MINE, fs, fb, fm},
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

bool rcs_has_merge_markers(const std::string &text) {
    const std::string open = std::string("<<<<<<< ") + MERGE_SAVED,
                      middle = "=======", close = std::string(">>>>>>> ") + MERGE_MINE;
    int step = 0; // 0: before an opening line, 1: after it, 2: after the middle
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string_view line(text.data() + pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == open)
            step = 1;
        else if (step == 1 && line == middle)
            step = 2;
        else if (step == 2 && line == close)
            return true;
        pos = end + 1;
    }
    return false;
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

namespace {

// The revision file a deletion moved aside with suffix, relative to the
// page directory; "" when there is none.
std::string retired_file(const char *pagename, const std::string &suffix) {
    if (!pagename || !is_wikiword(pagename)) return "";
    if (suffix.rfind(".deleted-", 0) != 0 || suffix.find('/') != std::string::npos) return "";
    std::string name = std::string(pagename) + ".wik,v";
    for (const std::string &rel : {"RCS/" + name, name})
        if (exists(pagepath + "/" + rel + suffix)) return rel;
    return "";
}

} // namespace

bool rcs_unretire(Journal &j, const char *pagename, const std::string &suffix) {
    if (!pagename || rcs_has_history(pagename)) return false;
    std::string rel = retired_file(pagename, suffix);
    if (rel.empty()) return false;
    // Made to keep keywords again on the next check-in of this run.
    prepared.erase(pagepath + "/" + pagename + ".wik");
    j.move(rel + suffix, rel);
    return true;
}

std::optional<std::string> rcs_retired_text(const char *pagename, const std::string &suffix) {
    std::string rel = retired_file(pagename, suffix);
    if (rel.empty()) return std::nullopt;
    // The programs know an RCS file by its ending: a copy under the
    // page's own name, outside the page directory, is read instead.
    std::string data;
    {
        UniqueFd in(open((pagepath + "/" + rel + suffix).c_str(), O_RDONLY | O_CLOEXEC));
        if (!in) return std::nullopt;
        tw_read_all(in.get(), data);
    }
    TextFiles files;
    std::string copy = files.add_named(std::string(pagename) + ".wik,v", data);
    if (copy.empty()) return std::nullopt;
    std::vector<RcsRevision> revs;
    {
        Child rlog({"rlog", "-zLT", copy}, true);
        if (!rlog.started() || !rlog.out()) return std::nullopt;
        revs = parse_rlog(rlog.out());
        if (rlog.wait() != 0 || revs.empty()) return std::nullopt;
    }
    return checked_out(revs.front().revision, copy);
}

bool rcs_checkin_found(const char *pagename, const char *username) {
    if (!pagename || !is_wikiword(pagename)) return false;
    std::string name = pagename;
    std::string textfile = pagepath + "/" + name + ".wik";
    if (!prepare(name, textfile)) return false;
    std::string msg = std::string("-muser: ") + (username ? username : "") +
                      "\nvor der Versionsgeschichte gespeichert";
    // -d alone dates the revision by the file, when the text was written.
    return checkin(name, textfile, ci_command({"-q", "-l", "-d", "-t-" + name, msg, textfile})) ==
           0;
}

RcsDiff::RcsDiff(const char *pagename, const char *revision1, const char *revision2, bool whole) {
    std::string path;
    if (!text_file(pagename, path)) return;
    // Only known revision numbers reach rcsdiff, which would otherwise
    // compare the nearest lower revision it has.
    if (!rcs_is_revision(revision1) || !rcs_is_revision(revision2)) return;
    revs_ = rcs_revisions(pagename);
    if (!rcs_find_revision(revs_, revision1) || !rcs_find_revision(revs_, revision2)) return;
    pagename_ = pagename;
    rcsdiff_ = std::make_unique<Child>(
        std::vector<std::string>{
            "rcsdiff", "-q", whole ? "-C" + std::to_string(WHOLE_CONTEXT) : "-c", "-zLT",
            std::string("-r") + revision1, std::string("-r") + revision2, path},
        true);
    ok_ = rcsdiff_->started() && rcsdiff_->out();
}

RcsDiff::~RcsDiff() = default;

bool RcsDiff::next(DiffLine &line) {
    if (!ok_ || !rcsdiff_ || !read_piece(rcsdiff_->out(), line_, DIFF_LINE_MAX)) return false;
    line = {classifier_.classify(line_), line_};
    return true;
}

void RcsDiff::finish() {
    if (!rcsdiff_) return;
    // 0: no difference, 1: differences; anything else is trouble, such as
    // a revision that does not exist.
    int status = rcsdiff_->wait();
    rcsdiff_.reset();
    if (ok_ && status != 0 && status != 1)
        log_failure("rcsdiff failed for page " + pagename_, status);
}
