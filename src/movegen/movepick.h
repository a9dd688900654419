// Lazy staged move picker. Its whole state lives in the ply's Stack
// record (pos->st), so a node needs no picker object.
#pragma once

#include "board/position.h"

// Each TT stage is directly followed by the stage entered without a TT
// move, so an initialiser adds 1 to skip it.
enum : int {
  STAGE_MAIN_TT = 0,
  STAGE_CAPTURES_INIT,
  STAGE_GOOD_CAPTURES,
  STAGE_KILLER_2,
  STAGE_COUNTERMOVE,
  STAGE_QUIETS_INIT,
  STAGE_QUIETS,
  STAGE_BAD_CAPTURES,
  STAGE_EVASION_TT,
  STAGE_EVASIONS_INIT,
  STAGE_QS_CHECKS_TT,
  STAGE_QS_CHECKS_CAPTURES_INIT,
  STAGE_QS_CHECKS_CAPTURES,
  STAGE_QS_QUIET_CHECKS,
  STAGE_QS_TT,
  STAGE_QS_CAPTURES_INIT,
  STAGE_REMAINING,
  STAGE_RECAPTURES_INIT,
  STAGE_RECAPTURES,
  STAGE_PROBCUT_TT,
  STAGE_PROBCUT_INIT,
  STAGE_PROBCUT_CAPTURES,
};

// Quiescence depths: quiet checks on the first ply, captures below, and
// from DEPTH_QS_RECAPTURES on only recaptures.
enum : int { DEPTH_QS_CHECKS = 0, DEPTH_QS_NO_CHECKS = -1, DEPTH_QS_RECAPTURES = -5 };

// Main search node of the given depth. Also sets the node's countermove
// from the counter-move table. To resume after a nested search on the same
// record (singular extension), call it again and add 1 to stage.
void mp_init(Pos *pos, Move tt_move, Depth depth);

// Quiescence node of depth <= 0: with checks at depth 0, captures only down
// to depth -4, below that only recaptures on the previous move's square.
void mp_init_q(Pos *pos, Move tt_move, Depth depth);

// ProbCut: captures whose exchange value reaches threshold (the caller
// passes rbeta - static_eval).
void mp_init_pc(Pos *pos, Move tt_move, Value threshold);

// Next pseudo-legal move of the node, best first; 0 when none is left.
Move next_move(Pos *pos);

// Scores the quiet moves between cur and end_moves of the current record.
void score_quiets(Pos *pos);
