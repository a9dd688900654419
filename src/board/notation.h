// Text forms of squares, moves and scores, as the protocol writes them.
#pragma once

#include "board/types.h"

// buffer: at least 3 bytes.
char *uci_square(char *buffer, Square s);
// buffer: at least 6 bytes; MOVE_NONE and MOVE_NULL give constant texts.
const char *uci_move(char *buffer, Move m, int chess960);
// buffer: at least 16 bytes; "cp N" or "mate N".
char *uci_value(char *buffer, Value v);
