// Debug log: a copy of every line the engine reads and writes, for bug
// reports. Lines read start with ">> ", lines written with "<< ".
#pragma once

// Opens name for appending and starts logging; an empty name or "<empty>"
// stops logging and closes the file. A file that cannot be opened, or is
// not a regular file, is reported with an info string and leaves no log.
// False in that case.
bool debug_log_open(const char *name);
void debug_log_close();
// Records one line read from standard input; its newline is not needed.
void debug_log_input(const char *line);
