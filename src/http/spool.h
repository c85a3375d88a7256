// The outgoing side of a connection of the event loop: an answer is kept in
// memory up to a bound, then in an unlinked temporary file, and handed to
// the socket as it takes it, never waiting for the client.
#pragma once

#include <cstddef>

#include "http/http.h"

// An unlinked temporary file (read and write), or -1.
int spool_temp_file();
// Monotonic milliseconds, for the loop's deadlines.
long long spool_now();
// Bytes not yet sent.
long long spool_pending(const httpSpool &s);
// Appends to the answer: to memory until HTTP_SPOOL_MEMORY bytes wait, then
// to the file. False when the bytes could not be kept (the answer is then
// abandoned).
bool spool_add(httpSpool &s, const char *data, size_t len);
// Sends what the socket takes without waiting: 1 all sent, 0 the socket is
// full, -1 the connection failed (the client went away).
int spool_send(httpSpool &s, int fd);
// Closes the file and empties the answer.
void spool_clear(httpSpool &s);
