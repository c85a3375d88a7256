// The editor (with its notice of who else edits), the read-only source
// view and the administrators' password-reset form. They write HTML
// straight to the answer; messages go through out. Every value taken from
// a page goes out escaped.
#pragma once

#include <string>

#include "base/answer.h"
#include "store/page.h"

// A save that was not applied because the page changed after its form was
// made: the editor opens again with the text sent (or its merge with the
// saved one), the difference to the saved text, and the page's current
// token, so the next save from it goes through. Texts are Latin-1.
struct EditConflict {
    std::string text;     // for the text area
    std::string diff;     // diff -u from the saved text to the sent one; "" for none
    std::string token;    // the page's token now
    std::string baserev;  // the page's revision now, "" when unknown
    bool markers = false; // the text still holds a merge's markers: offer to save it as it is
};
// Set by the save handler for the one rendering of the editor; null ends it.
void forms_set_conflict(const EditConflict *conflict);

// [EditForm]: the editor for the page named by "page".
void do_editform();
// The editor for an existing page; shows the form and who else has it
// open, and records its user as editing when the form is in use. The show_
// functions write to a and read its request (the fields of a preview).
void show_existent_page(Answer &a, Page *page);
// The editor for a page that does not exist yet; stores nothing.
void show_new_page(Answer &a, const char *name);
// Writes the edit form for page (its text must be loaded by the caller).
void show_editform(Answer &a, const Page *page);

// [PageSource]: the read-only source of the page named by "page".
void do_sourceform();
void show_sourceform(Answer &a, const Page *page);

// [DeletedList]: the deleted pages the user may restore (administrators
// all, others those they saved last), each with a restore button.
void do_deletedlist();

// [PasswordReset]: the reset form, for administrators in the screen view.
void do_pwreset();
