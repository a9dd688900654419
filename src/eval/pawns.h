// Pawn-structure cache: one table per search thread, keyed by the pawn key.
#pragma once

#include "board/position.h"
#include "eval/caches.h"

constexpr int PAWN_TABLE_SIZE = 16384;

struct PawnEntry {
  Key key;
  Bitboard passed[2];  // passed and candidate passed pawns
  Bitboard pawn_attacks[2];
  Bitboard attack_span[2];
  Score shelter[2];        // cached king shelter, valid for king_square/castling
  Score score;             // White's pawn structure minus Black's
  uint8_t king_square[2];  // 64 = shelter not computed
  uint8_t castling[2];
  uint8_t semiopen[2];            // bit f set: no own pawn on file f
  uint8_t pawns_on_colour[2][2];  // [colour][0 light / 1 dark]
  uint8_t asymmetric_files;
  uint8_t open_files;
};

inline PawnEntry *pawn_entry_slot(const EvalCaches *caches, Key pawn_key) {
  return &caches->pawn_table[pawn_key & (PAWN_TABLE_SIZE - 1)];
}

// [opposed][phalanx][supported by two][relative rank], filled by pawn_init.
extern Score Connected[2][2][2][8];

void pawn_init();
void pawn_entry_fill(const Pos *pos, PawnEntry *e);
Score do_king_safety_white(const Pos *pos, PawnEntry *e, Square ksq);
Score do_king_safety_black(const Pos *pos, PawnEntry *e, Square ksq);
// Midgame shelter and storm value of colour c's king placed on ksq.
int shelter_value(const Pos *pos, Color c, Square ksq);

inline PawnEntry *pawn_probe(const Pos *pos, const EvalCaches *caches) {
  Key k = pos->st->pawn_key;
  PawnEntry *e = pawn_entry_slot(caches, k);
  if (e->key != k)
    pawn_entry_fill(pos, e);
  return e;
}
