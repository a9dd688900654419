/*
 * Writes squares, moves and scores as text into a buffer the caller owns.
 */
#include "board/notation.h"

#include <cstdio>

char *uci_square(char *buffer, Square s) {
  buffer[0] = char('a' + file_of(s));
  buffer[1] = char('1' + rank_of(s));
  buffer[2] = 0;
  return buffer;
}

const char *uci_move(char *buffer, Move m, int chess960) {
  if (m == MOVE_NONE)
    return "(none)";
  if (m == MOVE_NULL)
    return "0000";
  Square from = from_sq(m), to = to_sq(m);
  // Castling is stored as king takes own rook; standard notation wants the
  // king's destination instead.
  if (move_type(m) == CASTLING && !chess960)
    to = make_square(to > from ? FILE_G : FILE_C, rank_of(from));
  uci_square(buffer, from);
  // Overwrites the terminator left by the first square.
  uci_square(buffer + 2, to);
  if (move_type(m) == PROMOTION) {
    buffer[4] = " pnbrqk"[promotion_type(m)];
    buffer[5] = 0;
  }
  return buffer;
}

char *uci_value(char *buffer, Value v) {
  // Between the mate bounds PawnValueEg prints as 100. Beyond them plies become full moves:
  // VALUE_MATE - 3 gives (3 + 1) / 2 = 2, and -VALUE_MATE + 4 gives -2.
  if (v > -(VALUE_MATE - MAX_PLY) && v < VALUE_MATE - MAX_PLY)
    sprintf(buffer, "cp %d", v * 100 / PawnValueEg);
  else if (v > 0)
    sprintf(buffer, "mate %d", (VALUE_MATE - v + 1) / 2);
  else
    sprintf(buffer, "mate %d", (-VALUE_MATE - v) / 2);
  return buffer;
}
