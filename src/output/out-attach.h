// The screen page's section of attachments, with the forms to upload,
// delete and rename (for those who may change the page).
#pragma once

#include <string>

#include "store/page.h"

// The attachments of page in the normal views; nothing for the built-in
// pages that show other pages or forms.
void html_attachments(Page *page, int mode);
