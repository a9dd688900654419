// Material cache: one table per search thread, keyed by the material key.
// An entry holds everything the evaluation derives from the piece counts.
#pragma once

#include "board/position.h"
#include "eval/caches.h"

constexpr int MATERIAL_TABLE_SIZE = 8192;
constexpr int PHASE_FULL = 128;

struct MaterialEntry {
  Key key;
  int32_t phase;        // 0 endgame .. PHASE_FULL midgame
  int16_t value;        // imbalance, added to both halves of the score
  uint8_t eval_fn;      // index into endgame_funcs, 0 = none
  uint8_t eval_side;    // strong side handed to eval_fn
  uint8_t scale_fn[2];  // scaling function per strong side, 0 = none
  uint8_t factor[2];    // default scale factor per strong side
};

// The slot is chosen by the top 13 bits, which belong to the hash part.
inline MaterialEntry *material_entry_slot(const EvalCaches *caches, Key material_key) {
  return &caches->material_table[material_key >> 51];
}

void endgames_init();
// Game phase from both sides' non-pawn material (midgame values).
int game_phase(int npm);
// Imbalance of the piece counts in a material key, White's point of view.
int material_imbalance(Key material_key);
void material_entry_fill(const Pos *pos, MaterialEntry *e);

inline MaterialEntry *material_probe(const Pos *pos, const EvalCaches *caches) {
  Key k = pos->st->material_key;
  MaterialEntry *e = material_entry_slot(caches, k);
  if (e->key != k)
    material_entry_fill(pos, e);
  return e;
}
