// The editor (with its advisory edit lock), the read-only source view and
// the administrators' password-reset form. They write HTML straight to the
// response; messages go through out. Every value taken from a page goes
// out escaped.
#pragma once

#include "store/page.h"

// [EditForm]: the editor for the page named by "page".
void do_editform();
// The editor for an existing page; shows the form and takes the edit lock
// unless another user holds it.
void show_existent_page(Page *page);
// The editor for a page that does not exist yet; stores nothing.
void show_new_page(const char *name);
// Writes the edit form for page (its text must be loaded by the caller).
void show_editform(const Page *page);

// [PageSource]: the read-only source of the page named by "page".
void do_sourceform();
void show_sourceform(const Page *page);

// [PasswordReset]: the reset form, for administrators in the screen view.
void do_pwreset();
