// Built only by the link probe test: the render layer with nothing above it
// has no server, so this call must leave its symbol undefined.
#include "http/svr.h"

int main() {
    svr_puts(server, "x");
    return 0;
}
