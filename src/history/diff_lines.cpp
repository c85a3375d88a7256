/*
 * Sorts the lines of a context difference into kinds, where one flag, set at the first row of
 * asterisks and never cleared, tells the head from the hunks.
 */
#include "history/diff_lines.h"

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
    // substr stops at the end of s, so a line shorter than the prefix compares unequal.
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace

DiffLineKind DiffClassifier::classify(std::string_view line) {
    if (starts_with(line, "\\")) return DiffLineKind::NoNewline;
    if (starts_with(line, "****")) {
        in_hunks_ = true;
        return DiffLineKind::HunkSeparator;
    }
    // Before the first separator such a line falls through to FileHead.
    if (in_hunks_ && starts_with(line, "*** ")) return DiffLineKind::OldPartHead;
    if (in_hunks_ && starts_with(line, "--- ")) return DiffLineKind::NewPartHead;
    if (starts_with(line, "+ ")) return DiffLineKind::Added;
    if (starts_with(line, "- ")) return DiffLineKind::Deleted;
    if (starts_with(line, "! ")) return DiffLineKind::Changed;
    return in_hunks_ ? DiffLineKind::Context : DiffLineKind::FileHead;
}

std::vector<DiffLine> diff_classify(std::string_view text) {
    std::vector<DiffLine> lines;
    DiffClassifier c;
    while (!text.empty()) {
        size_t end = text.find('\n');
        // Counting the newline keeps end at 1 or more, so the loop advances: "ab\ncd" gives 3,
        // then 2.
        end = end == std::string_view::npos ? text.size() : end + 1;
        if (end > DIFF_LINE_MAX) end = DIFF_LINE_MAX;
        std::string_view line = text.substr(0, end);
        lines.push_back({c.classify(line), line});
        text.remove_prefix(end);
    }
    return lines;
}
