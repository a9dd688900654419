// Alpha-beta search with its selectivity, quiescence search and iterative
// deepening over the root moves.
#pragma once

#include "board/position.h"

struct RootMove {
  int pv_size;
  Value score;           // this iteration; -VALUE_INFINITE when it failed low
  Value previous_score;  // previous iteration, the aspiration centre
  int tb_rank;           // tablebase rank, 0 when the root is not in the tables
  Move pv[MAX_PLY];      // pv[0] is the root move itself
};

struct RootMoves {
  int size;
  RootMove move[256];
};

// [PV][improving][depth][move number]
extern int Reductions[2][2][64][64];
// [improving][depth]
extern int FutilityMoveCounts[2][16];

void search_init();

Value search_PV(Pos *pos, Stack *ss, Value alpha, Value beta, Depth depth);
Value search_NonPV(Pos *pos, Stack *ss, Value alpha, Depth depth, bool cutNode);

Value qsearch_PV_false(Pos *pos, Stack *ss, Value alpha, Value beta, Depth depth);
Value qsearch_PV_true(Pos *pos, Stack *ss, Value alpha, Value beta, Depth depth);
Value qsearch_NonPV_false(Pos *pos, Stack *ss, Value alpha, Depth depth);
Value qsearch_NonPV_true(Pos *pos, Stack *ss, Value alpha, Depth depth);

// Iterative deepening of the thread that owns pos, for one go.
void thread_search(Pos *pos);
// Highest score first; equal scores keep their order.
void stable_sort(RootMove *moves, int n);
// Appends the TT move of the position after rm->pv[0] when it is legal there;
// true when rm then has at least two PV moves.
bool extract_ponder_from_tt(RootMove *rm, Pos *pos);
