/*
 * Brings the server up in a fixed order, runs its request loop until a signal ends it, then shuts
 * the parts down. Option handling comes first and can end the process with its own exit status;
 * otherwise exactly one argument, the wiki name, must be given.
 */
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "app/setup.h"
#include "app/tarnwell.h"
#include "base/misc.h"
#include "history/rcs.h"
#include "http/daemon.h"
#include "http/svr.h"
#include "store/page_list.h"
#include "users/user.h"

int main(int argc, char **argv) {
    int status = setup_options(argc, argv);
    // A negative status means no option ended the run, so the start goes on.
    if (status >= 0) return status;
    if (argc != 2) {
        fputs("usage: tarnwell <wikiname> \n", stderr);
        return 1;
    }
    if (!setlocale(LC_ALL, "")) {
        fputs("Error: Setting locale failed!\n", stderr);
        return 1;
    }
    tw_locale_init();

    svr_init();
    wiki_init(argv[1]);
    user_init();
    rcs_init();
    // Before any check-in: a lock left by a killed ci refuses every later one.
    rcs_remove_leftovers(wiki_get_pagedir());
    wiki_load_pages(wiki_get_pagedir());
    setup_check_admin();

    svr_ready();
    fprintf(stderr, "Info:  TarnWell started with configuration '%s'.\n", argv[1]);
    fflush(stderr);

    wiki_loop(); // returns after SIGTERM or SIGINT
    pagelist_exit();
    user_exit();
    wiki_exit();
    svr_exit();
    return 0;
}
