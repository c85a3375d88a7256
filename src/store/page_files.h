// The page's text file: reading it (through the cache of unchanged texts)
// and writing it back.
#pragma once

#include "store/page_record.h"

// True when the text file exists but cannot be read (not a plain file, no
// permission, an I/O error): such a page is neither shown nor edited, since
// its empty text would be taken for the real one and overwrite it.
bool page_text_unreadable(const Page *page);
bool page_load_text(Page *page, bool *loaded);
// Texts once read are kept (a few MB at most) and used again while their
// file is unchanged; off until the page list is loaded, so start-up keeps
// nothing. Switching empties it.
void page_text_cache(bool on);
bool page_unload_text(Page *page, bool loaded);

// Holds a page's text loaded for as long as it lives, releasing it only if
// this holder brought it in.
class PageTextHold {
  public:
    explicit PageTextHold(Page *page) : page_(page) { page_load_text(page_, &loaded_); }
    ~PageTextHold() { page_unload_text(page_, loaded_); }
    PageTextHold(const PageTextHold &) = delete;
    PageTextHold &operator=(const PageTextHold &) = delete;

  private:
    Page *page_;
    bool loaded_ = false;
};
