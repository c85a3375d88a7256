// The request handlers of the URL table, the method check, the view mode
// and the page-name rule they share.
#pragma once

#include "http/http.h"

int wiki_get_pagemode();
// The page name inside the request path (decoded, cut at the first ".").
const char *wiki_get_pagename(const char *dir);
bool wiki_check_method(int wanted);

// Registers the handlers in the URL table's order.
void wiki_register_handlers(httpd *server);
