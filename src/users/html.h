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
// The hidden field that carries the form token of a's login
// (user_form_token) in a state-changing form; empty without a login. It is
// per user: never part of bytes kept for other requests.
std::string html_form_token_input(const Answer &a);
// A refused request's page (status 403) with text (Latin-1): written like
// the login page, so it needs neither a login nor a page of the wiki.
void html_refusal_page(Answer &a, std::string_view text);
