// The kinds of a context difference's lines, from difference texts as
// rcsdiff -c writes them (no program is run).
#include "history/diff_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using K = DiffLineKind;

// The names make a failed comparison readable. The switch has no default, so a compiler that warns
// about unhandled enumerators points out a kind added later; a value outside the enumeration gives
// "?".
const char *name(K k) {
    switch (k) {
    case K::FileHead:
        return "FileHead";
    case K::HunkSeparator:
        return "HunkSeparator";
    case K::OldPartHead:
        return "OldPartHead";
    case K::NewPartHead:
        return "NewPartHead";
    case K::NoNewline:
        return "NoNewline";
    case K::Context:
        return "Context";
    case K::Added:
        return "Added";
    case K::Deleted:
        return "Deleted";
    case K::Changed:
        return "Changed";
    }
    return "?";
}

// Each line as "Kind|text" (the text after the marker), newlines kept.
std::vector<std::string> classified(const std::string &diff) {
    std::vector<std::string> got;
    // text() leaves out the first two characters whatever they are, not only a marker with its
    // blank. That is why "*** 1 ****" is expected as "* 1 ****", and the separator with two stars
    // fewer.
    for (const DiffLine &l : diff_classify(diff))
        got.push_back(std::string(name(l.kind)) + "|" + std::string(l.text()));
    return got;
}

// The two lines that name the compared files. The cases that leave them out begin with the
// separator, which shows that a hunk can start without a file head before it.
const std::string HEAD = "*** /w/TestSeite.wik\t2005-01-01 09:00:00\t1.1\n"
                         "--- /w/TestSeite.wik\t2005-01-02 10:00:00\t1.2\n";

TEST(DiffLines, EachLineOfAContextDifferenceGetsItsKind) {
    // The whole list is compared, so a missing, extra or misplaced line fails too. In the case of
    // short lines, "+" directly followed by a line feed is Context, because the marker is the sign
    // together with a blank. Its text is empty since the line feed is one of the two characters
    // dropped, while "  " and a line feed still keep the line feed.
    struct Case {
        const char *what;
        std::string diff;
        std::vector<std::string> want;
    } cases[] = {
        {"one changed line",
         HEAD + "***************\n*** 1,3 ****\n  eins\n! zwei\n  drei\n"
                "--- 1,3 ----\n  eins\n! ZWEI\n  drei\n",
         {"FileHead|* /w/TestSeite.wik\t2005-01-01 09:00:00\t1.1\n",
          "FileHead|- /w/TestSeite.wik\t2005-01-02 10:00:00\t1.2\n",
          "HunkSeparator|*************\n", "OldPartHead|* 1,3 ****\n", "Context|eins\n",
          "Changed|zwei\n", "Context|drei\n", "NewPartHead|- 1,3 ----\n", "Context|eins\n",
          "Changed|ZWEI\n", "Context|drei\n"}},
        {"lines only added: the old part is its header alone",
         HEAD + "***************\n*** 1,2 ****\n--- 1,3 ----\n  eins\n  zwei\n+ drei\n",
         {"FileHead|* /w/TestSeite.wik\t2005-01-01 09:00:00\t1.1\n",
          "FileHead|- /w/TestSeite.wik\t2005-01-02 10:00:00\t1.2\n",
          "HunkSeparator|*************\n", "OldPartHead|* 1,2 ****\n", "NewPartHead|- 1,3 ----\n",
          "Context|eins\n", "Context|zwei\n", "Added|drei\n"}},
        {"lines only deleted, then a second hunk",
         HEAD + "***************\n*** 1,2 ****\n  eins\n- zwei\n--- 1 ----\n"
                "***************\n*** 9,10 ****\n--- 8,11 ----\n  j\n+ k\n",
         {"FileHead|* /w/TestSeite.wik\t2005-01-01 09:00:00\t1.1\n",
          "FileHead|- /w/TestSeite.wik\t2005-01-02 10:00:00\t1.2\n",
          "HunkSeparator|*************\n", "OldPartHead|* 1,2 ****\n", "Context|eins\n",
          "Deleted|zwei\n", "NewPartHead|- 1 ----\n", "HunkSeparator|*************\n",
          "OldPartHead|* 9,10 ****\n", "NewPartHead|- 8,11 ----\n", "Context|j\n", "Added|k\n"}},
        // Text that looks like diff's own lines is told apart by the marker.
        {"page lines that look like headers",
         "***************\n*** 1 ****\n! *** x\n! --- y\n  ****\n! \\ z\n--- 1 ----\n! + a\n",
         {"HunkSeparator|*************\n", "OldPartHead|* 1 ****\n", "Changed|*** x\n",
          "Changed|--- y\n", "Context|****\n", "Changed|\\ z\n", "NewPartHead|- 1 ----\n",
          "Changed|+ a\n"}},
        {"no line feed at the end: diff's note, and a last line without one",
         "***************\n*** 1 ****\n! vier\n\\ No newline at end of file\n--- 1 ----\n! VIER",
         {"HunkSeparator|*************\n", "OldPartHead|* 1 ****\n", "Changed|vier\n",
          "NoNewline|No newline at end of file\n", "NewPartHead|- 1 ----\n", "Changed|VIER"}},
        // Before the first hunk nothing is a part header; a marker still marks.
        {"the head",
         "*** a\n--- b\n+ c\n\\ d\nx\n",
         {"FileHead|* a\n", "FileHead|- b\n", "Added|c\n", "NoNewline|d\n", "FileHead|"}},
        {"lines too short for a marker",
         "***************\n*** 1 ****\n+\n!\n  \n-",
         {"HunkSeparator|*************\n", "OldPartHead|* 1 ****\n", "Context|", "Context|",
          "Context|\n", "Context|"}},
        {"nothing", "", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(classified(c.diff), c.want) << c.what;
}

TEST(DiffLines, AnOverlongLineComesInPiecesEachClassifiedAsALine) {
    // The marker's two characters and DIFF_LINE_MAX - 2 times x fill one piece exactly, so the cut
    // falls right before "+ y". With one x more or less, the second piece would not begin with a
    // marker.
    std::string text = "+ " + std::string(DIFF_LINE_MAX - 2, 'x') + "+ y\n";
    std::string diff = "***************\n*** 1 ****\n" + text + "  z\n";
    std::vector<DiffLine> lines = diff_classify(diff);
    // Separator, old part header, the two pieces of the long line, and the context line.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2].kind, K::Added);
    EXPECT_EQ(lines[2].line.size(), DIFF_LINE_MAX);
    // The rest of the long line starts a piece of its own, marker and all.
    EXPECT_EQ(lines[3].kind, K::Added);
    EXPECT_EQ(lines[3].line, "+ y\n");
    EXPECT_EQ(lines[3].text(), "y\n");
    EXPECT_EQ(lines[4].kind, K::Context);
    // Putting the pieces together again must give the input byte for byte, so cutting a long line
    // neither loses nor adds anything.
    std::string joined;
    for (const DiffLine &l : lines)
        joined += l.line;
    EXPECT_EQ(joined, diff);
}

// The kind of a line depends on those before it: "--- a" is a file head, but "--- 1 ----" after
// the separator is a part header. A classifier therefore has to be given the lines of one
// difference in order, and a new difference needs a new classifier.
TEST(DiffLines, TheStreamingClassifierRemembersThatAHunkBegan) {
    DiffClassifier c;
    EXPECT_EQ(c.classify("*** a\t1.1\n"), K::FileHead);
    EXPECT_EQ(c.classify("--- a\t1.2\n"), K::FileHead);
    EXPECT_EQ(c.classify("***************\n"), K::HunkSeparator);
    EXPECT_EQ(c.classify("*** 1 ****\n"), K::OldPartHead);
    EXPECT_EQ(c.classify("--- 1 ----\n"), K::NewPartHead);
    // A line without a marker counts as Context once a hunk has begun. In the head the same line
    // is a FileHead, as the case "the head" shows.
    EXPECT_EQ(c.classify("x\n"), K::Context);
    DiffClassifier fresh;
    // The same text that was an OldPartHead above: without a separator before it, this object has
    // not seen a hunk begin.
    EXPECT_EQ(fresh.classify("*** 1 ****\n"), K::FileHead);
}

} // namespace
