#include "base/log.h"

namespace {

LogFunction the_log = nullptr;

} // namespace

void log_set(LogFunction fn) {
    the_log = fn;
}

bool log_write(const char *level, const char *message) {
    return the_log && the_log(level, message);
}
