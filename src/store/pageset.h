// The generation of the page set: a number raised wherever a page record
// comes, goes, is renamed or changes what others see of it (its title, type,
// owner, visibility, group or links). Whatever is worked out from the page
// set may be kept while the number stays the same.
#pragma once

// The current generation; never 0.
unsigned long pageset_generation();
// Called where page records change (saves, deletions, renames, restores,
// the pages read at start-up).
void pageset_changed();
