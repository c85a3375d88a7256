// Placeholder bodies; replaced by the real module.
#include "history/rcs.h"

void rcs_init() {  }
bool rcs_available() { return false; }
bool rcs_checkin(const char *, const char *) { return false; }
