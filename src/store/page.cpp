// Placeholder bodies; replaced by the real module.
#include "store/page.h"

// Answers the page store's calls with constants: the parameters are unnamed, so no record, stream
// or output string passed in is read or changed, and null is accepted throughout. Pointers come
// back null, flags false, numbers zero. Since page_new yields null, pagelist_insert_page returns
// before hash_insert, and load_wiki_files skips that file's text.
Page * page_new(const char *, int) { return nullptr; }
// Releases nothing; pagelist_exit ignores this result and goes on to hash_del.
bool page_free(Page *) { return false; }
const char * page_get_name(const Page *) { return nullptr; }
const char * page_get_title(const Page *) { return nullptr; }
const char * page_get_owner(const Page *) { return nullptr; }
const char * page_get_ownername(const Page *) { return nullptr; }
const char * page_get_topic(const Page *) { return nullptr; }
const char * page_get_editor(const Page *) { return nullptr; }
const char * page_get_groupname(const Page *) { return nullptr; }
// keep_type compares the record's pagetype field itself, so this constant does not decide the type
// lists.
Pagetype page_get_type(const Page *) { return PT_NORMAL; }
const char * page_get_text(const Page *) { return nullptr; }
time_t page_get_time(const Page *) { return 0; }
int page_get_seqno(const Page *) { return 0; }
bool page_has_changed(const Page *) { return false; }
const char * page_find_title(const char *) { return nullptr; }
void page_set_owner(Page *, const char *) {  }
void page_set_topic(Page *, const char *) {  }
void page_set_editor(Page *, const char *) {  }
// On false the string is left as it was; page_text_unreadable then answers false without a stat.
bool page_get_textfilename(const Page *, std::string &) { return false; }
bool page_get_metafilename(const Page *, std::string &) { return false; }
bool page_get_rcsfilename(const Page *, std::string &) { return false; }
// An empty string rather than null, so the result can be used without a check.
std::string page_get_datestring(const Page *) { return {}; }
std::string page_get_timestring(const Page *) { return {}; }
bool page_is_category(const Page *) { return false; }
bool page_is_private(const Page *) { return false; }
bool page_is_hidden(const Page *) { return false; }
bool page_is_mine(const Page *) { return false; }
bool page_is_member(const Page *) { return false; }
bool page_is_seen(const Page *) { return false; }
bool page_is_writable(const Page *) { return false; }
bool page_is_edited(const Page *) { return false; }
bool page_is_saveable(const Page *, int) { return false; }
bool page_validate_group(Page *, const Page *) { return false; }
bool page_load_text(Page *, bool *) { return false; }
bool page_unload_text(Page *, bool) { return false; }
void page_print_page(Page *) {  }
// Leaves page->links alone, which page_is_linked searches for reverse links and categories.
void page_scan_links(Page *) {  }
bool page_input_meta(Page *, FILE *) { return false; }
bool page_load_meta(Page *) { return false; }
bool page_output_meta(const Page *, FILE *) { return false; }
void page_print_meta(const Page *) {  }
bool page_save_meta(Page *) { return false; }
bool page_edit(const char *, const char *, const char *, const char *, const char *, const char *, const char *, const char *, const char *, int, bool, bool) { return false; }
bool page_del(Page *) { return false; }
bool page_del_force(Page *) { return false; }
// Like both deletions above, reports failure with files and page table untouched.
bool page_unlink(Page *) { return false; }
