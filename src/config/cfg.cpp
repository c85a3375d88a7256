#include "config/cfg.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fd.h"

namespace {

// Pieces of a long line are handled as lines of their own; this is the
// longest piece (a 1024-byte line buffer with its terminating zero).
constexpr size_t CFG_LINE_PIECE = 1023;

constexpr const char *SPACE_CHARS = " \t\n\v\f\r";

std::string strip_space(const std::string &s) {
    size_t b = s.find_first_not_of(SPACE_CHARS);
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(SPACE_CHARS);
    return s.substr(b, e - b + 1);
}

std::string strip_quotes(const std::string &s) {
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') return s.substr(1, s.size() - 2);
    return s;
}

bool in_section(const ConfigEntry *e, const char *section) {
    return e->section && section && *e->section == section;
}

// A line "=S" in section S is a key line of an empty key, no header.
bool is_header(const ConfigEntry *e) {
    return e->key.empty() && !e->keyed && e->section && e->Value == *e->section;
}

ConfigEntry *new_entry(std::shared_ptr<std::string> section, std::string key, std::string value,
                       int line, bool keyed = false) {
    return new ConfigEntry{nullptr, nullptr, std::move(section), std::move(key), std::move(value),
                           line,    keyed};
}

void cfg_add_entry(Config *cfg, ConfigEntry *e) {
    e->prev = cfg->lastentry;
    e->next = nullptr;
    if (cfg->lastentry)
        cfg->lastentry->next = e;
    else
        cfg->firstentry = e;
    cfg->lastentry = e;
}

// Inserts after `after` (at the front when null); the new entry takes the
// next line number and every later line moves down by one.
void cfg_insert_entry(Config *cfg, ConfigEntry *after, ConfigEntry *e) {
    e->prev = after;
    e->next = after ? after->next : cfg->firstentry;
    if (e->next)
        e->next->prev = e;
    else
        cfg->lastentry = e;
    if (after)
        after->next = e;
    else
        cfg->firstentry = e;
    e->LineNbr = after ? after->LineNbr + 1 : 1;
    for (ConfigEntry *p = e->next; p; p = p->next)
        p->LineNbr++;
}

void cfg_del_entry(Config *cfg, ConfigEntry *e) {
    if (e->prev)
        e->prev->next = e->next;
    else
        cfg->firstentry = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        cfg->lastentry = e->prev;
    // The cursors must not keep pointing at a released entry.
    if (cfg->tmpentry == e) {
        cfg->tmpentry = nullptr;
        cfg->tmpsection = nullptr;
    }
    if (cfg->tmpsentry == e) cfg->tmpsentry = nullptr;
    delete e;
}

ConfigEntry *find_section(Config *cfg, const char *section) {
    if (!section) return nullptr;
    for (ConfigEntry *e = cfg->firstentry; e; e = e->next)
        if (in_section(e, section)) return e;
    return nullptr;
}

// Reads one line, or a piece of at most CFG_LINE_PIECE bytes of a longer
// one; false at the end of the file.
bool read_piece(FILE *fp, std::string &line) {
    line.clear();
    int c;
    // The newline counts towards the piece: 1022 bytes and a newline still fit, while a line of
    // 2000 bytes and its newline gives pieces of 1023 and 978 bytes, each with a line number of
    // its own.
    while (line.size() < CFG_LINE_PIECE && (c = std::getc(fp)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n') break;
    }
    return !line.empty();
}

// A value as written, so that reading strips it back to itself: quoted
// when it has white space at an end or a pair of quotes of its own.
std::string written_value(const std::string &v) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    bool quoted = v.size() >= 2 && v.front() == '\'' && v.back() == '\'';
    // " x" is written as "' x'" and "'x'" as "''x''"; strip_quotes takes off one pair only, so the
    // value comes back whole.
    if (quoted || (!v.empty() && (space(v.front()) || space(v.back())))) return "'" + v + "'";
    return v;
}

ConfigEntry *next_header(ConfigEntry *e) {
    for (; e; e = e->next)
        if (e->section && is_header(e)) return e;
    return nullptr;
}

} // namespace

Config *cfg_new(const char *CfgName) {
    return new Config{CfgName ? CfgName : "", nullptr, nullptr, nullptr, nullptr, nullptr};
}

Config *cfg_read(const char *CfgName) {
    if (!CfgName) return nullptr;
    UniqueFile file(std::fopen(CfgName, "r"));
    if (!file) return nullptr;
    FILE *fp = file.get();
    Config *cfg = cfg_new(CfgName);
    std::shared_ptr<std::string> section;
    int lineno = 0;
    std::string raw;
    while (read_piece(fp, raw)) {
        lineno++;
        std::string text = strip_space(raw);
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            text = text.substr(1, text.size() - 2);
            section = std::make_shared<std::string>(text);
        }
        std::string key, value;
        size_t eq = text.find('=');
        if (eq != std::string::npos) {
            key = strip_space(text.substr(0, eq));
            value = strip_quotes(strip_space(text.substr(eq + 1)));
        } else {
            value = strip_quotes(strip_space(text));
        }
        bool keyed = eq != std::string::npos && key.empty();
        cfg_add_entry(cfg, new_entry(section, std::move(key), std::move(value), lineno, keyed));
    }
    return cfg;
}

// The first file that opens wins and the two are not merged: for "app" and "main",
// $HOME/.app/main.ini is tried, then /etc/app/main.ini. An empty file in the home directory still
// counts as opened.
Config *cfg_read_mycfg(const char *progname, const char *config) {
    if (!progname || !config) return nullptr;
    Config *cfg = nullptr;
    if (const char *home = std::getenv("HOME")) {
        std::string path = std::string(home) + "/." + progname + "/" + config + ".ini";
        cfg = cfg_read(path.c_str());
    }
    if (!cfg) {
        std::string path = std::string("/etc/") + progname + "/" + config + ".ini";
        cfg = cfg_read(path.c_str());
    }
    return cfg;
}

const char *cfg_get_str(Config *cfg, const char *section, const char *key, const char *Default) {
    if (!cfg || !key) return Default;
    for (ConfigEntry *e = cfg->firstentry; e; e = e->next) {
        // A null section asks for the entries ahead of the first header, which have none. The
        // first match in list order wins, so a key repeated later is not seen.
        if (section ? !in_section(e, section) : e->section != nullptr) continue;
        if (e->key == key) return e->Value.c_str();
    }
    return Default;
}

namespace {

// The number rule shared by cfg_get_int and cfg_check_int.
bool convert_int(const char *text, int &out) {
    if (!text) return false;
    char *end = nullptr;
    // Base 0 reads 0x10 as 16 and 010 as 8. A blank, tab or semicolon may follow the number, as in
    // "12;note"; "12abc" is refused, while empty text ends at once and gives 0.
    long v = std::strtol(text, &end, 0);
    if (*end != '\0' && !std::strchr(" \t;", *end)) return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

int cfg_get_int(Config *cfg, const char *section, const char *key, int dflt) {
    int v;
    // "NAN" stops strtol at its first letter and is refused, so a missing key and a value such as
    // "abc" both end in dflt.
    return convert_int(cfg_get_str(cfg, section, key, "NAN"), v) ? v : dflt;
}

const char *cfg_check_str(Config *self, const char *section, const char *key, int force) {
    const char *val = cfg_get_str(self, section, key, nullptr);
    if (val) {
        std::fprintf(stderr, "Info:  In [%s] %s is %s!\n", section, key, val);
        return val;
    }
    std::fprintf(stderr, "Error: In [%s] %s is not specified!\n", section, key);
    if (force) {
        std::fprintf(stderr, "Info:  Exiting.\n");
        std::exit(1);
    }
    return nullptr;
}

int cfg_check_int(Config *self, const char *section, const char *key, int dflt, int force) {
    int v;
    if (convert_int(cfg_get_str(self, section, key, nullptr), v)) {
        std::fprintf(stderr, "Info:  In [%s] %s is %d!\n", section, key, v);
        return v;
    }
    if (force) {
        std::fprintf(stderr, "Error: In [%s] %s is not specified!\n", section, key);
        std::fprintf(stderr, "Info:  Exiting.\n");
        std::exit(1);
    }
    std::fprintf(stderr, "Info:  In [%s] %s is not specified.\n", section, key);
    std::fprintf(stderr, "Info:  Using default %d.\n", dflt);
    return dflt;
}

const char *cfg_first_entry(Config *self, const char *section, const char **pkey) {
    if (!self) return nullptr;
    if (pkey && section) {
        for (ConfigEntry *e = self->firstentry; e; e = e->next) {
            if (!in_section(e, section) || e->key.empty()) continue;
            self->tmpentry = e;
            // Only the pointer is kept, so the caller's section text must stay valid and unchanged
            // until the walk is over.
            self->tmpsection = section;
            *pkey = e->key.c_str();
            return e->Value.c_str();
        }
    }
    self->tmpentry = nullptr;
    self->tmpsection = nullptr;
    return nullptr;
}

const char *cfg_next_entry(Config *self, const char **pkey) {
    if (!self || !pkey || !self->tmpentry) return nullptr;
    while (self->tmpentry->next) {
        ConfigEntry *e = self->tmpentry->next;
        // The walk ends at the first entry of another section and does not look for a later run of
        // the same name. Clearing the cursor makes further calls return null.
        if (!in_section(e, self->tmpsection)) {
            self->tmpentry = nullptr;
            self->tmpsection = nullptr;
            return nullptr;
        }
        self->tmpentry = e;
        if (!e->key.empty()) {
            *pkey = e->key.c_str();
            return e->Value.c_str();
        }
    }
    // At the end of the list the cursor stays on the last entry: another call returns null again,
    // but cfg_get_line still reports that entry's line.
    return nullptr;
}

int cfg_get_line(Config *self) {
    return self && self->tmpentry ? self->tmpentry->LineNbr : 0;
}

const char *cfg_first_section(Config *self) {
    if (!self) return nullptr;
    // This cursor is separate from the one for entries, so the keys of a section can be walked
    // inside a walk over the sections.
    self->tmpsentry = next_header(self->firstentry);
    return self->tmpsentry ? self->tmpsentry->section->c_str() : nullptr;
}

const char *cfg_next_section(Config *self) {
    if (!self) return nullptr;
    if (self->tmpsentry) self->tmpsentry = next_header(self->tmpsentry->next);
    return self->tmpsentry ? self->tmpsentry->section->c_str() : nullptr;
}

void cfg_mod_str(Config *cfg, const char *section, const char *key, const char *Value, int flag) {
    if (!cfg || !section || !key) return;
    if (!Value) Value = "";
    ConfigEntry *first = find_section(cfg, section);
    if (first) {
        const std::string *run = first->section.get();
        if (flag & 1) {
            for (ConfigEntry *e = first; e && e->section.get() == run; e = e->next) {
                if (e->key == key) {
                    e->Value = Value;
                    return;
                }
            }
        }
        // After the last key line of the run (or its header), so trailing
        // comments and blank lines stay behind the section's keys.
        ConfigEntry *p = first;
        while (p->next && p->next->section.get() == run)
            p = p->next;
        while (p != first && p->key.empty())
            p = p->prev;
        cfg_insert_entry(cfg, p, new_entry(first->section, key, Value, 0, true));
        return;
    }
    auto name = std::make_shared<std::string>(section);
    ConfigEntry *header = new_entry(name, "", section, 0);
    cfg_insert_entry(cfg, cfg->lastentry, header);
    cfg_insert_entry(cfg, header, new_entry(name, key, Value, 0, true));
}

void cfg_add_str(Config *cfg, const char *section, const char *key, const char *Value) {
    cfg_mod_str(cfg, section, key, Value, 2);
}

void cfg_replace_str(Config *cfg, const char *section, const char *key, const char *Value) {
    cfg_mod_str(cfg, section, key, Value, 1);
}

void cfg_add_int(Config *cfg, const char *section, const char *key, int Value) {
    cfg_mod_str(cfg, section, key, std::to_string(Value).c_str(), 2);
}

void cfg_replace_int(Config *cfg, const char *section, const char *key, int Value) {
    cfg_mod_str(cfg, section, key, std::to_string(Value).c_str(), 1);
}

int cfg_del_str(Config *self, const char *section, const char *key, const char *Value) {
    if (!self || !section) return 0;
    ConfigEntry *first = find_section(self, section);
    if (!first) return 0;
    const std::string *run = first->section.get();
    int count = 0;
    if (!key) {
        // The first entry goes last because the loop reaches the others through it. The header,
        // comments and blank lines count in the result too.
        while (first->next && first->next->section.get() == run) {
            cfg_del_entry(self, first->next);
            count++;
        }
        cfg_del_entry(self, first);
        count++;
    } else {
        ConfigEntry *e = first;
        while (e && e->section.get() == run) {
            ConfigEntry *next = e->next;
            if (e->key == key && (!Value || e->Value == Value)) {
                cfg_del_entry(self, e);
                count++;
            }
            e = next;
        }
    }
    cfg_renumber_lines(self);
    return count;
}

void cfg_renumber_lines(Config *self) {
    if (!self) return;
    int n = 0;
    for (ConfigEntry *e = self->firstentry; e; e = e->next)
        e->LineNbr = ++n;
}

int cfg_write(Config *self) {
    if (!self) return 0;
    UniqueFile file(std::fopen(self->name.c_str(), "w"));
    if (!file) return 0;
    FILE *fp = file.get();
    for (ConfigEntry *e = self->firstentry; e; e = e->next) {
        std::string line;
        // Every run of a section begins with the line that named it; written
        // from its value alone, "[ Administration ]" (blanks inside) or
        // "[a=b]" would lose its brackets and its lines join the section
        // before.
        bool opens_run = e->section && (!e->prev || e->prev->section != e->section);
        if (opens_run || is_header(e))
            line = "[" + *e->section + "]";
        else if (!e->key.empty())
            line = e->key + "=" + written_value(e->Value);
        else if (e->keyed || e->Value.find('=') != std::string::npos ||
                 written_value(e->Value) != e->Value ||
                 (e->Value.size() >= 2 && e->Value.front() == '[' && e->Value.back() == ']'))
            line = "=" + written_value(e->Value); // keyless, as it must read back
        else
            line = e->Value;
        line += '\n';
        if (std::fwrite(line.data(), 1, line.size(), fp) != line.size()) return 0;
    }
    return file.close() ? 1 : 0;
}

// Ends the life of the key, value and section strings handed out from this Config; a section name
// goes with the last entry that shares it.
void cfg_del(Config *self) {
    if (!self) return;
    ConfigEntry *e = self->firstentry;
    while (e) {
        ConfigEntry *next = e->next;
        delete e;
        e = next;
    }
    delete self;
}
