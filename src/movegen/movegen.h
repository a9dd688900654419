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

// Whether m, from outside the generator, is a pseudo-legal move here.
bool is_pseudo_legal(const Pos *pos, Move m);
// Draw by the fifty-move rule (unless checkmated) or by a repetition since
// the last zeroing or null move.
bool is_draw(const Pos *pos);
