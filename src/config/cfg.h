// INI-style configuration file kept as a list of all its lines, so it can be
// written back in the same order.
#pragma once

#include <memory>
#include <string>

struct ConfigEntry {
    ConfigEntry *prev;
    ConfigEntry *next;
    // Shared by every entry of one section run; the last entry that refers
    // to it releases it.
    std::shared_ptr<std::string> section;
    std::string key;
    std::string Value;
    int LineNbr;
    // The line had an "=" though its key is empty ("=" or "= x"): written
    // back with its "=", not as a blank or free-text line.
    bool keyed = false;
};

struct Config {
    std::string name;
    ConfigEntry *firstentry;
    ConfigEntry *lastentry;
    ConfigEntry *tmpentry;
    ConfigEntry *tmpsentry;
    const char *tmpsection; // borrowed from the caller of cfg_first_entry
};

// Returned strings belong to the configuration and live until their entry is
// deleted or the configuration destroyed.
Config *cfg_new(const char *CfgName);
Config *cfg_read(const char *CfgName);
Config *cfg_read_mycfg(const char *progname, const char *config);
const char *cfg_get_str(Config *cfg, const char *section, const char *key, const char *Default);
int cfg_get_int(Config *cfg, const char *section, const char *key, int dflt);
const char *cfg_check_str(Config *self, const char *section, const char *key, int force);
int cfg_check_int(Config *self, const char *section, const char *key, int dflt, int force);
const char *cfg_first_entry(Config *self, const char *section, const char **pkey);
const char *cfg_next_entry(Config *self, const char **pkey);
int cfg_get_line(Config *self);
const char *cfg_first_section(Config *self);
const char *cfg_next_section(Config *self);
void cfg_add_str(Config *cfg, const char *section, const char *key, const char *Value);
void cfg_replace_str(Config *cfg, const char *section, const char *key, const char *Value);
void cfg_add_int(Config *cfg, const char *section, const char *key, int Value);
void cfg_replace_int(Config *cfg, const char *section, const char *key, int Value);
void cfg_mod_str(Config *cfg, const char *section, const char *key, const char *Value, int flag);
int cfg_del_str(Config *self, const char *section, const char *key, const char *Value);
void cfg_renumber_lines(Config *self);
int cfg_write(Config *self);
void cfg_del(Config *self);

// The owner of a configuration: whoever reads or makes one holds it here.
struct ConfigDeleter {
    void operator()(Config *cfg) const { cfg_del(cfg); }
};
using ConfigPtr = std::unique_ptr<Config, ConfigDeleter>;
