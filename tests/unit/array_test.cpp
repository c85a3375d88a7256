/*
 * Exercises the string array through its public fields and functions: duplicate handling under a
 * compare length given per call, null arguments, and growth of the capacity. The array keeps the
 * callers' pointers, so the strings in each test must outlive it.
 */
#include "base/array.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(ArrayTest, HoldsEachStringOnce) {
    array *a = array_new();
    EXPECT_EQ(a->max, 32u);
    EXPECT_EQ(a->length, 0u);
    std::string s1 = "abcdef", s2 = "abcdef", s3 = "abcxyz";
    array_add_string(a, s1.c_str(), 100);
    array_add_string(a, s2.c_str(), 100);
    EXPECT_EQ(a->length, 1u);
    EXPECT_EQ(a->data[0], s1.c_str()); // borrowed, not copied
    EXPECT_FALSE(array_has_string(a, s3.c_str(), 100));
    // The last argument caps the comparison: "abcxyz" and "abcdef" agree over 3 characters but not
    // over 100.
    EXPECT_TRUE(array_has_string(a, s3.c_str(), 3));
    array_add_string(a, s3.c_str(), 3); // same as abcdef over 3 characters
    EXPECT_EQ(a->length, 1u);
    array_add_string(a, s3.c_str(), 100);
    EXPECT_EQ(a->length, 2u);

    array_add_string(a, nullptr, 10);
    EXPECT_EQ(a->length, 2u);
    EXPECT_FALSE(array_has_string(a, nullptr, 10));
    EXPECT_FALSE(array_has_string(nullptr, "x", 10));
    array_add_string(nullptr, "x", 10);
    array_del(a);
    array_del(nullptr);
}

TEST(ArrayTest, GrowsTo64AtThe33rdString) {
    // Filled completely before the first c_str() is taken, since a later push_back could move the
    // strings and invalidate borrowed pointers.
    std::vector<std::string> strs;
    for (int i = 0; i < 65; i++)
        strs.push_back("s" + std::to_string(i));
    array *a = array_new();
    for (int i = 0; i < 32; i++)
        array_add_string(a, strs[i].c_str(), 10);
    EXPECT_EQ(a->max, 32u);
    array_add_string(a, strs[32].c_str(), 10);
    EXPECT_EQ(a->max, 64u);
    EXPECT_EQ(a->length, 33u);
    for (int i = 33; i < 65; i++)
        array_add_string(a, strs[i].c_str(), 10);
    // The 65th string forces the second doubling, 64 to 128.
    EXPECT_EQ(a->max, 128u);
    for (int i = 0; i < 65; i++) {
        EXPECT_EQ(a->data[i], strs[i].c_str());
        EXPECT_TRUE(array_has_string(a, strs[i].c_str(), 10));
    }
    array_del(a);
}

} // namespace
