// The error log as the layers below the server reach it: app points it at
// the server's error log at start-up. Unset, nothing is logged.
#pragma once

using LogFunction = void (*)(const char *level, const char *message);

void log_set_function(LogFunction fn);
// One line of the error log; false when no log is set.
bool log_line(const char *level, const char *message);
