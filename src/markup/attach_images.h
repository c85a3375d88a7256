// Image brackets find the rendered page's own attachments first: do_page
// names the page it renders, and the parser and the drivers ask here.
#pragma once

#include <string>

#include "store/page.h"

// Marks page as the one being rendered for the lifetime of the scope
// (nested scopes restore the outer page).
class RenderedPage {
  public:
    explicit RenderedPage(const Page *page);
    ~RenderedPage();
    RenderedPage(const RenderedPage &) = delete;
    RenderedPage &operator=(const RenderedPage &) = delete;

  private:
    const Page *saved_;
};

// The attachment name at text (just after a "["), when the bracket holds
// nothing else and names an image attached to the rendered page; else "".
std::string attachment_image_ref(const char *text);
// The same for an attachment of the rendered page that is no image.
std::string attachment_file_ref(const char *text);
// The download URL of the rendered page's attachment name.
std::string attachment_file_url(const std::string &name);
// The URL of an image attached to the rendered page, or "" when name is none.
std::string rendered_attachment_url(const char *name);
// The file of an image attached to the rendered page, or "" when name is none.
std::string rendered_attachment_path(const char *name);
