// The error log of the layers below the server: app points it at the
// server's error log at start-up; unset, nothing is logged.
#pragma once

// Writes one line; false when there is no log to write it to.
using LogFunction = bool (*)(const char *level, const char *message);

void log_set(LogFunction fn); // null for none
bool log_write(const char *level, const char *message);
