// Renaming a page: its files, history and attachments move, and the links
// to it in the pages the renaming user may change follow.
#pragma once

#include <string>
#include <string_view>

// The text with every word that is exactly from replaced by to, outside
// square brackets (on one line), as the page's link list counts links.
std::string rename_links(std::string_view text, const std::string &from, const std::string &to);
