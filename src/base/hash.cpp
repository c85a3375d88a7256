/*
 * Keeps string keys in singly linked bucket chains and adjusts the number of buckets as entries
 * come and go. Insert, find and remove share one search, hash_find_node, which returns the link
 * leading to the match, so adding or unlinking is a single assignment. When the number of entries
 * changes, nnodes is updated first, and then hash_need_resize decides whether the chains are
 * spread over a new prime-sized array. The public calls that take a table accept a null one.
 */
#include "base/hash.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned int primes[] = {
    11,      19,      37,      73,      109,     163,     251,      367,    557,
    823,     1237,    1861,    2777,    4177,    6247,    9371,     14057,  21089,
    31627,   47431,   71143,   106721,  160073,  240101,  360163,   540217, 810343,
    1215497, 1823231, 2734867, 4102283, 6153409, 9230113, 13845163,
};
constexpr unsigned int nprimes = sizeof(primes) / sizeof(primes[0]);
constexpr unsigned int HASH_MIN_SIZE = 11;
constexpr unsigned int HASH_MAX_SIZE = 13845163;

bool string_equal(const void *a, const void *b) {
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}

// The result is strictly greater than num: 11 gives 19, 33 gives 37. Past the end of the ascending
// table the last prime is returned.
unsigned int primes_closest(unsigned int num) {
    for (unsigned int i = 0; i < nprimes; i++)
        if (primes[i] > num) return primes[i];
    return primes[nprimes - 1];
}

// Returns the address of the link that points to the match, or of the null link ending the chain,
// so the caller can append or unlink through it. A resize makes that address stale.
HashNode **hash_find_node(Hash *hash, const char *key) {
    HashNode **node = &hash->nodes[hash->hash_func(key) % hash->size];
    if (hash->key_equal_func) {
        while (*node && !hash->key_equal_func((*node)->key, key))
            node = &(*node)->next;
    } else {
        // Without an equality function keys match by address, so equal text at another address is
        // a different key.
        while (*node && (*node)->key != key)
            node = &(*node)->next;
    }
    return node;
}

void hash_resize(Hash *hash) {
    unsigned int new_size = primes_closest(hash->nnodes);
    if (new_size > HASH_MAX_SIZE) new_size = HASH_MAX_SIZE;
    if (new_size < HASH_MIN_SIZE) new_size = HASH_MIN_SIZE;

    // The trailing () nulls the buckets, which become the ends of the chains built below. Nodes
    // are relinked, not copied, so each next is saved before it is overwritten.
    HashNode **new_nodes = new HashNode *[new_size]();
    for (unsigned int i = 0; i < hash->size; i++) {
        HashNode *node = hash->nodes[i];
        while (node) {
            HashNode *next = node->next;
            unsigned int h = hash->hash_func(node->key) % new_size;
            node->next = new_nodes[h];
            new_nodes[h] = node;
            node = next;
        }
    }
    delete[] hash->nodes;
    hash->nodes = new_nodes;
    hash->size = new_size;
}

void hash_need_resize(Hash *hash) {
    // Unsigned 64-bit products: 3 * nnodes must not wrap.
    uint64_t size = hash->size, nnodes = hash->nnodes;
    // With 11 buckets the 33rd entry triggers growth to 37; removals shrink that table to 19 once
    // 12 entries are left (3 * 12 <= 37). The wide gap between the two limits keeps alternating
    // inserts and removes from resizing each time.
    if ((size >= 3 * nnodes && size > HASH_MIN_SIZE) ||
        (nnodes >= 3 * size && size < HASH_MAX_SIZE))
        hash_resize(hash);
}

} // namespace

unsigned int string_hash(const char *key) {
    // Unsigned arithmetic so overflow wraps without UB; the right shift
    // copies the sign bit like the signed original.
    uint32_t h = 0;
    for (const char *p = key; *p; p++) {
        int32_t b = static_cast<signed char>(*p);
        h = (h << 4) + static_cast<uint32_t>(b);
        uint32_t g = h & 0xF0000000u;
        // Folds the top four bits into bits 4 to 7: 0x12345678 becomes 0x02345668. With bit 31 set
        // the sign-extended s flips the bits above as well, so 0x80000000 becomes 0xFFFFFF80.
        if (g) {
            uint32_t s = g >> 24;
            if (g & 0x80000000u) s |= 0xFFFFFF00u;
            h ^= s;
            h ^= g;
        }
    }
    return h;
}

Hash *hash_create_strhash(HashFunc hash_func, EqualFunc key_equal_func) {
    Hash *hash = new Hash;
    hash->size = HASH_MIN_SIZE;
    hash->nnodes = 0;
    hash->nodes = new HashNode *[hash->size]();
    hash->hash_func = hash_func ? hash_func : string_hash;
    hash->key_equal_func = key_equal_func;
    return hash;
}

Hash *hash_new() {
    return hash_create_strhash(string_hash, string_equal);
}

void hash_del(Hash *hash) {
    if (!hash) return;
    for (unsigned int i = 0; i < hash->size; i++) {
        HashNode *node = hash->nodes[i];
        while (node) {
            HashNode *next = node->next;
            delete node;
            node = next;
        }
    }
    delete[] hash->nodes;
    delete hash;
}

void hash_insert(Hash *hash, const char *key, void *value) {
    if (!hash || !key) return;
    HashNode **node = hash_find_node(hash, key);
    if (*node) {
        (*node)->value = value;
        // Only the value changes; the key pointer of the first insertion stays in use and must
        // outlive the entry.
        return;
    }
    *node = new HashNode{key, value, nullptr};
    hash->nnodes++;
    hash_need_resize(hash);
}

void *hash_find(Hash *hash, const char *key) {
    if (!hash || !key) return nullptr;
    HashNode *node = *hash_find_node(hash, key);
    return node ? node->value : nullptr;
}

bool hash_remove(Hash *hash, const char *key) {
    if (!hash || !key) return false;
    HashNode **node = hash_find_node(hash, key);
    if (!*node) return false;
    HashNode *dead = *node;
    *node = dead->next;
    delete dead;
    hash->nnodes--;
    hash_need_resize(hash);
    return true;
}

void *hash_first(Hash *hash) {
    if (!hash) return nullptr;
    for (unsigned int i = 0; i < hash->size; i++)
        if (hash->nodes[i]) return hash->nodes[i]->value;
    return nullptr;
}

void **hash_get_list(Hash *hash) {
    if (!hash) return nullptr;
    void **list = new void *[hash->nnodes + 1];
    size_t n = 0;
    for (unsigned int i = 0; i < hash->size; i++)
        for (HashNode *node = hash->nodes[i]; node; node = node->next)
            list[n++] = node->value;
    list[n] = nullptr;
    return list;
}

void **hash_get_sorted_list(Hash *hash, CompFunc compare) {
    void **list = hash_get_list(hash);
    // qsort hands compare the addresses of two list slots, so it must dereference each once to
    // reach the value.
    if (list && compare && hash->nnodes > 1)
        std::qsort(list, hash->nnodes, sizeof(void *), compare);
    return list;
}

size_t hash_get_size(Hash *hash) {
    return hash ? hash->nnodes : 0;
}
