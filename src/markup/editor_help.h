// What the editor offers beside the text: a short reference of the markup
// below the text area, and the templates a new page may start from.
#pragma once

#include <string>

#include "base/answer.h"

// The collapsed markup reference, linking the full help (HelpPage).
void editor_markup_help(Answer &a);

// Above the editor of a new page: the templates the user may choose, each a
// link that opens the editor filled from it; nothing when there are none.
void editor_template_choice(Answer &a, const char *name);

// The text the editor of the new page name starts with: that of the
// template the request chose, placeholders replaced. False when none was
// chosen, or (with a notice written) when it is no template the user may
// see: the editor then starts empty.
bool editor_template_text(Answer &a, const char *name, std::string &text);
