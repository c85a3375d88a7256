// The RSS 2.0 feed of the pages changed during the last 12 hours.
#pragma once

#include "base/answer.h"

// A page counts as recent for this many seconds after its last change.
constexpr long RSS_WINDOW_SECONDS = 43200;

// Writes the whole feed as the answer. name is the page-name part of
// the request URL; the feed does not use it.
void rss_handle_feed(Answer &answer, const char *name);
