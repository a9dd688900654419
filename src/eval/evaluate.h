// Static evaluation.
#pragma once

#include "board/position.h"

// Value of the position for the side to move. Uses (and may refill) the
// pawn and material tables attached to pos; allocates nothing.
Value evaluate(Pos *pos);

// Attach a zero-filled pawn and material table to pos (calloc); false when
// the memory is not available. eval_tables_free releases them again.
bool eval_tables_alloc(Pos *pos);
void eval_tables_free(Pos *pos);
