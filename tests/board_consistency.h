// The board tests' consistency check: the engine's own full recomputation
// (board/position_check.cpp), whose detection of each kind of fault the
// invariant tests establish.
#pragma once

#include <string>

#include "test_pos.h"

// Empty when everything the board keeps redundantly or incrementally agrees
// with the board array, else what disagrees.
inline std::string board_inconsistency(const Pos *pos) {
  const char *fault = pos_inconsistency(pos);
  return fault ? fault : "";
}
