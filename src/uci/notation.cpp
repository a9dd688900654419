/*
 * Finds the legal move that a text stands for, and prints the board with its FEN, key, checkers
 * and tablebase results.
 */
#include "uci/notation.h"

#include <cstdio>
#include <cstring>

#include "movegen/movegen.h"
#include "platform/out.h"
#include "tablebase/tbprobe.h"

// Each legal move is written as text and compared, so whatever matches is legal in pos.
Move uci_to_move(const Pos *pos, const char *text) {
  char want[6];
  size_t len = strlen(text);
  if (len < 4 || len > 5)
    return MOVE_NONE;
  memcpy(want, text, len + 1);
  // Accepts an upper-case promotion letter: e7e8Q is compared as e7e8q.
  if (len == 5 && want[4] >= 'A' && want[4] <= 'Z')
    want[4] = char(want[4] - 'A' + 'a');
  ScoredMove list[MAX_MOVES];
  ScoredMove *end = generate_legal(pos, list);
  char buf[8];
  for (ScoredMove *m = list; m < end; m++)
    if (strcmp(uci_move(buf, m->move, pos->chess960), want) == 0)
      return m->move;
  return MOVE_NONE;
}

void print_pos(Pos *pos) {
  char fen[128];
  pos_fen(pos, fen);
  out_printf("\n +---+---+---+---+---+---+---+---+\n");
  for (int r = RANK_8; r >= RANK_1; r--) {
    // The piece code indexes the string: 0 is an empty square, 1 to 6 are White's pieces, 9 to 14
    // Black's.
    for (int f = FILE_A; f <= FILE_H; f++)
      out_printf(" | %c", " PNBRQK  pnbrqk"[piece_on(pos, make_square(f, r))]);
    out_printf(" |\n +---+---+---+---+---+---+---+---+\n");
  }
  out_printf("\nFen: %s\nKey: %16llX\nCheckers: ", fen, (unsigned long long)pos->st->key);
  char sq[3];
  for (Bitboard b = checkers(pos); b;)
    out_printf("%s ", uci_square(sq, pop_lsb(&b)));
  // Too many pieces or any castling right rules out a probe.
  if (popcount(pieces(pos)) <= TB_MaxCardinality && !pos->st->castling_rights) {
    int wdl_ok, dtz_ok;
    int wdl = TB_probe_wdl(pos, &wdl_ok);
    int dtz = TB_probe_dtz(pos, &dtz_ok);
    out_printf("\nTablebases WDL: %4d (%d)\nTablebases DTZ: %4d (%d)", wdl, wdl_ok, dtz, dtz_ok);
  }
  out_printf("\n");
}
