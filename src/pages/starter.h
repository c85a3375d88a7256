// The pages a new wiki starts with: a start page with the first steps, the
// help with the whole markup, the template category and an example
// template. Written once by tarnwell --init, never over a page that exists.
#pragma once

#include <string>
#include <vector>

// The category whose pages are offered as templates when none is set.
constexpr const char *TEMPLATE_CATEGORY_DEFAULT = "KategorieVorlage";

struct StarterPage {
    std::string name;
    std::string title; // Latin-1
    std::string text;  // Latin-1, as stored
    bool category = false;
    bool writeprotected = false;
};

// The starter pages, their texts in the stored character set.
std::vector<StarterPage> starter_pages();

// Writes each starter page's text and properties into pagedir unless a page
// of that name (either file) is there already. Returns false on a write
// error, with err naming it; written gets the names of the pages made.
bool starter_write(const std::string &pagedir, std::vector<std::string> &written, std::string &err);
