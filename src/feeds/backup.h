// The full backup: every file of the page directory that a restore needs,
// streamed to the response as a POSIX tar archive.
#pragma once

#include <ctime>
#include <string>

#include "base/answer.h"

// The archive's file name for the wiki of that name on the given day
// ("<wikiname>-full-<yymmdd>.tar", the name cut to safe characters).
std::string backup_filename(const char *wikiname, time_t when);
// Writes the archive as the answer: texts, meta files (with the
// password hashes), revision files and attachments with their older
// versions, by their paths inside the page directory. Left out are the
// login secret and other dot files at the top, half-written temporary files
// and anything that is neither a regular file nor a directory.
void backup_create_full(Answer &answer, const char *filename);
