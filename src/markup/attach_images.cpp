/*
 * Decides whether a name stands for an image attached to the page being rendered. RenderedPage
 * sets the current page and puts the outer one back when its scope ends; both steps drop the
 * loaded flag, so the name set is read on the first question and again after a nested page.
 */
#include "markup/attach_images.h"

#include <set>

#include "store/attachment.h"

namespace {

const Page *rendered = nullptr;
// The image attachments of the rendered page, read once per rendering.
bool loaded = false;
std::set<std::string> images;

const std::set<std::string> &image_names() {
    if (!loaded) {
        loaded = true;
        images.clear();
        for (const Attachment &a : attach_list(rendered))
            if (a.image) images.insert(a.name);
    }
    return images;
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
    std::string name;
    const char *p = text;
    // Copying stops after ATTACH_NAME_MAX + 1 bytes, so an unclosed bracket does not scan a long
    // text to its end.
    while (*p && *p != ']' && name.size() <= ATTACH_NAME_MAX)
        name += *p++;
    if (*p != ']' || !attach_valid_name(name.c_str())) return std::string();
    return is_image_attachment(name.c_str()) ? name : std::string();
}

std::string rendered_attachment_url(const char *name) {
    if (!is_image_attachment(name)) return std::string();
    return "/Attachment/" + rendered->name + "?name=" + name;
}
