// The page list: every Page record of the wiki, loaded at start-up and
// looked up by name; the lists, searches and statistics built on it.
// Lists are new vectors of borrowed pages; empty means "no page".
#pragma once

#include <string>
#include <vector>

#include "base/hash.h"
#include "store/page.h"

// The page directory (set by pagelist_init) and the name -> Page* table.
extern std::string pagepath;
extern Hash *pagetab;

// Loads the wiki from pathname; prints "Can not open pages directory %s !"
// and ends the process with status 1 when the directory cannot be opened.
void pagelist_init(const char *pathname);
void pagelist_exit();

Page *pagelist_insert_page(const char *name, int flags);
bool pagelist_remove_page(const char *name);
Page *pagelist_find_page(const char *name);

std::vector<Page *> pagelist();
std::vector<Page *> pagelist_alpha_sorted();
std::vector<Page *> pagelist_time_sorted();
std::vector<Page *> pagelist_get_users();
std::vector<Page *> pagelist_get_groups();
std::vector<Page *> pagelist_get_categories();
std::vector<Page *> pagelist_of_reverse_links(const char *name);
std::vector<Page *> pagelist_in_category(const char *categories);
std::vector<Page *> pagelist_search_topic(const char *search);
std::vector<Page *> pagelist_search_title(const char *search, const char *filter);
std::vector<Page *> pagelist_search_full(const char *search, const char *filter);

// Reads the next category word at *text into category and advances *text.
bool get_next_category(std::string &category, const char **text);

size_t pagelist_get_count();
size_t pagelist_get_usedmemory(); // KiB
size_t pagelist_get_useddisk();   // KiB

// The search pattern rule ("*", "?", case-insensitive, within one line);
// exposed for tests.
bool pagelist_match(const char *search, const char *text);

// Gives the page record the name newname and files it under it; false
// (nothing changed) when newname is no WikiWord or already taken.
bool pagelist_rename_page(Page *page, const char *newname);
