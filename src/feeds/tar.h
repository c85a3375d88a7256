// The tar archive of the texts of every page the requesting user may see,
// streamed to the response member by member.
#pragma once

#include "base/answer.h"

// Writes the whole archive as the answer. filename is the name part
// of the request URL; it does not change the archive.
void tar_create_tarfile(Answer &answer, const char *filename);

// Writes value into the len-byte field cp as len - 1 zero-padded octal digits
// and a zero byte; false (field untouched) when it does not fit. Exposed for
// tests.
bool to_octal(char *cp, int len, long value);
// Writes value into the field in octal, or in the GNU base-256 form (first
// byte 0x80 for a positive, 0xff for a negative value, then the value in
// two's complement, most significant byte first) when octal cannot hold it.
void tar_put_number(char *cp, int len, long value);
