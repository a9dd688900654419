// Move-ordering statistics learnt during the search: history, from-to
// history, counter moves, killers and the counter-move history that the
// threads of one NUMA node share.
#pragma once

#include "board/position.h"

// Learnt move-ordering statistics of one search thread.
typedef int32_t PieceToHistory[16][64];             // one counter-move-history row
typedef int32_t HistoryStats[16][64];               // [moving piece][to]
typedef Move CounterMoveStats[16][64];              // [piece on prev to][prev to]
typedef int32_t FromToStats[2][4096];               // [colour][from * 64 + to]
typedef PieceToHistory CounterMoveHistory[16][64];  // [prev piece][prev to]

// The search's record of one ply, beside the position's record of the same
// ply (Stack): what the move picker and the statistics' updates read of the
// moves that led here and of the node itself.
struct SearchPly {
  Move *pv;
  PieceToHistory *cmh_row;  // the row of current_move, read by the plies after it
  uint8_t ply;
  uint8_t skip_early_pruning;
  Move current_move;
  Move excluded_move;
  Move killers[2];
  Value static_eval;
  int stat_score;
  int move_count;
};

// The statistics one search thread owns; the move picker reads them and
// the search updates them.
struct MoveStats {
  HistoryStats history;
  CounterMoveStats counter_moves;
  FromToStats from_to;
};

// One counter-move-history table per NUMA node, indexed by node number.
extern CounterMoveHistory **cmh_tables;
extern int num_cmh_tables;

// The zero-filled table of a node, created on first use.
CounterMoveHistory *cmh_table_for_node(int node);
// A zeroed table outside the per-node set (exits when memory is short);
// released with mem_free(table, sizeof(CounterMoveHistory)).
CounterMoveHistory *cmh_alloc();
// Releases every node's table and the array (thread count set to zero).
void cmh_tables_free();
// Zeroes every node's counter-move history.
void cmh_tables_clear();
// Zeroes the statistics one thread owns: history, counter moves, from-to.
void history_clear(MoveStats *stats);

inline int stat_bonus(Depth d) { return d * d + 2 * d - 2; }
inline int stat_penalty(Depth d) { return d * d + 4 * d + 1; }

enum : int { HISTORY_DIVISOR = 324, CMH_DIVISOR = 936 };

// Moves the entry towards +-32 * divisor by |bonus| / divisor of the way;
// bonuses of 324 and more (deep nodes) leave it alone, which also keeps
// the entry within +-32 * divisor.
inline void stats_update(int32_t *v, int bonus, int divisor) {
  int abs_bonus = bonus < 0 ? -bonus : bonus;
  if (abs_bonus >= 324)
    return;
  *v = *v - *v * abs_bonus / divisor + 32 * bonus;
}

// Updates the counter-move-history rows of ss-1, ss-2 and ss-4 for a move
// of piece pc to square to.
void update_cm_stats(SearchPly *ss, Piece pc, Square to, int bonus);

// For a quiet move that was best at ss: killers, counter move and the
// rewards of move and penalties of the quiets searched before it. Call
// with the node's position on the board (before making or after unmaking).
void update_stats(const Pos *pos, MoveStats *stats, SearchPly *ss, Move move, const Move *quiets,
                  int quiets_count, int bonus);
