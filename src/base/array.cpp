/*
 * Keeps pointers to strings in a growing block and skips those already held. Adding scans all
 * entries, so its cost grows with the length.
 */
#include "base/array.h"

#include <cstring>

namespace {

constexpr size_t ARRAY_START = 32;

// Doubles the room, so max must not be 0; array_new starts it at 32.
void array_grow(array *a) {
    void **data = new void *[a->max * 2];
    for (size_t i = 0; i < a->length; i++)
        data[i] = a->data[i];
    delete[] a->data;
    a->data = data;
    a->max *= 2;
}

} // namespace

array *array_new() {
    array *a = new array;
    a->data = new void *[ARRAY_START];
    a->length = 0;
    a->max = ARRAY_START;
    return a;
}

void array_del(array *a) {
    if (!a) return;
    delete[] a->data;
    delete a;
}

void array_add_string(array *a, const char *string, size_t maxlen) {
    if (!a || !string) return;
    // Only the first maxlen characters count: with 4, "MainPage" is a duplicate of "Main".
    if (array_has_string(a, string, maxlen)) return;
    if (a->length == a->max) array_grow(a);
    // The array only borrows the string; the slots are untyped.
    a->data[a->length++] = const_cast<char *>(string);
}

bool array_has_string(array *a, const char *string, size_t maxlen) {
    if (!a || !string) return false;
    for (size_t i = 0; i < a->length; i++)
        if (std::strncmp(static_cast<const char *>(a->data[i]), string, maxlen) == 0) return true;
    return false;
}
