// Chained hash table from borrowed string keys to borrowed values. The table
// never copies or frees keys or values; the caller keeps them alive.
#pragma once

#include <cstddef>

using HashFunc = unsigned int (*)(const char *);
using EqualFunc = bool (*)(const void *, const void *);
using CompFunc = int (*)(const void *, const void *);

struct HashNode {
    const char *key;
    void *value;
    HashNode *next;
};

struct Hash {
    unsigned int size;
    unsigned int nnodes;
    HashNode **nodes;
    HashFunc hash_func;
    EqualFunc key_equal_func;
};

Hash *hash_new();
Hash *hash_create_strhash(HashFunc hash_func, EqualFunc key_equal_func);
void hash_del(Hash *hash);
void hash_insert(Hash *hash, const char *key, void *value);
void *hash_find(Hash *hash, const char *key);
bool hash_remove(Hash *hash, const char *key);
void *hash_first(Hash *hash);
// Newly allocated (new[]) array of the values in bucket order, ended by a
// null entry; the caller releases it with delete[]. Null for a null table.
void **hash_get_list(Hash *hash);
void **hash_get_sorted_list(Hash *hash, CompFunc compare);
size_t hash_get_size(Hash *hash);

// Exposed for tests: the key hash of the table.
unsigned int string_hash(const char *key);
