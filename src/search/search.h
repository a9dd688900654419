// Alpha-beta search with its selectivity, quiescence search and iterative
// deepening over the root moves.
#pragma once

#include "board/position.h"
#include "search/output.h"
#include "search/root_moves.h"
#include "search/thread.h"

// [PV][improving][depth][move number]
extern int Reductions[2][2][64][64];
// [improving][depth]
extern int FutilityMoveCounts[2][16];

void search_init();

Value search_PV(SearchThread *th, SearchPly *ss, Value alpha, Value beta, Depth depth);
Value search_NonPV(SearchThread *th, SearchPly *ss, Value alpha, Depth depth, bool cutNode);

Value qsearch_PV_false(SearchThread *th, SearchPly *ss, Value alpha, Value beta, Depth depth);
Value qsearch_PV_true(SearchThread *th, SearchPly *ss, Value alpha, Value beta, Depth depth);
Value qsearch_NonPV_false(SearchThread *th, SearchPly *ss, Value alpha, Depth depth);
Value qsearch_NonPV_true(SearchThread *th, SearchPly *ss, Value alpha, Depth depth);

// Iterative deepening of one thread, for one go.
void thread_search(SearchThread *th);
// Highest score first; equal scores keep their order.
void stable_sort(RootMove *moves, int n);
// The whole search's counts for an info line, as they stand now.
InfoCounts info_counts();
