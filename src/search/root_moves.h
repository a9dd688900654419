// The moves of the root and the line found for each: what a search thread
// works through, what the output prints and what the choice of the played
// move compares.
#pragma once

#include "board/types.h"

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
