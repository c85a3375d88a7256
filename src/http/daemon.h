// The daemon's start-up hand-shake: svr_init() forks (unless
// TARNWELL_FOREGROUND=1) and returns in the child, which initialises while the
// starting command waits; svr_ready() tells it the wiki is serving.
#pragma once

// The child is listening and loaded: the starting command exits 0. Standard
// input becomes /dev/null; a daemon's standard output too, and its standard
// error the server's error log when that is a file. In the foreground both
// stay with the starter. A child that exits before this call makes the
// starting command exit 1.
void svr_ready();
// True when TARNWELL_FOREGROUND=1 kept the process attached.
bool svr_foreground();
