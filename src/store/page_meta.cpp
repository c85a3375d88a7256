// The properties file (".met") and the edit token, both loops over one
// table of the page's properties.
#include "store/page_meta.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/fd.h"
#include "base/log.h"
#include "base/misc.h"
#include "store/page_internal.h"
#include "store/page_list.h"
#include "store/pageset.h"

using store_detail::read_file;
using store_detail::replace_file;

namespace {

// Every prefix is a literal: its length is known where it is compared.
template <size_t N> bool starts_with(const std::string &s, const char (&prefix)[N]) {
    return s.size() >= N - 1 && memcmp(s.data(), prefix, N - 1) == 0;
}

std::string opt_text(const std::optional<std::string> &s) {
    return s ? *s : std::string();
}

// A yes/no property kept as a bit of flags: "yes" sets it; reading starts
// with both bits clear (begin_meta).
template <int F> bool write_flag(const Page &p, std::string &v) {
    v = (p.flags & F) ? "yes" : "no";
    return true;
}
template <int F> void read_flag(Page &p, const std::string &v) {
    if (starts_with(v, "yes")) p.flags |= F;
}
template <int F> void restore_flag(Page &p, const Page &before) {
    p.flags = (p.flags & ~F) | (before.flags & F);
}

// The rows, one per property, in the order the lines are written. The first
// nine are the file's original keys; every later one matches exactly.
const PageProperty PROPERTIES[] = {
    {"title", KeyMatch::PREFIX,
     [](const Page &p, std::string &v) {
         v = p.title;
         return true;
     },
     [](Page &p, const std::string &v) { p.title = v; },
     [](Page &p, const Page &b) { p.title = b.title; }, 1, 0,
     [](const Page &p) { return p.title; }},
    {"pagetype", KeyMatch::PREFIX,
     [](const Page &p, std::string &v) {
         switch (p.pagetype) {
         case PT_USER:
             v = "homepage";
             return true;
         case PT_GROUP:
             v = "grouppage";
             return true;
         case PT_CATEGORY:
             v = "category";
             return true;
         default:
             return false;
         }
     },
     [](Page &p, const std::string &v) {
         if (starts_with(v, "homepage"))
             p.pagetype = PT_USER;
         else if (starts_with(v, "grouppage"))
             p.pagetype = PT_GROUP;
         else if (starts_with(v, "category"))
             p.pagetype = PT_CATEGORY;
         else
             p.pagetype = PT_NORMAL;
     },
     [](Page &p, const Page &b) { p.pagetype = b.pagetype; }, 4, 0,
     [](const Page &p) { return std::to_string(p.pagetype); }},
    {"owner", KeyMatch::PREFIX,
     [](const Page &p, std::string &v) {
         v = page_get_owner(&p);
         return true;
     },
     [](Page &p, const std::string &v) { p.owner = v; },
     [](Page &p, const Page &b) { p.owner = b.owner; }, 0, 0, nullptr},
    // A password makes the page a home page, whatever pagetype line came
    // before it.
    {"password", KeyMatch::PREFIX,
     [](const Page &p, std::string &v) {
         v = opt_text(p.password);
         return p.password.has_value();
     },
     [](Page &p, const std::string &v) {
         p.password = v;
         p.pagetype = PT_USER;
     },
     [](Page &p, const Page &b) { p.password = b.password; }, 0, 0, nullptr},
    {"generation", KeyMatch::EXACT,
     [](const Page &p, std::string &v) {
         v = std::to_string(p.generation);
         return p.password && p.generation != 0;
     },
     [](Page &p, const std::string &v) { p.generation = atol(v.c_str()); },
     [](Page &p, const Page &b) { p.generation = b.generation; }, 0, 0, nullptr},
    {"group", KeyMatch::PREFIX,
     [](const Page &p, std::string &v) {
         if (p.group) v = p.group->name;
         return p.group != nullptr;
     },
     [](Page &p, const std::string &v) { p.group = pagelist_find_page(v.c_str()); },
     [](Page &p, const Page &b) { p.group = b.group; }, 3, 0,
     [](const Page &p) { return p.group ? p.group->name : std::string(); }},
    {"topic", KeyMatch::PREFIX,
     [](const Page &p, std::string &v) {
         v = opt_text(p.topic);
         return p.topic.has_value();
     },
     [](Page &p, const std::string &v) { p.topic = v; },
     [](Page &p, const Page &b) { p.topic = b.topic; }, 2, 0,
     [](const Page &p) { return opt_text(p.topic); }},
    {"private", KeyMatch::PREFIX, write_flag<PF_PRIVATE>, read_flag<PF_PRIVATE>,
     restore_flag<PF_PRIVATE>, 5, PF_PRIVATE, nullptr},
    {"hidden", KeyMatch::PREFIX, write_flag<PF_HIDDEN>, read_flag<PF_HIDDEN>,
     restore_flag<PF_HIDDEN>, 5, PF_HIDDEN, nullptr},
    {"time", KeyMatch::PREFIX,
     [](const Page &p, std::string &v) {
         v = std::to_string(static_cast<long>(p.time));
         return true;
     },
     [](Page &p, const std::string &v) { p.time = atol(v.c_str()); },
     [](Page &p, const Page &b) { p.time = b.time; }, 0, 0, nullptr},
    // Written only once set, so the files of users who never chose stay as they were.
    {"dblclick", KeyMatch::EXACT,
     [](const Page &p, std::string &v) {
         v = "no";
         return p.nodblclick;
     },
     [](Page &p, const std::string &v) { p.nodblclick = starts_with(v, "no"); },
     [](Page &p, const Page &b) { p.nodblclick = b.nodblclick; }, 0, 0, nullptr},
    {"feedkey", KeyMatch::EXACT,
     [](const Page &p, std::string &v) {
         v = opt_text(p.feedkey);
         return p.feedkey.has_value();
     },
     [](Page &p, const std::string &v) { p.feedkey = v; },
     [](Page &p, const Page &b) { p.feedkey = b.feedkey; }, 0, 0, nullptr},
    // The second factor's rows are written only while it is in use.
    {"totp", KeyMatch::EXACT,
     [](const Page &p, std::string &v) {
         v = opt_text(p.totp);
         return p.totp.has_value();
     },
     [](Page &p, const std::string &v) { p.totp = v; },
     [](Page &p, const Page &b) { p.totp = b.totp; }, 0, 0, nullptr},
    {"totppending", KeyMatch::EXACT,
     [](const Page &p, std::string &v) {
         v = opt_text(p.totppending);
         return p.totppending.has_value();
     },
     [](Page &p, const std::string &v) { p.totppending = v; },
     [](Page &p, const Page &b) { p.totppending = b.totppending; }, 0, 0, nullptr},
    {"totpstep", KeyMatch::EXACT,
     [](const Page &p, std::string &v) {
         v = std::to_string(p.totpstep);
         return p.totpstep != 0;
     },
     [](Page &p, const std::string &v) { p.totpstep = atol(v.c_str()); },
     [](Page &p, const Page &b) { p.totpstep = b.totpstep; }, 0, 0, nullptr},
    {"recovery", KeyMatch::EXACT,
     [](const Page &p, std::string &v) {
         v = opt_text(p.recovery);
         return p.recovery.has_value();
     },
     [](Page &p, const std::string &v) { p.recovery = v; },
     [](Page &p, const Page &b) { p.recovery = b.recovery; }, 0, 0, nullptr},
    // The account's administration: each row written only while it says
    // something, so the files of accounts never administered stay as they were.
    {"disabled", KeyMatch::EXACT,
     [](const Page &p, std::string &v) {
         v = "yes";
         return p.disabled;
     },
     [](Page &p, const std::string &v) { p.disabled = starts_with(v, "yes"); },
     [](Page &p, const Page &b) { p.disabled = b.disabled; }, 0, 0, nullptr},
    {"mustchange", KeyMatch::EXACT,
     [](const Page &p, std::string &v) {
         v = "yes";
         return p.mustchange;
     },
     [](Page &p, const std::string &v) { p.mustchange = starts_with(v, "yes"); },
     [](Page &p, const Page &b) { p.mustchange = b.mustchange; }, 0, 0, nullptr},
    {"invitation", KeyMatch::EXACT,
     [](const Page &p, std::string &v) {
         v = opt_text(p.invitation);
         return p.invitation.has_value();
     },
     [](Page &p, const std::string &v) { p.invitation = v; },
     [](Page &p, const Page &b) { p.invitation = b.invitation; }, 0, 0, nullptr},
    {"lastlogin", KeyMatch::EXACT,
     [](const Page &p, std::string &v) {
         v = std::to_string(static_cast<long long>(p.lastlogin));
         return p.lastlogin != 0;
     },
     [](Page &p, const std::string &v) { p.lastlogin = static_cast<time_t>(atoll(v.c_str())); },
     [](Page &p, const Page &b) { p.lastlogin = b.lastlogin; }, 0, 0, nullptr},
    {"email", KeyMatch::EXACT,
     [](const Page &p, std::string &v) {
         v = opt_text(p.email);
         return p.email.has_value();
     },
     [](Page &p, const std::string &v) { p.email = v; },
     [](Page &p, const Page &b) { p.email = b.email; }, 0, 0, nullptr},
};

bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Splits a meta line as " %[a-z0-9] : %[^\n]" does; false when it does not match.
bool split_meta_line(const std::string &line, std::string &key, std::string &value) {
    size_t i = 0, n = line.size();
    while (i < n && is_ascii_space(line[i]))
        i++;
    size_t k = i;
    while (i < n && ((line[i] >= 'a' && line[i] <= 'z') || (line[i] >= '0' && line[i] <= '9')))
        i++;
    if (i == k) return false;
    key.assign(line, k, i - k);
    while (i < n && is_ascii_space(line[i]))
        i++;
    if (i >= n || line[i] != ':') return false;
    i++;
    while (i < n && is_ascii_space(line[i]))
        i++;
    size_t v = i;
    while (i < n && line[i] != '\n')
        i++;
    if (i == v) return false;
    value.assign(line, v, i - v);
    return true;
}

void begin_meta(Page *page) {
    pageset_changed();
    page->flags &= ~(PF_PRIVATE | PF_HIDDEN);
    page->time = ::time(nullptr);
}

void end_meta(Page *page) {
    if (page->title.empty()) page->title = make_spaced_title(page->name.c_str());
    if (!page->owner) page->owner = "UnbekannterAuthor";
}

// FNV-1a: the token guards against stale forms, not against forgery (a
// writer who could forge one may save the page anyway).
uint64_t fnv1a(const std::string &data, uint64_t h = 14695981039346656037ull) {
    for (unsigned char c : data) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex(uint64_t v, int digits) {
    static const char d[] = "0123456789abcdef";
    std::string s(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; i--, v >>= 4)
        s[static_cast<size_t>(i)] = d[v & 15];
    return s;
}

constexpr size_t TOKEN_TEXT_DIGITS = PAGE_TOKEN_TEXT_DIGITS, TOKEN_META_DIGITS = 8;

} // namespace

PageProperties page_properties() {
    return PROPERTIES;
}

std::string meta_text(const Page *page, PageProperties rows) {
    std::string s, value;
    for (const PageProperty &row : rows) {
        value.clear();
        if (row.write(*page, value)) s.append(row.key).append(": ").append(value).append("\n");
    }
    return s;
}

void apply_meta_line(Page *page, const std::string &key, const std::string &value,
                     PageProperties rows) {
    // A row of the key itself wins, so a newer property is never taken for
    // an old one its name begins with (timezone is not time); else an old
    // key counts for every key it begins, as files have always been read.
    const PageProperty *begun = nullptr;
    for (const PageProperty &row : rows) {
        if (key == row.key) return row.read(*page, value);
        if (!begun && row.match == KeyMatch::PREFIX && key.starts_with(row.key)) begun = &row;
    }
    if (begun) begun->read(*page, value);
}

void restore_fields(Page *page, Page &&before, PageProperties rows) {
    int property_flags = 0;
    for (const PageProperty &row : rows)
        property_flags |= row.flag;
    page->text = std::move(before.text);
    page->flags = (page->flags & property_flags) | (before.flags & ~property_flags);
    page->seqno = before.seqno;
    page->links = std::move(before.links);
    page->linkcnt = before.linkcnt;
    page->userid = std::move(before.userid);
    page->editors = std::move(before.editors);
    for (const PageProperty &row : rows)
        row.restore(*page, before);
}

std::string one_line(const char *title) {
    std::string s = title;
    for (char &c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

bool page_input_meta(Page *page, FILE *file, PageProperties rows) {
    if (!page) return false;
    begin_meta(page);
    bool read = false;
    if (file) {
        char *line = nullptr;
        size_t cap = 0;
        std::string key, value;
        while (getline(&line, &cap, file) >= 0) {
            if (split_meta_line(line, key, value)) apply_meta_line(page, key, value, rows);
        }
        free(line);
        read = true;
    }
    end_meta(page);
    return read;
}

bool page_input_meta_text(Page *page, const std::string &text, PageProperties rows) {
    if (!page) return false;
    begin_meta(page);
    std::string line, key, value;
    // The lines as getline hands them out, each taken up to its first zero
    // byte as page_input_meta takes them.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        line.assign(text.c_str() + at, strnlen(text.c_str() + at, end - at));
        if (split_meta_line(line, key, value)) apply_meta_line(page, key, value, rows);
        at = end;
    }
    end_meta(page);
    return true;
}

MetaRead page_read_meta(int dirfd, const char *name, std::string &text, int *errnum) {
    int dummy;
    if (!errnum) errnum = &dummy;
    *errnum = 0;
    text.clear();
    // Not held up by a pipe or a device in the file's place.
    UniqueFd fd(openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        *errnum = errno;
        return errno == ENOENT ? MetaRead::MISSING : MetaRead::FAILED;
    }
    // No status call: start-up reads every page's file, and a directory in
    // the file's place fails its read anyway (a pipe reads as empty).
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *errnum = errno;
            text.clear();
            return MetaRead::FAILED;
        }
        if (n == 0) return MetaRead::READ;
        text.append(buf, static_cast<size_t>(n));
    }
}

bool page_meta_torn(const std::string &text) {
    return text.empty() || text.find('\0') != std::string::npos;
}

bool page_take_meta(Page *page, MetaRead how, const std::string &text, int errnum) {
    if (!page || how == MetaRead::MISSING) return false;
    if (how == MetaRead::READ && !page_meta_torn(text)) return page_input_meta_text(page, text);
    // Who may see or change the page is lost with the file: nobody but an
    // administrator, until it is repaired and the wiki started again.
    pageset_changed();
    page->flags |= PF_META_UNREADABLE | PF_PRIVATE | PF_HIDDEN;
    std::string why;
    if (how == MetaRead::READ)
        why = text.empty() ? "is empty" : "holds a zero byte";
    else
        why = std::string("cannot be read (") + (errnum ? strerrordesc_np(errnum) : "read error") +
              ")";
    std::string line = "Properties file of page " + page->name + " " + why +
                       ": only administrators may see and change the page, and its "
                       "properties are not written until the file is repaired";
    if (!log_write("error", line.c_str())) fprintf(stderr, "Error: %s\n", line.c_str());
    return false;
}

bool page_load_meta(Page *page) {
    std::string fn, text;
    if (!page_get_metafilename(page, fn)) return false;
    int errnum = 0;
    MetaRead how = page_read_meta(AT_FDCWD, fn.c_str(), text, &errnum);
    return page_take_meta(page, how, text, errnum);
}

bool page_output_meta(const Page *page, FILE *file) {
    if (!page || !file) return false;
    std::string s = meta_text(page);
    fwrite(s.data(), 1, s.size(), file);
    return true;
}

bool page_save_meta(Page *page) {
    std::string fn;
    // Written from what was read, it would put defaults in the place of
    // properties that may still be on disk.
    if (page_meta_unreadable(page)) return false;
    if (!page_get_metafilename(page, fn)) return false;
    return replace_file(fn, meta_text(page));
}

std::string page_text_token(const std::string &text) {
    return hex(fnv1a(text), TOKEN_TEXT_DIGITS);
}

std::string page_get_token(const Page *page, PageProperties rows) {
    if (!page) return "";
    std::string text;
    if (page->text) {
        text = *page->text;
    } else if (pagelist_find_page(page->name.c_str()) == page) {
        // A record of the editor for a new page has no text, even once
        // someone has saved a page of its name.
        std::string fn;
        if (page_get_textfilename(page, fn)) read_file(fn, text);
    }
    // The token's parts in their places, then the bits of its flag
    // properties as one number; zero bytes keep the parts apart.
    std::vector<const PageProperty *> parts;
    int flags = 0;
    for (const PageProperty &row : rows)
        if (row.token && row.flag)
            flags |= row.flag;
        else if (row.token)
            parts.push_back(&row);
    std::stable_sort(parts.begin(), parts.end(), [](const PageProperty *a, const PageProperty *b) {
        return a->token < b->token;
    });
    std::string meta;
    for (const PageProperty *row : parts)
        meta += row->token_part(*page) + '\0';
    meta += std::to_string(page->flags & flags);
    return page_text_token(text) + "-" + hex(fnv1a(meta) & 0xFFFFFFFFu, TOKEN_META_DIGITS);
}

bool page_token_parses(const char *token) {
    if (!token || strlen(token) != TOKEN_TEXT_DIGITS + 1 + TOKEN_META_DIGITS) return false;
    for (size_t i = 0; token[i]; i++) {
        bool digit = (token[i] >= '0' && token[i] <= '9') || (token[i] >= 'a' && token[i] <= 'f');
        if (i == TOKEN_TEXT_DIGITS ? token[i] != '-' : !digit) return false;
    }
    return true;
}
