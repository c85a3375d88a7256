// The running wiki: its start (settings read, logs opened, URL table
// registered, pages loaded), the main loop and its end. The settings record
// itself and its wiki_get_ accessors live in config/settings.h.
#pragma once

#include "base/answer.h"
#include "config/settings.h"
#include "http/http.h"

// Builds wiki and server, opens the logs, registers the URL table; ends the
// process on any failure.
void wiki_init(const char *wikiname);
// Loads the pages of the directory, then makes what a wiki needs and lacks:
// the login secret, and the administrator's home page. The one place of
// that order, for the start and for tests that load a page directory.
void wiki_load_pages(const char *pagedir);
// Serves every connection as it comes; returns once SIGTERM or SIGINT asked
// to stop and the clients connected by then are answered. SIGHUP reopens
// both log files.
void wiki_loop();
// Closes the logs, deletes the server record and the configuration.
void wiki_exit();
// The answer record of srv's current request, made anew (forwarding to srv)
// each time: the dispatcher makes it once and hands it down. It stays the
// request's answer, which wiki_current_answer returns, until the next call.
Answer &wiki_answer(httpd *srv);
// The answer of the global server's current request, for what asks without
// being handed one (the page store's hooks): the one wiki_answer made for
// this response of that server, else one made for it now.
Answer &wiki_current_answer();
