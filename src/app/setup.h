// What an operator runs besides serving: the options --init, --version and
// --help, and the start-up check of the administrator's password.
#pragma once

// Handles a command line that starts with an option. Returns the exit
// status to end with, or -1 when argv is no option but a wiki name.
int setup_options(int argc, char **argv);
// After the pages are loaded: a WikiAdmin without a password gets the
// initial one, or start-up ends (status 1) when there is none; a WikiAdmin
// that still has the initial password gets an "Info:" line.
void setup_check_admin();
