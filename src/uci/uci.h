// The UCI command loop and its commands.
#pragma once

#include <cstddef>
#include <cstdio>

#include "board/position.h"

// Clears the search-limit fields that "go" fills.
void uci_clear_limits();

void uci_loop(int argc, char **argv);
void print_engine_info(int to_uci);

// Reads one line, newline included, into a growable buffer (allocated when
// *buffer is null); returns the number of characters, 0 at end of input.
size_t uci_getline(char **buffer, size_t *size, FILE *stream);

// Commands that would change what a running search uses are refused while
// one runs; this prints the refusal and returns true in that case.
bool uci_refuse_during_search(const char *what);
