/*
 * Keeps the notes in one small text file that is read anew on each call, so nothing is held in
 * memory between calls. A change builds the whole list again and hands it to a Journal as a
 * temporary file that replaces the old one. renames_record leaves the commit to its caller, while
 * renames_forget commits a journal of its own.
 */
#include "store/renames.h"

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "store/page_list.h"

namespace {

using Notes = std::vector<std::pair<std::string, std::string>>;

std::string file_path() {
    return pagepath + "/" + RENAMES_FILE;
}

// A line that is not two names is skipped: the notes only lead visitors,
// nothing is lost with one.
Notes read_notes() {
    Notes notes;
    std::ifstream in(file_path());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string from, to, more;
        if (words >> from >> to && !(words >> more)) notes.emplace_back(from, to);
    }
    return notes;
}

std::string text_of(const Notes &notes) {
    std::string text;
    for (const auto &[from, to] : notes)
        text += from + " " + to + "\n";
    return text;
}

} // namespace

std::string renames_target(const std::string &name) {
    for (const auto &[from, to] : read_notes())
        if (from == name) return to;
    return std::string();
}

void renames_record(Journal &j, const std::string &from, const std::string &to) {
    Notes notes;
    for (auto &[old, now] : read_notes()) {
        // Chains are flattened: with the note "A B", recording B to C leaves "A C" and "B C", so
        // one lookup is enough. Dropping the note of "to" prevents loops: renaming B back to A
        // leaves only "B A".
        if (old == to || old == from) continue;
        notes.emplace_back(old, now == from ? to : now);
    }
    notes.emplace_back(from, to);
    j.replace(j.temp("", text_of(notes)), RENAMES_FILE);
}

bool renames_forget(const std::string &name) {
    Notes notes = read_notes(), kept;
    for (auto &note : notes)
        if (note.first != name) kept.push_back(note);
    // Without a note of that name the file is not touched, and that counts as success.
    if (kept.size() == notes.size()) return true;
    Journal j;
    j.replace(j.temp("", text_of(kept)), RENAMES_FILE);
    return j.commit();
}
