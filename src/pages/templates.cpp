/*
 * Decides which pages are offered as templates and turns a template's text into the start of a new
 * page. The category name from the settings selects the candidates, and visibility and page kind
 * thin them out. A lookup by name searches that same reduced list, so a page outside it is not
 * found. Filling works on plain text alone: it drops the lines that mention the category, then
 * puts in the values.
 */
#include "pages/templates.h"

#include <cstring>
#include <utility>

#include "base/misc.h"
#include "config/settings.h"
#include "pages/create.h"
#include "pages/starter.h"
#include "store/page_list.h"

namespace {

bool alnum(char c) {
    return tw_isalnum(static_cast<unsigned char>(c));
}

// The word stands alone in line: a WikiWord inside a longer one is another.
bool mentions(std::string_view line, std::string_view word) {
    // Each neighbour must be the line's edge or no letter or digit: "KategorieVorlage;" counts,
    // "KategorieVorlagen" does not, and the search goes on one byte further.
    for (size_t at = line.find(word); at != std::string_view::npos; at = line.find(word, at + 1)) {
        bool before = at > 0 && alnum(line[at - 1]);
        size_t end = at + word.size();
        bool after = end < line.size() && alnum(line[end]);
        if (!before && !after) return true;
    }
    return false;
}

// One pass, so a value that holds a placeholder's name stays as it is.
std::string replace_placeholders(const std::string &s, const TemplateValues &v) {
    const std::pair<const char *, const std::string *> names[] = {
        {"{{Datum}}", &v.date}, {"{{Benutzer}}", &v.user}, {"{{Seite}}", &v.page}};
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) {
        bool done = false;
        if (s[pos] == '{')
            for (const auto &[name, value] : names)
                if (s.compare(pos, strlen(name), name) == 0) {
                    out += *value;
                    pos += strlen(name);
                    done = true;
                    break;
                }
        if (!done) out += s[pos++];
    }
    return out;
}

} // namespace

const char *templates_category() {
    Config *cfg = wiki_get_config();
    const char *name =
        cfg ? cfg_get_str(cfg, "General", "templatecategory", TEMPLATE_CATEGORY_DEFAULT)
            : TEMPLATE_CATEGORY_DEFAULT;
    // Null turns the offer off: templates_visible then returns an empty list.
    return name && is_wikiword(name) ? name : nullptr;
}

std::vector<Page *> templates_visible() {
    std::vector<Page *> out;
    const char *category = templates_category();
    if (!category) return out;
    // The starter texts of StartPage and HelpPage name the default category, and its own page does
    // too; the tests below keep such pages from being offered.
    for (Page *p : pagelist_in_category(category))
        if (page_is_seen(p) && !page_is_category(p) && !create_is_special(page_get_name(p)))
            out.push_back(p);
    return out;
}

Page *templates_find(const char *name) {
    if (!name) return nullptr;
    for (Page *p : templates_visible())
        if (strcmp(page_get_name(p), name) == 0) return p;
    return nullptr;
}

std::string templates_fill(const std::string &text, const char *category,
                           const TemplateValues &values) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        // The newline belongs to its line, so a dropped line leaves no blank one behind.
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        std::string_view line(text.data() + pos, end - pos);
        if (!category || !mentions(line, category)) out.append(line);
        pos = end;
    }
    // The values go in after the lines are chosen: a page name that
    // happens to be the category's does not take its line away.
    return replace_placeholders(out, values);
}
