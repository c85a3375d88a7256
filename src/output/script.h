// The wiki's one script, served by the wiki itself: the pages carry no
// inline script or handler, so the Content-Security-Policy can allow only
// scripts of the wiki's own origin.
#pragma once

#include <string>
#include <string_view>

// The script's text (ASCII).
std::string_view script_text();
// The address pages load it from: a fixed path with a version of the text,
// so a browser may keep it for long and still gets a changed one at once.
const std::string &script_url();
// The fixed path the URL table serves it at.
inline constexpr const char *SCRIPT_DIR = "/Files";
inline constexpr const char *SCRIPT_FILE = "tarnwell.js";
