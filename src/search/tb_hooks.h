// What the search uses of the endgame tablebases: the probe limits of the
// current search and the ranking of the root moves (the WDL probe itself is
// in tbprobe.h).
#pragma once

#include "board/position.h"
#include "tablebase/tbprobe.h"

extern int TB_Cardinality;  // largest piece count probed in the search; 0 = none
extern int TB_ProbeDepth;
extern int TB_UseRule50;
extern int TB_RootInTB;  // the root moves carry tablebase ranks

// Sets the limits above from the options, ranks the root moves (rank in
// ScoredMove::value) and sorts them by rank when the root is covered.
void TB_rank_root_moves(Pos *pos, ScoredMove *moves, int n);
