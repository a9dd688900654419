// Reading moves, and the board display; the text forms of squares, moves
// and scores are in board/notation.h.
#pragma once

#include "board/notation.h"
#include "board/position.h"

// The legal move of pos written as text, or MOVE_NONE.
Move uci_to_move(const Pos *pos, const char *text);
// The "d" command: board, FEN, key, checkers, tablebase results. The
// probes generate moves from (pos->st - 1)->end_moves on and use a few
// records after pos->st.
void print_pos(Pos *pos);  // the caller holds the output channel
