// The screen page's section of attachments, with the forms to upload,
// delete and rename (for those who may change the page).
#pragma once

#include <string>

#include "store/page.h"

// The attachments of page in the normal views; nothing for the built-in
// pages that show other pages or forms.
void html_attachments(Page *page, int mode);

// The <img> of [name] for the screen and print views: the page's own
// attachment of that name where there is one, else the image directory's.
void html_image_tag(const char *name);
