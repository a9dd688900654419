#include "search/think.h"

#include <algorithm>

#include "eval/network.h"
#include "movegen/history.h"
#include "movegen/movegen.h"
#include "search/limits.h"
#include "search/output.h"
#include "search/search.h"
#include "search/search_settings.h"
#include "search/shared.h"
#include "search/skill.h"
#include "search/thread_pool.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebase/tbprobe.h"

SearchLimits Limits;
SearchSettings search_settings;
SearchSignals Signals;
MainThread mainThread;
Value DrawValue[2];

// Root moves of the command loop's position, restricted to searchmoves. A
// list naming no legal move restricts nothing: answering "no moves" (or
// "mated" in check) for a position that has some would be false.
static int root_move_list(Pos *root, ScoredMove *list) {
  ScoredMove *end = generate_legal(root, list);
  int n = int(end - list);
  if (Limits.num_searchmoves) {
    int kept = 0;
    for (int i = 0; i < n; i++)
      for (int j = 0; j < Limits.num_searchmoves; j++)
        if (list[i].move == Limits.searchmoves[j]) {
          list[kept++] = list[i];
          break;
        }
    if (kept)
      n = kept;
  }
  for (int i = 0; i < n; i++)
    list[i].value = 0;  // tablebase rank
  return n;
}

void thread_prepare(SearchThread *th, const Pos *root, const ScoredMove *list, int n) {
  th->max_ply = th->root_depth = th->completed_depth = 0;
  th->tb_hits = th->nodes = 0;
  // The first node takes the call budget of this search, not what the last
  // one left.
  th->reset_calls = 1;
  RootMoves *rm = th->root_moves;
  rm->size = n;
  for (int i = 0; i < n; i++) {
    rm->move[i].pv_size = 1;
    rm->move[i].pv[0] = list[i].move;
    rm->move[i].score = rm->move[i].previous_score = -VALUE_INFINITE;
    rm->move[i].tb_rank = list[i].value;
  }
  Pos *pos = &th->pos;
  copy_fields(pos, root, POS_POSITION);
  int k = root->st->plies_from_null > 5 ? root->st->plies_from_null : 5;
  for (int i = 0; i <= k; i++)
    copy_fields(&th->stack[i], root->st - k + i, STACK_POSITION);
  pos->st = th->stack + k;
  th->stack[k - 1].end_moves = th->move_list;
  pos_set_check_info(pos);
  net_reset(th->caches.net);
}

void start_thinking(Pos *root) {
  thread_wait(0);
  Signals.stop = 0;
  Signals.stop_on_ponderhit = 0;

  ScoredMove list[MAX_MOVES];
  int n = root_move_list(root, list);
  TB_rank_root_moves(root, list, n);

  for (int i = 0; i < Threads.num_threads; i++)
    thread_prepare(Threads.pos[i], root, list, n);
  if (TB_RootInTB)
    Threads.pos[0]->tb_hits = uint64_t(n);

  Signals.searching = 1;
  thread_run(0, mainthread_search);
}

// Picks the thread whose result is played: a helper that completed at least
// as deep with a strictly better score.
static SearchThread *best_thread(SearchThread *main) {
  SearchThread *best = main;
  if (mainThread.easy_move_played || search_settings.multi_pv != 1 || Limits.depth ||
      search_settings.limited || !main->root_moves->move[0].pv[0])
    return best;
  for (int i = 1; i < Threads.num_threads; i++) {
    SearchThread *th = Threads.pos[i];
    if (th->completed_depth >= best->completed_depth &&
        th->root_moves->move[0].score > best->root_moves->move[0].score)
      best = th;
  }
  return best;
}

void mainthread_search(SearchThread *th) {
  Pos *pos = &th->pos;
  const Color us = stm(pos);
  time_init(us, pos->game_ply);

  int contempt = search_settings.contempt * PawnValueEg / 100;
  DrawValue[us] = -contempt;
  DrawValue[us ^ 1] = contempt;

  if (th->root_moves->size == 0) {
    // A fresh record, so that the next search sees no score of an old one.
    RootMove *rm = &th->root_moves->move[0];
    th->root_moves->size = 1;
    rm->pv[0] = 0;
    rm->pv_size = 1;
    rm->score = rm->previous_score = -VALUE_INFINITE;
    rm->tb_rank = 0;
    print_no_moves(checkers(pos) ? -VALUE_MATE : VALUE_DRAW);
  } else {
    // The helpers store with the new generation from their first node on.
    tt_new_search();
    for (int i = 1; i < Threads.num_threads; i++)
      thread_run(i, thread_search);
    thread_search(th);
    if (search_settings.limited) {
      RootMoves *rm = th->root_moves;
      skill_choose(rm, std::min(strength_multipv(search_settings.multi_pv), rm->size));
      skill_wait();
    }
  }

  if (Limits.npmsec)
    time_update_available_nodes(us);

  // A ponder or infinite search that ran out of iterations waits for the
  // command loop; the mutex closes the gap between the test and the wait.
  mutex_lock(&Signals.mutex);
  if (!Signals.stop && (__atomic_load_n(&Limits.ponder, __ATOMIC_RELAXED) || Limits.infinite)) {
    Signals.sleeping = 1;
    mutex_unlock(&Signals.mutex);
    thread_wait_for_wake(th);
  } else {
    mutex_unlock(&Signals.mutex);
  }

  Signals.stop = 1;
  for (int i = 1; i < Threads.num_threads; i++)
    thread_wait(i);

  SearchThread *best = best_thread(th);
  mainThread.previous_root_score = best->root_moves->move[0].score;
  print_bestmove(best, th, info_counts());
  Signals.searching = 0;
}
