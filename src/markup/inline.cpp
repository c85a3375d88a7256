#include "markup/inline.h"

#include "base/misc.h"

std::string get_alnum(const char **line) {
    const char *start = *line;
    const char *p = start;
    while (*p != '\0' && (tw_isalnum(static_cast<unsigned char>(*p)) || *p == '_'))
        ++p;
    *line = p;
    return std::string(start, p);
}
