// Templates: the pages of one category (the configuration's
// templatecategory) whose text a new page may start from. Texts are Latin-1.
#pragma once

#include <string>
#include <vector>

#include "store/page.h"

// The template category's name, or null when templates are off (the key
// set empty, or to what is no page name).
const char *templates_category();

// The templates the logged-in user may see, by title: pages that mention
// the category, except the category pages themselves and the built-in
// pages (whose help may name it).
std::vector<Page *> templates_visible();

// The template of that name when it is one the user may see, else null.
Page *templates_find(const char *name);

// What a template's placeholders become.
struct TemplateValues {
    std::string date; // "02.01.2027"
    std::string user; // the user's full name
    std::string page; // the new page's name
};

// The text a new page starts with: text with {{Datum}}, {{Benutzer}} and
// {{Seite}} replaced, and without the lines that mention category, so the
// new page does not become a template itself.
std::string templates_fill(const std::string &text, const char *category,
                           const TemplateValues &values);
