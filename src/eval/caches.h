// What the evaluation keeps between calls for one search thread: its
// material and pawn tables and the network's running sums.
#pragma once

struct PawnEntry;
struct MaterialEntry;
struct NetStack;

struct EvalCaches {
  PawnEntry *pawn_table;
  MaterialEntry *material_table;
  NetStack *net;  // null: the network sums the board afresh at each call
};
