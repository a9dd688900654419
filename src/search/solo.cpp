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

Pos *solo_create(int64_t hash_mb, const std::atomic<uint8_t> *abort) {
  SoloSearch *solo = new (std::nothrow) SoloSearch();
  if (!solo)
    return nullptr;
  if (!tt_table_alloc(&solo->tt, hash_mb)) {
    delete solo;
    return nullptr;
  }
  solo->stop = 0;
  solo->abort = abort;
  Pos *pos = thread_tables_alloc();
  pos->cmh = cmh_alloc();
  pos->solo = solo;
  pos->tt = &solo->tt;
  pos->stop = &solo->stop;
  // Not a pool index: no helper's depth skipping, no main thread's output.
  pos->thread_idx = -1;
  return pos;
}

void solo_free(Pos *pos) {
  if (!pos)
    return;
  tt_table_free(&pos->solo->tt);
  delete pos->solo;
  mem_free(pos->cmh, sizeof(CounterMoveHistory));
  thread_free(pos);
}

void solo_clear(Pos *pos) {
  tt_table_clear(pos->tt);
  history_clear(pos);
  std::memset(pos->cmh, 0, sizeof(CounterMoveHistory));
}

void solo_run_setup() {
  DrawValue[WHITE] = DrawValue[BLACK] = VALUE_DRAW;
  TB_Cardinality = 0;
}

SoloResult solo_search(Pos *pos, const Pos *root, uint64_t soft_nodes, uint64_t hard_nodes) {
  ScoredMove list[MAX_MOVES];
  ScoredMove *end = generate_legal(root, list);
  const int n = int(end - list);
  for (int i = 0; i < n; i++)
    list[i].value = 0;
  thread_prepare(pos, root, list, n);
  // The budget is this search's own, whatever the pool's clock plan says.
  pos->reset_calls = 0;
  pos->calls_cnt = SOLO_CHECK_NODES;
  SoloSearch *solo = pos->solo;
  solo->soft_nodes = soft_nodes;
  solo->hard_nodes = hard_nodes;
  solo->stop = solo->abort->load();
  tt_new_search(pos->tt);
  thread_search(pos);
  const RootMove &best = pos->root_moves->move[0];
  SoloResult r;
  r.move = pos->completed_depth ? best.pv[0] : MOVE_NONE;
  r.score = best.score;
  r.depth = pos->completed_depth;
  r.nodes = pos->nodes;
  return r;
}
