// Shared by the parser, HTML driver and menu bar tests: a small wiki in
// memory with a logged-in user, a captured response and one image.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/store_hooks.h"
#include "app/tarnwell.h"
#include "base/hash.h"
#include "base/misc.h"
#include "base/var.h"
#include "markup/blocks.h"
#include "store/page.h"
#include "store/page_list.h"
#include "support/capture.h"

// Pages: StartPage (visible), TestUser (the user's home page), HiddenPage
// (hidden, of another user), TeamGroup, KategorieWiki; image "logo".
class MarkupWiki {
  public:
    MarkupWiki() {
        namespace fs = std::filesystem;
        imagedir_ =
            (fs::temp_directory_path() / ("tw-markup-" + std::to_string(getpid()))).string();
        fs::create_directories(imagedir_);
        std::ofstream(imagedir_ + "/logo.png") << "png";
        saved_wiki_ = wiki;
        w_.imagedir = imagedir_.c_str();
        misc_set_imagedir(imagedir_.c_str());
        wiki = &w_;
        pagetab = hash_new();
        var_set(cap.srv()->variables, "tarnwell-user", "TestUser");
        wiki_set_page_hooks();
        add("StartPage", "Start Page", PT_NORMAL, 0, nullptr);
        add("TestUser", "Test User", PT_USER, 0, "TestUser");
        add("HiddenPage", "Hidden Page", PT_NORMAL, PF_HIDDEN, "OtherUser");
        add("TeamGroup", "Team", PT_GROUP, 0, nullptr);
        add("KategorieWiki", "Kategorie Wiki", PT_CATEGORY, 0, nullptr);
    }
    ~MarkupWiki() {
        pagelist_exit();
        wiki = saved_wiki_;
        misc_set_imagedir(nullptr);
        std::filesystem::remove_all(imagedir_);
    }
    MarkupWiki(const MarkupWiki &) = delete;
    MarkupWiki &operator=(const MarkupWiki &) = delete;

    Page *add(const char *name, const char *title, Pagetype type, int flags, const char *owner) {
        Page *p = pagelist_insert_page(name, flags);
        p->title = title;
        p->pagetype = type;
        if (owner) p->owner = owner;
        return p;
    }

    // Renders text as a page of that name (not in the page list) through
    // the current driver.
    void render(const std::string &text, int mode, const char *name = "TestPage") {
        Page *page = page_new(name, 0);
        page->text = text;
        do_page(page, mode);
        page_free(page);
    }

    Capture cap;

  private:
    Wiki w_;
    Wiki *saved_wiki_ = nullptr;
    std::string imagedir_;
};
