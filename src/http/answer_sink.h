// The answer record of a request, forwarding to the server record: every
// byte and header goes through the server's own output operations.
#pragma once

#include "base/answer.h"
#include "http/http.h"

// Points a at srv's current request and response: its sink forwards to
// srv, its values are srv's request variables, and the client address,
// method, start time and serial are the request's. a lives no longer than
// the request.
void svr_answer(httpd *srv, Answer &a);
