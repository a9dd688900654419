// Static evaluation.
#pragma once

#include "board/position.h"
#include "eval/caches.h"

// Value of the position for the side to move. Uses (and may refill) the
// pawn and material tables of caches, and its network sums when it has them
// and the network is in use; allocates nothing.
Value evaluate(Pos *pos, EvalCaches *caches);
// The hand-crafted evaluation, whichever one the search uses.
Value evaluate_handcrafted(Pos *pos, EvalCaches *caches);

// Midgame/endgame blend by game phase (0..128) with the endgame half scaled
// by sf/64; the inner product fits 32 bits for every reachable input.
inline Value eval_blend(int mg, int eg, int phase, int sf) {
  return (mg * phase + (eg * (128 - phase) * sf) / 64) / 128;
}

// The initiative moves eg away from zero, or towards it but never past it.
inline int eval_apply_initiative(int eg, int initiative) {
  int sign = (eg > 0) - (eg < 0);
  int abs_eg = eg < 0 ? -eg : eg;
  return eg + sign * (initiative > -abs_eg ? initiative : -abs_eg);
}

// The terms behind one evaluation, per colour where they are per colour
// (all from that colour's point of view). Terms after an early exit stay 0.
struct EvalTrace {
  int endgame_fn;  // specialised evaluation that answered, 0 = none
  int lazy;        // 1 when the lazy exit answered
  Score base;      // psq + imbalance + pawn structure
  Score pieces[2];
  Score mobility[2];
  Score king[2];
  Score threats[2];  // including pawn-push threats
  Score passed[2];
  Score space[2];
  int mg, eg;  // final midgame half and endgame half after initiative
  int scale;
  int phase;
};
Value evaluate_trace(Pos *pos, EvalCaches *caches, EvalTrace *trace);

// Gives caches a zero-filled pawn and material table; false when the memory
// is not available. eval_tables_free releases them again.
bool eval_tables_alloc(EvalCaches *caches);
void eval_tables_free(EvalCaches *caches);
