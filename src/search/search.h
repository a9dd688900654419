// Alpha-beta search with its selectivity, quiescence search and iterative
// deepening over the root moves.
#pragma once

#include "board/position.h"
#include "search/output.h"
#include "search/root_moves.h"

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
// The whole search's counts for an info line, as they stand now.
InfoCounts info_counts();
