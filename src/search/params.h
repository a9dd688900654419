// The tunable numbers of the search and its time manager, in one place for
// tuning. Margins are in internal units, depths in plies, times in
// milliseconds. The comment "range lo..hi" after each number is the interval
// a tuning run may try (for an array, each element's); keep that form, so that
// a tuning script can read it.
#pragma once

#include "board/types.h"

// Late-move reductions: round(ln depth * ln moveNumber * LMR_LOG_SCALE).
constexpr double LMR_LOG_SCALE = 0.5;  // range 0.3..0.8
// Move-count pruning after base + scale * (depth + offset)^exponent moves,
// by [improving].
constexpr double MOVE_COUNT_BASE[2] = {2.4, 2.9};           // range 1.5..4.5
constexpr double MOVE_COUNT_SCALE[2] = {0.773, 1.045};      // range 0.5..1.5
constexpr double MOVE_COUNT_DEPTH_OFFSET[2] = {0.0, 0.49};  // range 0.0..1.0
constexpr double MOVE_COUNT_EXPONENT = 1.8;                 // range 1.5..2.2

// The static evaluation after a null move: the parent's, negated, plus two
// tempi.
constexpr Value NULL_MOVE_EVAL_TEMPO = 40;  // range 0..80

// Razoring below RAZOR_DEPTH, margins by depth.
constexpr Depth RAZOR_DEPTH = 4;                                 // range 2..6
constexpr int razor_margin[RAZOR_DEPTH] = {483, 570, 603, 554};  // range 250..900

// Futility pruning of the whole node below FUTILITY_DEPTH.
constexpr Depth FUTILITY_DEPTH = 7;           // range 4..10
constexpr int FUTILITY_MARGIN_PER_PLY = 150;  // range 80..250

// Null move: tried when the evaluation beats beta by NULL_EVAL_MARGIN per ply
// below NULL_EVAL_MARGIN_DEPTH, or always from NULL_ANY_EVAL_DEPTH on;
// reduction R = (NULL_R_BASE + NULL_R_PER_PLY * depth) / NULL_R_DIVISOR plus
// one ply per pawn of eval - beta, at most NULL_R_EVAL_MAX; verified from
// NULL_VERIFY_DEPTH on.
constexpr int NULL_EVAL_MARGIN = 35;         // range 10..60
constexpr Depth NULL_EVAL_MARGIN_DEPTH = 6;  // range 3..10
constexpr Depth NULL_ANY_EVAL_DEPTH = 13;    // range 8..20
constexpr int NULL_R_BASE = 823;             // range 500..1100
constexpr int NULL_R_PER_PLY = 67;           // range 30..110
constexpr int NULL_R_DIVISOR = 256;          // range 256..256 (the scale of the two above)
constexpr int NULL_R_EVAL_MAX = 3;           // range 1..5
constexpr Depth NULL_VERIFY_DEPTH = 12;      // range 8..20

// ProbCut from PROBCUT_DEPTH on: captures that beat beta by PROBCUT_MARGIN
// at PROBCUT_REDUCTION plies less.
constexpr Depth PROBCUT_DEPTH = 5;      // range 3..8
constexpr int PROBCUT_MARGIN = 200;     // range 100..350
constexpr Depth PROBCUT_REDUCTION = 4;  // range 3..5

// Internal iterative deepening from IID_DEPTH on, at non-PV nodes only when
// the evaluation is within IID_MARGIN of beta, to the depth
// depth * IID_DEPTH_NUM / IID_DEPTH_DEN - IID_REDUCTION.
constexpr Depth IID_DEPTH = 6;      // range 4..9
constexpr int IID_MARGIN = 256;     // range 128..400
constexpr int IID_DEPTH_NUM = 3;    // range 1..3
constexpr int IID_DEPTH_DEN = 4;    // range 2..4
constexpr Depth IID_REDUCTION = 2;  // range 0..4

// Singular extension from SINGULAR_DEPTH on, for a TT entry at most
// SINGULAR_TT_DEPTH_MARGIN plies shallower: the other moves, searched to
// depth / SINGULAR_DEPTH_DIVISOR, must fail SINGULAR_MARGIN_PER_PLY * depth
// below the TT value.
constexpr Depth SINGULAR_DEPTH = 8;            // range 6..12
constexpr Depth SINGULAR_TT_DEPTH_MARGIN = 3;  // range 1..5
constexpr int SINGULAR_MARGIN_PER_PLY = 2;     // range 1..4
constexpr int SINGULAR_DEPTH_DIVISOR = 2;      // range 2..3

// Pruning of single moves at shallow depth. Advanced pawn pushes are kept
// while the non-pawn material is below ADVANCED_PAWN_NPM.
constexpr int ADVANCED_PAWN_NPM = 5000;     // range 3000..8000
constexpr Depth CMH_PRUNING_DEPTH = 3;      // range 2..5
constexpr Depth MOVE_FUTILITY_DEPTH = 7;    // range 4..10
constexpr int MOVE_FUTILITY_BASE = 256;     // range 128..400
constexpr int MOVE_FUTILITY_PER_PLY = 200;  // range 100..300
constexpr Depth SEE_QUIET_DEPTH = 8;        // range 5..11
constexpr int SEE_QUIET_MARGIN = 35;        // range 15..60; times lmrDepth squared
constexpr Depth SEE_CAPTURE_DEPTH = 7;      // range 4..10

// Late-move reductions from LMR_DEPTH on. Quiet moves reduce more at cut
// nodes, less when they escape a capture, and less the better their history
// score (offset by STAT_SCORE_OFFSET): one ply per STAT_SCORE_PER_PLY.
constexpr Depth LMR_DEPTH = 3;             // range 2..5
constexpr Depth LMR_CUT_NODE = 2;          // range 1..3
constexpr Depth LMR_ESCAPE = 2;            // range 1..3
constexpr int STAT_SCORE_OFFSET = 8000;    // range 4000..12000
constexpr int STAT_SCORE_PER_PLY = 20000;  // range 10000..30000

// Quiet moves remembered for the history penalty.
constexpr int MAX_QUIETS_SEARCHED = 64;  // range 64..64 (the size of a frame's list)
// A node that fails low rewards the previous move from this depth on.
constexpr Depth FAIL_LOW_STATS_DEPTH = 3;  // range 2..5
// A tablebase result is stored as if searched this much deeper.
constexpr Depth TB_DEPTH_BONUS = 6;  // range 0..10
// The deepest depth a TT entry holds.
constexpr Depth TT_MAX_DEPTH = 127;  // range 127..127 (the entry's depth field)

// Quiescence: a capture is futile when winning the piece still leaves the
// evaluation plus QS_FUTILITY_MARGIN at or below alpha.
constexpr int QS_FUTILITY_MARGIN = 128;  // range 60..250

// The main thread writes its progress for the GUI (the root move it searches,
// the bounds of a failed aspiration window, every line of a MultiPV search)
// only once this long into a search, so that short searches stay quiet.
constexpr int PROGRESS_AFTER_MS = 3000;  // range 1000..10000

// Iterative deepening: from ASPIRATION_DEPTH on, each line is searched in a
// window of ASPIRATION_DELTA about its previous score, widened by a quarter of
// itself plus ASPIRATION_WIDEN after each fail. The main thread's count of best
// move changes decays by BEST_MOVE_CHANGE_DECAY each iteration.
constexpr Depth ASPIRATION_DEPTH = 5;             // range 3..8
constexpr Value ASPIRATION_DELTA = 18;            // range 8..40
constexpr int ASPIRATION_WIDEN_DIVISOR = 4;       // range 2..8
constexpr Value ASPIRATION_WIDEN = 5;             // range 0..20
constexpr double BEST_MOVE_CHANGE_DECAY = 0.505;  // range 0.3..0.8

// The time plan: a move's importance at game ply p is
// (1 + exp((p - IMPORTANCE_MIDDLE_PLY) / IMPORTANCE_WIDTH))^IMPORTANCE_EXPONENT;
// the plan looks MOVE_HORIZON moves ahead and charges the move overhead for at
// most MAX_OVERHEAD_MOVES of them. The maximum time may be MAX_RATIO times a
// move's share and take STEAL_RATIO of the later moves' shares. On a low clock
// a move gets at most LOW_CLOCK_MAX_SHARES shares of what remains over the
// next LOW_CLOCK_MOVES moves.
constexpr double IMPORTANCE_MIDDLE_PLY = 58.4;  // range 40..80
constexpr double IMPORTANCE_WIDTH = 7.64;       // range 4..12
constexpr double IMPORTANCE_EXPONENT = -0.183;  // range -0.3..-0.1
constexpr int MOVE_HORIZON = 50;                // range 30..80
constexpr int MAX_OVERHEAD_MOVES = 40;          // range 20..60
constexpr double MAX_RATIO = 7.09;              // range 4..10
constexpr double STEAL_RATIO = 0.35;            // range 0.1..0.6
constexpr int LOW_CLOCK_MOVES = 20;             // range 10..40
constexpr int LOW_CLOCK_MAX_SHARES = 6;         // range 3..10

// Time at the end of an iteration: the planned time is scaled by an improving
// factor IMPROVING_BASE + IMPROVING_FAIL_LOW after a fail low
// - IMPROVING_PER_CP * (score - previous score), clamped to
// [IMPROVING_MIN, IMPROVING_MAX], over IMPROVING_DIVISOR. An easy move is
// played after EASY_MOVE_NUM / EASY_MOVE_DEN of the planned time when the best
// move changed less than EASY_MOVE_MAX_CHANGES times lately; it must have
// been stable for EASY_MOVE_STABLE iterations to be kept.
constexpr int IMPROVING_BASE = 357;             // range 250..450
constexpr int IMPROVING_FAIL_LOW = 119;         // range 60..200
constexpr int IMPROVING_PER_CP = 6;             // range 2..10
constexpr int IMPROVING_MIN = 229;              // range 150..300
constexpr int IMPROVING_MAX = 715;              // range 500..900
constexpr int IMPROVING_DIVISOR = 628;          // range 450..800
constexpr int EASY_MOVE_NUM = 5;                // range 3..8
constexpr int EASY_MOVE_DEN = 44;               // range 30..60
constexpr int EASY_MOVE_STABLE = 6;             // range 4..10
constexpr double EASY_MOVE_MAX_CHANGES = 0.03;  // range 0.01..0.1
