// The editor's part in drafts: the offer of the user's draft above the
// form, the form filled from it, and the element that tells the wiki's
// script where and how often to keep the text. Writes to the answer being
// rendered; texts are Latin-1.
#pragma once

#include <string>

#include "base/answer.h"
#include "store/page.h"

// Set by the draft handler for one rendering of the editor: fill it from
// the user's draft in place of the page.
void editor_drafts_restore(bool on);

// When restoring is on and the user has a draft of page: shown becomes the
// page as the draft has it (its text that of its section, when it was a
// section's), token, baserev and section those the draft was made with;
// true. Else nothing changes; false.
bool editor_fill_from_draft(const Answer &a, const Page *page, Page &shown, std::string &token,
                            std::string &baserev, std::string &section);

// The offer "Entwurf vom ... wiederherstellen / verwerfen" when the user
// has a draft of page (nothing while it is being restored).
void editor_offer_draft(Answer &a, const Page *page);

// After the editor's form: where the script sends the draft to, and every
// how many milliseconds.
void editor_draft_keeper(Answer &a, const Page *page);
