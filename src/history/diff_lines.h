// The lines of a context difference (rcsdiff -c, diff -c) by what they are,
// so that a view can show them without knowing the format.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// A longer line is read, and classified, in pieces of at most this many bytes.
constexpr size_t DIFF_LINE_MAX = 1048575;

enum class DiffLineKind {
    FileHead,      // before the first hunk: "*** path<tab>date<tab>revision", "--- ..."
    HunkSeparator, // "***************", before each hunk
    OldPartHead,   // "*** 1,3 ****": the old text's part of a hunk begins
    NewPartHead,   // "--- 1,3 ----": the new text's part begins
    NoNewline,     // "\ No newline at end of file": diff's note, not text
    Context,       // "  text": the same in both, or any other unmarked line
    Added,         // "+ text"
    Deleted,       // "- text"
    Changed,       // "! text"
};

struct DiffLine {
    DiffLineKind kind;
    // The whole line (or piece) as read, its newline kept; borrowed from
    // whoever read it.
    std::string_view line;

    // The text the line stands for: what follows the two-character
    // marker ("" for a shorter line).
    std::string_view text() const { return line.size() > 2 ? line.substr(2) : std::string_view(); }
};

// Classifies the lines of one difference in the order they come: the part
// headers look like the file lines of the head and are told apart by
// whether a hunk has begun.
class DiffClassifier {
  public:
    DiffLineKind classify(std::string_view line);

  private:
    bool in_hunks_ = false;
};

// The lines of a whole difference text, each pointing into text; lines
// longer than DIFF_LINE_MAX come in pieces, as from a child's output.
std::vector<DiffLine> diff_classify(std::string_view text);
