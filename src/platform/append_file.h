// Opening a file that text is appended to (the debug log).
#pragma once

#include <cstdio>

// Opens name for appending, creating it when missing. Only a regular file
// is taken, and the open never waits: a FIFO without a reader would hold
// it for ever. Null when the file cannot be had; *not_regular then says
// whether its kind was the reason.
FILE *append_file_open(const char *name, bool *not_regular);
