// The login page, written straight to the answer.
#pragma once

#include "base/answer.h"

void html_login_page(Answer &a);
