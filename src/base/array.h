// Growable array of borrowed strings that holds each string once.
#pragma once

#include <cstddef>

struct array {
    void **data;
    size_t length;
    size_t max;
};

array *array_new();
void array_del(array *a);
void array_add_string(array *a, const char *string, size_t maxlen);
bool array_has_string(array *a, const char *string, size_t maxlen);
