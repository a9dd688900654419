// Expected game result from a search score and the material left: the
// " wdl W D L" part of info lines.
#pragma once

#include "board/position.h"

// Pawns 1, knights and bishops 3, rooks 5, queens 9, both sides.
int wdl_material(const Pos *pos);
// Win, draw and loss chances in per mille for the side to move, summing to
// 1000, from the value as shown (search units; mate scores and tablebase
// wins found in the search are certain).
void wdl_from_value(Value v, int material, int wdl[3]);
// A proven result for the side to move (1 win, 0 draw, -1 loss).
void wdl_certain(int result, int wdl[3]);
