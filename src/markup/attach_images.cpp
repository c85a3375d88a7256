/*
 * Answers which attachment of the page being rendered a bracket or name refers to. A RenderedPage
 * scope sets the current page and marks the name sets stale; the first lookup after that reads the
 * attachment list and splits it into images and others. Parser-side lookups take the text after a
 * bracket, the rest take a bare name, and outside a scope they give an empty string. The state is
 * file-wide, so scopes must end in reverse order of their start.
 */
#include "markup/attach_images.h"

#include <set>

#include "store/attachment.h"

namespace {

const Page *rendered = nullptr;
// The attachments of the rendered page, read once per rendering.
bool loaded = false;
std::set<std::string> images;
std::set<std::string> others;

void load_names() {
    if (loaded) return;
    loaded = true;
    images.clear();
    others.clear();
    for (const Attachment &a : attach_list(rendered))
        (a.image ? images : others).insert(a.name);
}

const std::set<std::string> &image_names() {
    load_names();
    return images;
}

// The name in a bracket that holds nothing else, when it is a valid
// attachment name; else "".
std::string bracket_name(const char *text) {
    std::string name;
    const char *p = text;
    // Collects at most one character more than ATTACH_NAME_MAX, so an unclosed bracket does not
    // drag the rest of the page text into name.
    while (*p && *p != ']' && name.size() <= ATTACH_NAME_MAX)
        name += *p++;
    if (*p != ']' || !attach_valid_name(name.c_str())) return std::string();
    return name;
}

bool is_image_attachment(const char *name) {
    return rendered && name && image_names().count(name) > 0;
}

} // namespace

RenderedPage::RenderedPage(const Page *page) : saved_(rendered) {
    rendered = page;
    loaded = false;
}

RenderedPage::~RenderedPage() {
    rendered = saved_;
    // The outer page's names are read again when asked for.
    loaded = false;
}

std::string attachment_image_ref(const char *text) {
    if (!rendered || !text) return std::string();
    std::string name = bracket_name(text);
    return !name.empty() && is_image_attachment(name.c_str()) ? name : std::string();
}

std::string attachment_file_ref(const char *text) {
    if (!rendered || !text) return std::string();
    std::string name = bracket_name(text);
    if (name.empty()) return name;
    // others is read directly here, so it must be filled first; the image lookups get this through
    // image_names.
    load_names();
    return others.count(name) ? name : std::string();
}

std::string attachment_file_url(const std::string &name) {
    if (!rendered) return std::string();
    return "/Attachment/" + rendered->name + "?name=" + name;
}

std::string rendered_attachment_url(const char *name) {
    if (!is_image_attachment(name)) return std::string();
    return "/Attachment/" + rendered->name + "?name=" + name;
}

std::string rendered_attachment_path(const char *name) {
    if (!is_image_attachment(name)) return std::string();
    return attach_path(rendered->name.c_str(), name);
}
