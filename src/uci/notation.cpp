#include "uci/notation.h"

#include <cstdio>
#include <cstring>

#include "movegen/movegen.h"
#include "tablebase/tbprobe.h"

char *uci_square(char *buffer, Square s) {
  buffer[0] = char('a' + file_of(s));
  buffer[1] = char('1' + rank_of(s));
  buffer[2] = 0;
  return buffer;
}

const char *uci_move(char *buffer, Move m, int chess960) {
  if (m == MOVE_NONE) return "(none)";
  if (m == MOVE_NULL) return "0000";
  Square from = from_sq(m), to = to_sq(m);
  // Castling is stored as king takes own rook; standard notation wants the
  // king's destination instead.
  if (move_type(m) == CASTLING && !chess960)
    to = make_square(to > from ? FILE_G : FILE_C, rank_of(from));
  uci_square(buffer, from);
  uci_square(buffer + 2, to);
  if (move_type(m) == PROMOTION) {
    buffer[4] = " pnbrqk"[promotion_type(m)];
    buffer[5] = 0;
  }
  return buffer;
}

Move uci_to_move(const Pos *pos, const char *text) {
  char want[6];
  size_t len = strlen(text);
  if (len < 4 || len > 5) return MOVE_NONE;
  memcpy(want, text, len + 1);
  if (len == 5 && want[4] >= 'A' && want[4] <= 'Z') want[4] = char(want[4] - 'A' + 'a');
  ScoredMove list[MAX_MOVES];
  ScoredMove *end = generate_legal(pos, list);
  char buf[8];
  for (ScoredMove *m = list; m < end; m++)
    if (strcmp(uci_move(buf, m->move, pos->chess960), want) == 0) return m->move;
  return MOVE_NONE;
}

char *uci_value(char *buffer, Value v) {
  if (v > -(VALUE_MATE - MAX_PLY) && v < VALUE_MATE - MAX_PLY)
    sprintf(buffer, "cp %d", v * 100 / PawnValueEg);
  else if (v > 0)
    sprintf(buffer, "mate %d", (VALUE_MATE - v + 1) / 2);
  else
    sprintf(buffer, "mate %d", (-VALUE_MATE - v) / 2);
  return buffer;
}

void print_pos(Pos *pos) {
  char fen[128];
  pos_fen(pos, fen);
  printf("\n +---+---+---+---+---+---+---+---+\n");
  for (int r = RANK_8; r >= RANK_1; r--) {
    for (int f = FILE_A; f <= FILE_H; f++)
      printf(" | %c", " PNBRQK  pnbrqk"[piece_on(pos, make_square(f, r))]);
    printf(" |\n +---+---+---+---+---+---+---+---+\n");
  }
  printf("\nFen: %s\nKey: %16llX\nCheckers: ", fen, (unsigned long long)pos->st->key);
  char sq[3];
  for (Bitboard b = checkers(pos); b;) printf("%s ", uci_square(sq, pop_lsb(&b)));
  if (popcount(pieces(pos)) <= TB_MaxCardinality && !pos->st->castling_rights) {
    int wdl_ok, dtz_ok;
    int wdl = TB_probe_wdl(pos, &wdl_ok);
    int dtz = TB_probe_dtz(pos, &dtz_ok);
    printf("\nTablebases WDL: %4d (%d)\nTablebases DTZ: %4d (%d)", wdl, wdl_ok, dtz, dtz_ok);
  }
  printf("\n");
  fflush(stdout);
}
