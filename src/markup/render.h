// The rendering entry points of the request handlers: a page by name in a
// view mode, a page record through the driver of that mode, and the error
// page. Names are Latin-1 and borrowed for the call.
#pragma once

#include "base/answer.h"
#include "store/page.h"

// Writes the complete answer for the page of that name: the 403 error page
// when the user may not see it, a built-in page created on first use (then
// always in the normal view), or the editor for a page that does not exist.
void out_write_page(Answer &a, const char *name, int mode);
// The page that the page once called name is now, when the viewer may see
// it; else null (no such rename, or the note ended).
const Page *out_renamed_target(const char *name);
// For a name no page has: the note that the page was renamed, with a link to
// it, and true; false (nothing written) when there is nothing to tell.
bool out_write_renamed(Answer &a, const char *name);
// Renders page with the driver of mode (print, RTF, else screen HTML) and
// puts the screen driver back; the result of do_page.
int out_print_page(Answer &a, Page *page, int mode);
// Sets the status num, hands msg and dsc to the page as the answer's
// errormsg and errordsc (a null one leaves what was there) and writes the
// built-in ErrorPage. When the viewer may not see ErrorPage, or
// it cannot be created, its template is rendered from memory (a status
// below 400 becoming 500).
void out_write_error(Answer &a, const char *num, const char *msg, const char *dsc);
// The 500 error page (and an error-log line) for a page whose text file
// exists but cannot be read.
void out_write_unreadable(Answer &a, const Page *page);
// Appends a category page name to the filter (cookie and request variable
// "tarnwell-category", names joined by "+"). Exposed for tests.
void set_category(Answer &a, const char *addition);
