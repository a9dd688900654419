// Stand-ins until the tablebase prober provides these: no tables, so the
// root is never ranked and the search never probes.
#include "search/tb_hooks.h"

int TB_Cardinality;
int TB_ProbeDepth;
int TB_UseRule50;
int TB_RootInTB;

void TB_rank_root_moves(Pos *, ScoredMove *, int) {
  TB_RootInTB = 0;
  TB_Cardinality = 0;
}
