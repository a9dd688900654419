// Iterative deepening with aspiration windows and multi-PV.
#include <algorithm>

#include "search/limits.h"
#include "search/output.h"
#include "search/params.h"
#include "search/search.h"
#include "search/search_settings.h"
#include "search/shared.h"
#include "search/skill.h"
#include "search/solo_record.h"
#include "search/thread_pool.h"
#include "search/timeman.h"

// Helpers skip half of the depths, each row with a period of its own, so
// that the threads spread over different depths.
static const int HalfDensityRowSize[20] = {2, 2, 4, 4, 4, 4, 6, 6, 6, 6,
                                           6, 6, 8, 8, 8, 8, 8, 8, 8, 8};
// A 1 means the helper skips that depth. Only the first HalfDensityRowSize[r] entries of a row are
// read, so the zeros that fill up the shorter rows never count. A changed row must keep its length
// in step with that table.
static const int HalfDensity[20][8] = {
    {0, 1},
    {1, 0},
    {0, 0, 1, 1},
    {0, 1, 1, 0},
    {1, 1, 0, 0},
    {1, 0, 0, 1},
    {0, 0, 0, 1, 1, 1},
    {0, 0, 1, 1, 1, 0},
    {0, 1, 1, 1, 0, 0},
    {1, 1, 1, 0, 0, 0},
    {1, 1, 0, 0, 0, 1},
    {1, 0, 0, 0, 1, 1},
    {0, 0, 0, 0, 1, 1, 1, 1},
    {0, 0, 0, 1, 1, 1, 1, 0},
    {0, 0, 1, 1, 1, 1, 0, 0},
    {0, 1, 1, 1, 1, 0, 0, 0},
    {1, 1, 1, 1, 0, 0, 0, 0},
    {1, 1, 1, 0, 0, 0, 0, 1},
    {1, 1, 0, 0, 0, 0, 1, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
};

// Insertion sort, highest score first. Both comparisons leave equal scores in their old order: 10,
// 30, 30 becomes 30, 30, 10 with the second 30 still behind the first.
void stable_sort(RootMove *moves, int n) {
  for (int i = 1; i < n; i++) {
    if (moves[i].score <= moves[i - 1].score)
      continue;
    RootMove tmp = moves[i];
    int j = i;
    for (; j > 0 && moves[j - 1].score < tmp.score; j--)
      moves[j] = moves[j - 1];
    moves[j] = tmp;
  }
}

InfoCounts info_counts() { return {threads_nodes_searched(), threads_tb_hits(), time_elapsed()}; }

static void clear_search_fields(SearchPly *s) {
  s->pv = nullptr;
  s->cmh_row = nullptr;
  s->ply = 0;
  s->skip_early_pruning = 0;
  s->current_move = 0;
  s->excluded_move = 0;
  s->killers[0] = s->killers[1] = 0;
  s->static_eval = 0;
  s->stat_score = 0;
  s->move_count = 0;
}

// Searches PV line pv_idx of the current group at root_depth, widening the
// aspiration window until the score falls inside it.
static Value aspiration_search(SearchThread *th, SearchPly *ss, Value *alpha, Value *beta,
                               Value *delta, int multiPV) {
  const bool mainThreadSearch = th->thread_idx == 0;
  RootMoves *rm = th->root_moves;
  Value bestValue;
  for (;;) {
    bestValue = search_PV(th, ss, *alpha, *beta, th->root_depth);
    // Only the part of the group from pv_idx on is sorted, so lines already settled and moves of
    // another tablebase rank stay in place. It comes before the stop test, so an interrupted
    // search leaves sorted moves too.
    stable_sort(rm->move + th->pv_idx, th->pv_last - th->pv_idx);
    if (*th->stop)
      break;
    // Printed before the window changes, because the output compares the score with the bounds
    // that failed.
    if (mainThreadSearch && multiPV == 1 && (bestValue <= *alpha || bestValue >= *beta) &&
        time_elapsed() > PROGRESS_AFTER_MS)
      uci_print_pv_locked(th, th->root_depth, *alpha, *beta, info_counts());

    // With a window of 82..118, delta 18 and a score of 80, beta drops to 100 and alpha to 62;
    // delta then grows to 18 + 4 + 5 = 27 for the next failure.
    if (bestValue <= *alpha) {
      *beta = (*alpha + *beta) / 2;
      *alpha = std::max(bestValue - *delta, -VALUE_INFINITE);
      if (mainThreadSearch) {
        mainThread.failed_low = 1;
        // After a fail low, a ponderhit no longer ends the search at once: search_ponderhit reads
        // this flag.
        Signals.stop_on_ponderhit = 0;
      }
    } else if (bestValue >= *beta) {
      *alpha = (*alpha + *beta) / 2;
      *beta = std::min<Value>(bestValue + *delta, VALUE_INFINITE);
    } else {
      break;
    }
    *delta += *delta / ASPIRATION_WIDEN_DIVISOR + ASPIRATION_WIDEN;
  }
  return bestValue;
}

// The helpers read the main thread's depth for the depth limit while it
// searches, so its stores are atomic.
static int next_root_depth(SearchThread *th) {
  __atomic_store_n(&th->root_depth, th->root_depth + 1, __ATOMIC_RELAXED);
  return th->root_depth;
}

// Leaves its result in the thread's root moves, best first, and in completed_depth; print_bestmove
// later reads both.
void thread_search(SearchThread *th) {
  Pos *pos = &th->pos;
  // The frame has the same index in plies as the root state has in stack. The clearing below
  // reaches five frames back, so the root must sit at least that far in.
  SearchPly *ss = th->plies + (pos->st - th->stack);
  for (int i = -5; i <= 2; i++)
    clear_search_fields(ss + i);
  pos->st[-1].end_moves = th->move_list;
  // Must follow the clearing, which zeroes the ply of the first three frames. The root itself gets
  // ply 1.
  for (int k = 0; k < MAX_PLY; k++) {
    ss[k].ply = uint8_t(k + 1);
    ss[k].skip_early_pruning = 0;
  }
  __atomic_store_n(&th->completed_depth, 0, __ATOMIC_RELAXED);  // check_time reads it

  const bool isMain = th->thread_idx == 0;
  Move easyMove = 0;
  if (isMain) {
    easyMove = easy_move_take(pos->st->key);
    mainThread.easy_move_played = 0;
    mainThread.failed_low = 0;
    mainThread.best_move_changes = 0.0;
  }

  // This full window serves the depths below ASPIRATION_DEPTH.
  Value bestValue = -VALUE_INFINITE, alpha = -VALUE_INFINITE, delta = -VALUE_INFINITE;
  Value beta = VALUE_INFINITE;
  RootMoves *rm = th->root_moves;
  // A search of its own has one line, no depth limit and its own depth.
  const SoloSearch *solo = th->solo;
  const int multiPV = solo ? 1 : std::min(strength_multipv(search_settings.multi_pv), rm->size);
  // Depth 1 is always searched, whatever the depth asked for.
  int depthLimit = solo ? 0 : strength_depth_limit(Limits.depth);
  if (depthLimit)
    depthLimit = std::max(depthLimit, 1);
  // Helpers measure the depth limit by the main thread's depth, so their own depth may run past
  // it.
  const SearchThread *mainTh = solo ? th : Threads.pos[0];

  // The depth is raised before the tests, so with a limit of 3 the loop ends with root_depth at 4.
  // completed_depth tells what was really finished.
  while (next_root_depth(th) < MAX_PLY && !*th->stop &&
         !(depthLimit && __atomic_load_n(&mainTh->root_depth, __ATOMIC_RELAXED) > depthLimit)) {
    if (th->thread_idx > 0) {
      int r = (th->thread_idx - 1) % 20;
      // Helper 3 uses row 2, {0, 0, 1, 1}. At game ply 10 it skips depth 4 (14 % 4 = 2) and depth
      // 5 (15 % 4 = 3), then searches depth 6 (16 % 4 = 0).
      if (HalfDensity[r][(th->root_depth + pos->game_ply) % HalfDensityRowSize[r]])
        continue;
    } else {
      mainThread.best_move_changes *= BEST_MOVE_CHANGE_DECAY;
      mainThread.failed_low = 0;
    }

    // Saved before the search replaces the scores: they centre the aspiration windows and are
    // printed for lines this iteration hasn't reached.
    for (int i = 0; i < rm->size; i++)
      rm->move[i].previous_score = rm->move[i].score;

    int pvFirst = 0;
    // Equal to the first pv_idx, so the first pass always opens a group.
    th->pv_last = 0;
    for (th->pv_idx = 0; th->pv_idx < multiPV && !*th->stop; th->pv_idx++) {
      // The moves of equal tablebase rank form one group.
      if (th->pv_idx == th->pv_last) {
        pvFirst = th->pv_idx;
        int rank = rm->move[pvFirst].tb_rank;
        // Ranks 5, 5, 3 give a first group ending at 2; when pv_idx reaches 2, the next group runs
        // from 2 to 3. Moves of equal rank must therefore be adjacent.
        for (th->pv_last++; th->pv_last < rm->size; th->pv_last++)
          if (rm->move[th->pv_last].tb_rank != rank)
            break;
      }

      if (th->root_depth >= ASPIRATION_DEPTH) {
        Value prev = rm->move[th->pv_idx].previous_score;
        delta = ASPIRATION_DELTA;
        alpha = std::max(prev - ASPIRATION_DELTA, -VALUE_INFINITE);
        beta = std::min<Value>(prev + ASPIRATION_DELTA, VALUE_INFINITE);
      }

      bestValue = aspiration_search(th, ss, &alpha, &beta, &delta, multiPV);

      // A later line can score above an earlier one, so the finished lines of the group are put in
      // order again.
      stable_sort(rm->move + pvFirst, th->pv_idx - pvFirst + 1);

      if (isMain && (*th->stop || th->pv_idx + 1 == multiPV || time_elapsed() > PROGRESS_AFTER_MS))
        uci_print_pv_locked(th, th->root_depth, alpha, beta, info_counts());
    }

    // An interrupted iteration doesn't count as completed.
    if (!*th->stop)
      __atomic_store_n(&th->completed_depth, th->root_depth, __ATOMIC_RELAXED);

    // Tested only between iterations, so the node count can end above soft_nodes.
    if (solo && th->nodes >= solo->soft_nodes)
      break;
    if (isMain) {
      // A limit that passed during the first iteration stops the search now.
      check_time();
      time_iteration_end(th, bestValue, easyMove, rm->size, rm->move[0].pv, rm->move[0].pv_size);
    }
  }

  if (isMain)
    easy_move_finish();
}
