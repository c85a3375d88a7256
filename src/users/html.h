// The login page, written straight to the answer.
#pragma once

#include <string>
#include <string_view>

#include "base/answer.h"

// target: the address a successful login returns to, as the client asked
// for it; anything but a local path means the start page.
void html_login_page(Answer &a, std::string_view target = {});
// Text for an attribute value in double quotes: every "&" escaped too, so
// a character reference in a path stays the characters it was.
std::string html_attribute(std::string_view text);
