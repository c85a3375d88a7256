// Placeholder bodies; replaced by the real module.
#include "pages/create.h"

bool create_is_special(const char *) { return false; }
bool create_special_page(const char *) { return false; }
bool create_editpage() { return false; }
bool create_sourcepage() { return false; }
bool create_searchpage() { return false; }
bool create_reversepage() { return false; }
bool create_errorpage() { return false; }
bool create_startpage() { return false; }
bool create_indexpage() { return false; }
bool create_changespage() { return false; }
bool create_infopage() { return false; }
bool create_deletepage() { return false; }
bool create_categorypage() { return false; }
bool create_helppage() { return false; }
bool create_histpage() { return false; }
bool create_diffpage() { return false; }
bool create_wikiadmin() { return false; }
