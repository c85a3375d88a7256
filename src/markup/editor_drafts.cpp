/*
 * Links the page editor with the drafts kept per user and page. The restoring flag picks one of
 * two exclusive paths: while it is set, the form is filled from the draft and no offer is written;
 * otherwise the offer can appear and filling declines. The keeper element is written in both
 * cases.
 */
#include "markup/editor_drafts.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "base/misc.h"
#include "store/drafts.h"
#include "users/html.h"
#include "users/user.h"

namespace {

// Shared by the whole module and changed only through editor_drafts_restore, so it stays on until
// that is called with false.
bool restoring = false;

// How often the script keeps the text; a test run shortens it with the
// time scale of the server's other limits.
constexpr long KEEP_EVERY_MS = 30000;

// An unset scale, or one of 1 or less, keeps the full 30000 ms; a scale of 10 gives 3000.
long keep_every_ms() {
    const char *scale = getenv("TARNWELL_TEST_TIME_SCALE");
    long s = scale ? std::atol(scale) : 1;
    return s > 1 ? KEEP_EVERY_MS / s : KEEP_EVERY_MS;
}

// Empty without a login too, so callers treat that the same as having no draft.
std::optional<Draft> own_draft(const Answer &a, const Page *page) {
    const char *user = user_get_logname(a);
    if (!user) return std::nullopt;
    return draft_load(user, page_get_name(page));
}

// Only value is escaped; before and after go out as they are and must be finished markup.
void escaped(Answer &a, const char *before, const char *value, const char *after) {
    answer_puts(a, before);
    answer_xml_puts(a, value);
    answer_puts(a, after);
}

} // namespace

void editor_drafts_restore(bool on) {
    restoring = on;
}

bool editor_fill_from_draft(const Answer &a, const Page *page, Page &shown, std::string &token,
                            std::string &baserev, std::string &section) {
    if (!restoring) return false;
    std::optional<Draft> d = own_draft(a, page);
    if (!d) return false;
    // The copy comes first: fields the draft does not set keep the page's values, and the
    // assignments below would be lost if it came later.
    shown = *page;
    shown.title = d->title;
    page_set_topic(&shown, d->topic.c_str());
    shown.text = d->text;
    shown.seqno = d->seqno;
    token = d->token;
    baserev = d->baserev;
    section = d->section;
    return true;
}

void editor_offer_draft(Answer &a, const Page *page) {
    if (restoring) return;
    std::optional<Draft> d = own_draft(a, page);
    if (!d) return;
    struct tm tm;
    time_t when = d->when;
    localtime_r(&when, &tm);
    std::string date = tw_strftime("%d.%m.%Y, %H:%M", &tm);
    escaped(a, "<form class=\"draft\" method=\"post\" accept-charset=\"UTF-8\" action=\"/Draft/",
            page_get_name(page), "\">\n");
    answer_puts(a, "<div class=\"notice\">");
    answer_xml_puts(a, "Entwurf vom " + date + " ");
    answer_puts(a, "<input class=\"content\" type=\"submit\" name=\"restore\" "
                   "value=\"wiederherstellen\"> / <input class=\"content\" type=\"submit\" "
                   "name=\"discard\" value=\"verwerfen\"></div>\n");
    // Must stand before the closing form tag, so that either button submits it.
    answer_puts(a, html_form_token_input(a).c_str());
    answer_puts(a, "</form>\n");
}

void editor_draft_keeper(Answer &a, const Page *page) {
    escaped(a, "<span class=\"draftkeeper\" hidden data-draft=\"/Draft/", page_get_name(page),
            "\"");
    answer_printf(a, " data-draft-every=\"%ld\"></span>\n", keep_every_ms());
}
