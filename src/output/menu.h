// The menu bar of the screen view: icon links, the category filter, the
// search form and the logged-in user, as one HTML form.
#pragma once

// Writes the bar for the page called name (Latin-1) in view mode mode.
void menu_write_bar(const char *name, int mode);
