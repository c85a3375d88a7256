#include "store/pageset.h"

namespace {

unsigned long generation = 1;

} // namespace

unsigned long pageset_generation() {
    return generation;
}

void pageset_changed() {
    // Wrapping past 0 keeps 0 free for "nothing kept".
    if (++generation == 0) generation = 1;
}
