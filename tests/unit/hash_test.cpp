/*
 * Pins down the string-keyed hash table through its calls and through the size and nodes fields,
 * which show when it resizes and which key pointer it keeps. The tests insert pointers to local
 * objects, look them up or list them, and end with hash_del. Keys and values stay the caller's and
 * must outlive their entries, while the list arrays are freed by the caller. Expected results rest
 * on the exact string_hash values, which pick the bucket modulo the size.
 */
#include "base/hash.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The value of abc shows the step per byte, a shift by four bits and an addition: (97 * 16 + 98) *
// 16 + 99 = 26499.
TEST(HashTest, KeyHashValues) {
    struct Case {
        const char *key;
        unsigned int hash;
    } cases[] = {
        {"", 0u},
        {"abc", 26499u},
        {"StartPage", 124177797u},
        {"WikiAdmin", 4057465358u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(string_hash(c.key), c.hash) << c.key;
    // Bytes above 0x7F count as negative.
    EXPECT_NE(string_hash("\xC4nderung"), string_hash("Anderung"));
    // -60 sets the top bit: bits 8 to 27 flip, the top four stay set.
    EXPECT_EQ(string_hash("\xC4"), 0xF0000034u);
}

TEST(HashTest, InsertFindReplaceRemove) {
    Hash *h = hash_new();
    int a = 1, b = 2;
    std::string k1 = "StartPage", k2 = "StartPage";
    hash_insert(h, k1.c_str(), &a);
    hash_insert(h, k2.c_str(), &b); // equal key, other pointer: value replaced
    EXPECT_EQ(hash_get_size(h), 1u);
    EXPECT_EQ(h->size, 11u);
    EXPECT_EQ(hash_find(h, "StartPage"), &b);
    // 124177797 % 11 is 7, so the entry sits in bucket 7. Replacing changed the value but kept the
    // first key pointer, so k1 must live as long as the entry.
    EXPECT_EQ(h->nodes[string_hash("StartPage") % 11]->key, k1.c_str());
    EXPECT_EQ(hash_find(h, "Other"), nullptr);
    EXPECT_EQ(hash_find(h, nullptr), nullptr);

    EXPECT_FALSE(hash_remove(h, "Other"));
    EXPECT_EQ(hash_get_size(h), 1u);
    EXPECT_TRUE(hash_remove(h, "StartPage"));
    EXPECT_FALSE(hash_remove(h, "StartPage"));
    EXPECT_EQ(hash_get_size(h), 0u);
    EXPECT_EQ(hash_first(h), nullptr);
    hash_del(h);

    EXPECT_EQ(hash_find(nullptr, "x"), nullptr);
    EXPECT_FALSE(hash_remove(nullptr, "x"));
    EXPECT_EQ(hash_get_list(nullptr), nullptr);
    EXPECT_EQ(hash_get_size(nullptr), 0u);
    hash_insert(nullptr, "x", nullptr);
    hash_del(nullptr);
}

TEST(HashTest, GrowsAndShrinksThroughThePrimes) {
    std::vector<std::string> keys;
    // All strings exist before the first insert: the table keeps their c_str() pointers, and a
    // growing vector could move short strings and leave those dangling.
    for (int i = 0; i < 33; i++)
        keys.push_back("Page" + std::to_string(i));
    Hash *h = hash_new();
    for (int i = 0; i < 32; i++)
        hash_insert(h, keys[i].c_str(), &keys[i]);
    EXPECT_EQ(h->size, 11u);
    // Three entries per bucket trigger growth: 11 * 3 = 33.
    hash_insert(h, keys[32].c_str(), &keys[32]);
    EXPECT_EQ(h->size, 37u);
    EXPECT_EQ(hash_get_size(h), 33u);
    for (auto &k : keys)
        EXPECT_EQ(hash_find(h, k.c_str()), &k);

    std::vector<unsigned int> sizes; // size after each removal
    for (int i = 32; i >= 0; i--) {
        ASSERT_TRUE(hash_remove(h, keys[i].c_str()));
        sizes.push_back(h->size);
    }
    // 33 -> 32 entries is sizes[0]; 12 entries left is sizes[20].
    EXPECT_EQ(sizes[19], 37u); // 13 entries
    // The table shrinks once three times the entries fit into its size: 12 * 3 = 36 fits into 37,
    // 13 * 3 = 39 does not. In the same way 19 buckets last for 7 entries (21) and give way at 6
    // (18). Eleven is the floor.
    EXPECT_EQ(sizes[20], 19u); // 12 entries
    EXPECT_EQ(sizes[25], 19u); // 7 entries
    EXPECT_EQ(sizes[26], 11u); // 6 entries
    EXPECT_EQ(sizes.back(), 11u);
    hash_del(h);
}

TEST(HashTest, ManyKeysStayFindable) {
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; i++)
        keys.push_back("K" + std::to_string(i * 7919));
    Hash *h = hash_new();
    for (auto &k : keys)
        hash_insert(h, k.c_str(), &k);
    // 11 -> 37 (33 keys) -> 163 (111) -> 557 (489) -> 1861 (1671)
    EXPECT_EQ(h->size, 1861u);
    for (auto &k : keys)
        ASSERT_EQ(hash_find(h, k.c_str()), &k);
    // 2500 entries remain, far above the 620 at which 1861 buckets would shrink, so nodes are
    // unlinked from chains without a rebuild that could hide a broken link.
    for (size_t i = 0; i < keys.size(); i += 2)
        ASSERT_TRUE(hash_remove(h, keys[i].c_str()));
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(hash_find(h, keys[i].c_str()), i % 2 ? &keys[i] : nullptr);
    hash_del(h);
}

int cmp_str(const void *a, const void *b) {
    // The sort passes addresses of array elements, hence one more level of pointer than the
    // strings themselves.
    return std::strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

TEST(HashTest, Lists) {
    Hash *h = hash_new();
    void **empty = hash_get_list(h);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], nullptr);
    delete[] empty;

    const char *names[] = {"Zeta", "Alpha", "Mu", "Beta", "Omega"};
    for (const char *n : names)
        hash_insert(h, n, const_cast<char *>(n));

    void **list = hash_get_list(h);
    // Bucket order, each value once, then the terminator.
    std::vector<std::string> got;
    unsigned int last_bucket = 0;
    for (void **p = list; *p; p++) {
        // Each name was inserted as its own value, so hashing the value gives its bucket again.
        unsigned int bucket = string_hash(static_cast<char *>(*p)) % h->size;
        EXPECT_GE(bucket, last_bucket);
        last_bucket = bucket;
        got.push_back(static_cast<char *>(*p));
    }
    EXPECT_EQ(got.size(), 5u);
    EXPECT_EQ(hash_first(h), list[0]);
    delete[] list;

    void **sorted = hash_get_sorted_list(h, cmp_str);
    std::vector<std::string> s;
    for (void **p = sorted; *p; p++)
        s.push_back(static_cast<char *>(*p));
    EXPECT_EQ(s, (std::vector<std::string>{"Alpha", "Beta", "Mu", "Omega", "Zeta"}));
    delete[] sorted;
    hash_del(h);
}

// Equal text still lands in the same bucket, but without an equal function only the identical
// pointer matches, so both entries stay and a literal finds neither.
TEST(HashTest, NoEqualFunctionComparesPointers) {
    Hash *h = hash_create_strhash(string_hash, nullptr);
    std::string k1 = "same", k2 = "same";
    int a = 1, b = 2;
    hash_insert(h, k1.c_str(), &a);
    hash_insert(h, k2.c_str(), &b);
    EXPECT_EQ(hash_get_size(h), 2u);
    EXPECT_EQ(hash_find(h, k1.c_str()), &a);
    EXPECT_EQ(hash_find(h, k2.c_str()), &b);
    EXPECT_EQ(hash_find(h, "same"), nullptr);
    hash_del(h);
}

} // namespace
