#include "markup/directives.h"

// No directives yet: every bracket is written as text.
bool do_directive(const char *, const char *) {
    return false;
}
