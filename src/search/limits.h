// Limits of the current search, filled by "go".
#pragma once

#include <cstdint>

#include "board/types.h"

struct SearchLimits {
  int time[2], inc[2];
  int npmsec, movestogo, depth, movetime, mate, infinite, ponder;
  int64_t nodes;
  int64_t start_time;
  int num_searchmoves;
  Move searchmoves[256];
};

extern SearchLimits Limits;
