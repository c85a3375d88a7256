// Who else has a page's editor open, in words for the editor's notice and
// the footer (Latin-1, not escaped).
#pragma once

#include <string>

struct Page;

// "Hans Meier seit 10:32, Erna Schulz seit 10:35" for everyone but except
// who has the editor open now, each with ", bis 10:42" (the end of the
// notice) when until is set; "" for nobody.
std::string editing_list(const Page *page, const char *except, bool until);
// The editor's notice: "Hans Meier bearbeitet diese Seite seit 10:32." and
// how both texts are kept; "" when nobody else has the page open.
std::string editing_notice(const Page *page, const char *except);
