/*
 * Runs single-threaded searches through the pool's own thread_search, each on a private table,
 * histories and stop flag. After solo_create, one SearchThread can serve many solo_search calls,
 * which keep what was learnt until solo_clear wipes it. Draw scores and the tablebase limit are
 * globals, so solo_run_setup sets them for all searches at once.
 */
#include "search/solo.h"

#include <cstring>
#include <new>

#include "movegen/history.h"
#include "movegen/movegen.h"
#include "platform/memory.h"
#include "search/search.h"
#include "search/shared.h"
#include "search/think.h"
#include "search/thread_pool.h"
#include "tablebase/tbprobe.h"

SearchThread *solo_create(int64_t hash_mb, const std::atomic<uint8_t> *abort) {
  SoloSearch *solo = new (std::nothrow) SoloSearch();
  if (!solo)
    return nullptr;
  if (!tt_table_alloc(&solo->tt, hash_mb)) {
    delete solo;
    return nullptr;
  }
  solo->stop = 0;
  // Only the pointer is kept and solo_free leaves the flag alone, so the caller's flag must
  // outlive this search.
  solo->abort = abort;
  SearchThread *th = thread_tables_alloc();
  th->cmh = cmh_alloc();
  th->solo = solo;
  th->tt = &solo->tt;
  th->stop = &solo->stop;
  // Not a pool index: no helper's depth skipping, no main thread's output.
  th->thread_idx = -1;
  return th;
}

void solo_free(SearchThread *th) {
  if (!th)
    return;
  // The table, its record and cmh are reached through th, so thread_free comes last.
  tt_table_free(&th->solo->tt);
  delete th->solo;
  mem_free(th->cmh, sizeof(CounterMoveHistory));
  thread_free(th);
}

void solo_clear(SearchThread *th) {
  tt_table_clear(th->tt);
  history_clear(&th->stats);
  std::memset(th->cmh, 0, sizeof(CounterMoveHistory));
}

void solo_run_setup() {
  DrawValue[WHITE] = DrawValue[BLACK] = VALUE_DRAW;
  TB_Cardinality = 0;
}

SoloResult solo_search(SearchThread *th, const Pos *root, uint64_t soft_nodes,
                       uint64_t hard_nodes) {
  ScoredMove list[MAX_MOVES];
  ScoredMove *end = generate_legal(root, list);
  const int n = int(end - list);
  // thread_prepare copies value into tb_rank, so zero ranks all moves equal.
  for (int i = 0; i < n; i++)
    list[i].value = 0;
  // Must precede the budget lines: it sets reset_calls to 1, which would undo the 0 below.
  thread_prepare(th, root, list, n);
  // The budget is this search's own, whatever the pool's clock plan says.
  th->reset_calls = 0;
  th->calls_cnt = SOLO_CHECK_NODES;
  SoloSearch *solo = th->solo;
  solo->soft_nodes = soft_nodes;
  solo->hard_nodes = hard_nodes;
  // Drops the stop left by an earlier search but keeps an abort already raised.
  solo->stop = solo->abort->load();
  tt_new_search(th->tt);
  thread_search(th);
  const RootMove &best = th->root_moves->move[0];
  SoloResult r;
  r.move = th->completed_depth ? best.pv[0] : MOVE_NONE;
  r.score = best.score;
  r.depth = th->completed_depth;
  r.nodes = th->nodes;
  return r;
}
