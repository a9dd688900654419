/*
 * Keeps the move-ordering statistics: update_stats rewards a good quiet move and penalises those
 * tried before it, in the thread's MoveStats and, through the cmh_row pointers of earlier plies,
 * in counter-move tables. The per-node tables are created on demand. Growing their array may move
 * it, but not the tables themselves, so pointers into a table stay valid until cmh_tables_free.
 */
#include "movegen/history.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

CounterMoveHistory **cmh_tables = nullptr;
int num_cmh_tables = 0;

// Called by the thread that will use the table, after it has been bound to
// its node, so node-local memory lands on the right node.
CounterMoveHistory *cmh_alloc() {
  void *mem = placed_alloc(sizeof(CounterMoveHistory));
  if (!mem) {
    std::fputs("Failed to allocate counter-move history.\n", stderr);
    std::exit(1);
  }
  return static_cast<CounterMoveHistory *>(mem);
}

CounterMoveHistory *cmh_table_for_node(int node) {
  if (node >= num_cmh_tables) {
    // Spare slots save later growth: node 0 on an empty array makes 16, enough for nodes 0 to 15.
    int slots = node + 16;
    auto grown = static_cast<CounterMoveHistory **>(
        std::realloc(cmh_tables, sizeof(CounterMoveHistory *) * slots));
    if (!grown) {
      std::fputs("Failed to allocate counter-move history.\n", stderr);
      std::exit(1);
    }
    // realloc leaves the added slots undefined; null marks a table not yet created.
    for (int i = num_cmh_tables; i < slots; i++)
      grown[i] = nullptr;
    cmh_tables = grown;
    num_cmh_tables = slots;
  }
  if (!cmh_tables[node])
    cmh_tables[node] = cmh_alloc();
  return cmh_tables[node];
}

void cmh_tables_free() {
  for (int i = 0; i < num_cmh_tables; i++)
    mem_free(cmh_tables[i], sizeof(CounterMoveHistory));
  std::free(cmh_tables);
  cmh_tables = nullptr;
  num_cmh_tables = 0;
}

void cmh_tables_clear() {
  for (int i = 0; i < num_cmh_tables; i++)
    if (cmh_tables[i])
      std::memset(cmh_tables[i], 0, sizeof(CounterMoveHistory));
}

void history_clear(MoveStats *stats) { std::memset(stats, 0, sizeof(*stats)); }

// Reads back to ss - 4, so four records must precede the first ply; a null row is skipped.
void update_cm_stats(SearchPly *ss, Piece pc, Square to, int bonus) {
  if ((ss - 1)->cmh_row)
    stats_update(&(*(ss - 1)->cmh_row)[pc][to], bonus, CMH_DIVISOR);
  if ((ss - 2)->cmh_row)
    stats_update(&(*(ss - 2)->cmh_row)[pc][to], bonus, CMH_DIVISOR);
  if ((ss - 4)->cmh_row)
    stats_update(&(*(ss - 4)->cmh_row)[pc][to], bonus, CMH_DIVISOR);
}

static void update_quiet(const Pos *pos, MoveStats *stats, SearchPly *ss, Color us, Move m,
                         int bonus) {
  Piece pc = moved_piece(pos, m);
  Square to = to_sq(m);
  stats_update(&stats->from_to[us][from_to(m)], bonus, HISTORY_DIVISOR);
  stats_update(&stats->history[pc][to], bonus, HISTORY_DIVISOR);
  update_cm_stats(ss, pc, to, bonus);
}

void update_stats(const Pos *pos, MoveStats *stats, SearchPly *ss, Move move, const Move *quiets,
                  int quiets_count, int bonus) {
  // Without this test a repeated killer would fill both slots.
  if (ss->killers[0] != move) {
    ss->killers[1] = ss->killers[0];
    ss->killers[0] = move;
  }
  // Deep nodes only shift the killers and record the counter move.
  bool touch_tables = bonus < 324 && bonus > -324;
  Color us = stm(pos);
  // stats_update ignores such bonuses anyway; the flag saves the work. With stat_bonus, depth 17
  // gives 321 and still updates, depth 18 gives 358 and does not.
  if (touch_tables)
    update_quiet(pos, stats, ss, us, move, bonus);

  if ((ss - 1)->cmh_row) {
    Square prev_sq = to_sq((ss - 1)->current_move);
    stats->counter_moves[piece_on(pos, prev_sq)][prev_sq] = move;
  }

  // quiets must leave out move itself, or the penalty would offset its reward.
  if (touch_tables)
    for (int i = 0; i < quiets_count; i++)
      update_quiet(pos, stats, ss, us, quiets[i], -bonus);
}
