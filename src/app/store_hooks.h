// The page store's hooks into the login and the revision history, which lie
// above it in the layers.
#pragma once

// Hands the hooks down to the page store; start-up calls it once.
void wiki_set_page_hooks();
