#include "base/log.h"

namespace {
LogFunction log_function = nullptr;
} // namespace

void log_set_function(LogFunction fn) {
    log_function = fn;
}

bool log_line(const char *level, const char *message) {
    if (!log_function) return false;
    log_function(level, message);
    return true;
}
