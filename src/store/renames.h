// What the wiki remembers of renamed pages: the old name leads to the page's
// current name until a new page takes the old one. One line "Old New" each,
// in a file of the page directory, so a full backup takes it along.
#pragma once

#include <string>

#include "store/journal.h"

// The file, in the page directory. Lower case: no page name can clash.
constexpr const char *RENAMES_FILE = "renamed.lst";

// The current name of the page once called name, or "" when none was.
std::string renames_target(const std::string &name);
// Adds the step from -> to to the journal j (whose commit writes it): the
// old name leads to "to", so do the names that led to "from", and "to"
// itself no longer leads anywhere.
void renames_record(Journal &j, const std::string &from, const std::string &to);
// A new page took name: its old note ends. False when the file could not
// be written.
bool renames_forget(const std::string &name);
