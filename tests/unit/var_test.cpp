/*
 * Checks the list of named variables: how values are set, looked up, read as numbers or booleans,
 * and removed. Each test fills its own VarList through the free functions. An empty list compares
 * equal to nullptr, which is how the tests see that the last node is gone.
 */
#include <gtest/gtest.h>

#include "base/var.h"

TEST(Var, NewestWinsAndDeleteRemovesEveryNode) {
    VarList v;
    var_set(v, "a", "1");
    var_set(v, "b", "x");
    var_set(v, "a", "2");
    EXPECT_STREQ(var_get_val(v, "a"), "2");
    // The older "1" must not show again once the "2" is removed.
    var_del(v, "a");
    EXPECT_EQ(var_get_val(v, "a"), nullptr);
    EXPECT_STREQ(var_get_val(v, "b"), "x");
    var_exit(v);
    EXPECT_EQ(v, nullptr);
    var_exit(v);
    EXPECT_EQ(v, nullptr);
}

TEST(Var, NamesLoseLeadingBlanksAndNullsAreIgnored) {
    VarList v;
    var_set(v, " \tx", "1");
    EXPECT_STREQ(var_get_val(v, "x"), "1");
    var_set(v, nullptr, "1");
    var_set(v, "y", nullptr);
    EXPECT_EQ(var_get(v, "y"), nullptr);
    EXPECT_EQ(var_get_val(v, nullptr), nullptr);
    var_del(v, "  x");
    EXPECT_EQ(v, nullptr);
}

TEST(Var, TypedReads) {
    VarList v;
    var_set(v, "empty", "");
    EXPECT_NE(var_get(v, "empty"), nullptr);
    EXPECT_EQ(var_get_val(v, "empty"), nullptr);
    EXPECT_EQ(var_get_int(v, "empty"), 0);
    EXPECT_FALSE(var_get_bool(v, "empty"));
    EXPECT_FALSE(var_get_bool(v, "missing"));
    // Only the exact lower-case "yes" counts as true.
    for (const char *no : {"Yes", "YES", "1", "true", "yes "}) {
        var_set(v, "b", no);
        EXPECT_FALSE(var_get_bool(v, "b")) << no;
    }
    var_set(v, "b", "yes");
    EXPECT_TRUE(var_get_bool(v, "b"));
    var_set(v, "n", "12abc");
    EXPECT_EQ(var_get_int(v, "n"), 12);
    var_set(v, "n", " -5");
    EXPECT_EQ(var_get_int(v, "n"), -5);
    // Too large for an int, so the result stops at the largest one.
    var_set(v, "n", "99999999999999999999");
    EXPECT_EQ(var_get_int(v, "n"), 2147483647);
}

// A body of many empty pairs makes a long list; freeing it must not recurse.
TEST(Var, LongListIsFreedWithoutDeepRecursion) {
    VarList v;
    for (int i = 0; i < 500000; ++i)
        var_set(v, "", "");
    // No name matches, so this walks all 500000 nodes.
    var_del(v, "none");
    { VarList moved = std::move(v); }
    EXPECT_EQ(v, nullptr);
}
