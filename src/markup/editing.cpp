/*
 * Turns the editing sessions that page_editors reports into German phrases. Both public functions
 * work on the same filtered list and share the helpers for names and clock times; one joins bare
 * entries, the other builds a full sentence.
 */
#include "markup/editing.h"

#include <ctime>
#include <vector>

#include "base/misc.h"
#include "store/page.h"

namespace {

std::string clock_of(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    return tw_strftime("%H:%M", &tm);
}

// The user's full name, as their home page's title gives it.
std::string full_name(const std::string &user) {
    const char *title = page_find_title(user.c_str());
    return title && *title ? title : user;
}

std::string one(const PageEditor &e, bool until) {
    std::string s = full_name(e.user) + " seit " + clock_of(e.since);
    // The end counts from the last renewal, not from since, so it moves later whenever renewed
    // does.
    if (until) s += ", bis " + clock_of(e.renewed + EDIT_NOTICE_SECONDS);
    return s;
}

} // namespace

std::string editing_list(const Page *page, const char *except, bool until) {
    std::string s;
    for (const PageEditor &e : page_editors(page, except)) {
        if (!s.empty()) s += until ? "; " : ", ";
        s += one(e, until);
    }
    return s;
}

std::string editing_notice(const Page *page, const char *except) {
    std::vector<PageEditor> others = page_editors(page, except);
    if (others.empty()) return "";
    std::string s = full_name(others.front().user) + " bearbeitet diese Seite seit " +
                    clock_of(others.front().since);
    // Starts at 1 because the sentence above already names the first editor.
    for (size_t i = 1; i < others.size(); i++)
        s += ", " + one(others[i], false);
    return s + ". Sie k\xF6nnen trotzdem speichern: Die \xC4nderungen werden zusammengef\xFChrt.";
}
