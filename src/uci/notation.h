// Text forms of squares, moves and scores, and the board display.
#pragma once

#include "board/position.h"

// buffer: at least 3 bytes.
char *uci_square(char *buffer, Square s);
// buffer: at least 6 bytes; MOVE_NONE and MOVE_NULL give constant texts.
const char *uci_move(char *buffer, Move m, int chess960);
// The legal move of pos written as text, or MOVE_NONE.
Move uci_to_move(const Pos *pos, const char *text);
// buffer: at least 16 bytes; "cp N" or "mate N".
char *uci_value(char *buffer, Value v);
// The "d" command: board, FEN, key, checkers, tablebase results. The
// probes generate moves from (pos->st - 1)->end_moves on and use a few
// records after pos->st.
void print_pos(Pos *pos);
