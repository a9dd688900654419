// Lazy staged move picker. A picker is a value on the searching frame; it
// reads the node's search record (killers; the previous moves and their
// counter-move-history rows in the records below) and the thread's
// statistics, and lists its moves in the move buffer from where the
// position's record below ended its lists.
#pragma once

#include "board/position.h"
#include "movegen/history.h"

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

struct MovePicker {
  const Pos *pos;
  const MoveStats *stats;
  const SearchPly *ss;  // the node's search record
  Stack *st;            // the node's position record
  Move tt_move;
  Move countermove;
  Depth depth;
  Value threshold;
  uint8_t stage;
  uint8_t recapture_square;
  ScoredMove *cur;
  ScoredMove *end_moves;
  ScoredMove *end_bad_captures;
};

// Main search node of the given depth; takes the node's counter move from
// the counter-move table now.
void mp_init(MovePicker *mp, const Pos *pos, const MoveStats *stats, const SearchPly *ss,
             Move tt_move, Depth depth);

// Quiescence node of depth <= 0: with checks at depth 0, captures only down
// to depth -4, below that only recaptures on the previous move's square.
void mp_init_q(MovePicker *mp, const Pos *pos, const MoveStats *stats, const SearchPly *ss,
               Move tt_move, Depth depth);

// ProbCut: captures whose exchange value reaches threshold (the caller
// passes rbeta - static_eval).
void mp_init_pc(MovePicker *mp, const Pos *pos, const MoveStats *stats, const SearchPly *ss,
                Move tt_move, Value threshold);

// Next pseudo-legal move of the node, best first; 0 when none is left. The
// node's position record keeps, in end_moves, where the lists of the picker
// end, so that the searches below list theirs after them.
Move next_move(MovePicker *mp);

// Scores the quiet moves between cur and end_moves.
void score_quiets(MovePicker *mp);
