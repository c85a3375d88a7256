// Placeholder bodies; replaced by the real module.
#include "store/page_list.h"

std::string pagepath;
Hash *pagetab = nullptr;

void pagelist_init(const char *) {  }
void pagelist_exit() {  }
Page * pagelist_insert_page(const char *, int) { return nullptr; }
bool pagelist_remove_page(const char *) { return false; }
Page * pagelist_find_page(const char *) { return nullptr; }
std::vector<Page *> pagelist() { return {}; }
std::vector<Page *> pagelist_alpha_sorted() { return {}; }
std::vector<Page *> pagelist_time_sorted() { return {}; }
std::vector<Page *> pagelist_get_users() { return {}; }
std::vector<Page *> pagelist_get_groups() { return {}; }
std::vector<Page *> pagelist_get_categories() { return {}; }
std::vector<Page *> pagelist_of_reverse_links(const char *) { return {}; }
std::vector<Page *> pagelist_in_category(const char *) { return {}; }
std::vector<Page *> pagelist_search_topic(const char *) { return {}; }
std::vector<Page *> pagelist_search_title(const char *, const char *) { return {}; }
std::vector<Page *> pagelist_search_full(const char *, const char *) { return {}; }
bool get_next_category(std::string &, const char **) { return false; }
size_t pagelist_get_count() { return 0; }
size_t pagelist_get_usedmemory() { return 0; }
size_t pagelist_get_useddisk() { return 0; }
bool pagelist_match(const char *, const char *) { return false; }
