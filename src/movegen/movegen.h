// Pseudo-legal move generators. Each writes moves from `list` onwards and
// returns the end; the emission order is fixed (the picker and the root
// list rely on it).
#pragma once

#include "board/position.h"

// Enough room for the moves of any legal position.
constexpr int MAX_MOVES = 256;

ScoredMove *generate_captures(const Pos *pos, ScoredMove *list);
ScoredMove *generate_quiets(const Pos *pos, ScoredMove *list);
ScoredMove *generate_non_evasions(const Pos *pos, ScoredMove *list);
ScoredMove *generate_evasions(const Pos *pos, ScoredMove *list);
ScoredMove *generate_legal(const Pos *pos, ScoredMove *list);
ScoredMove *generate_quiet_checks(const Pos *pos, ScoredMove *list);
