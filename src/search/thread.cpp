#include "search/thread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eval/evaluate.h"
#include "movegen/history.h"
#include "movegen/movegen.h"
#include "platform/memory.h"
#include "platform/numa.h"
#include "search/limits.h"
#include "search/search.h"
#include "search/search_settings.h"
#include "search/skill.h"
#include "tablebase/tbprobe.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "uci/notation.h"
#include "uci/settings.h"

ThreadPool Threads;
SearchSignals Signals;
MainThread mainThread;
Mutex io_mutex;
Value DrawValue[2];

// A search was started and its done_event not yet consumed. Only the
// command loop touches it.
static bool search_unjoined;

void threads_init() {
  mutex_init(&io_mutex);
  Threads.thread_created = event_create();
}

// With NUMA binding a thread's memory comes from its own node. Both kinds
// are released alike, whatever the setting is by then.
static void *alloc_or_die(size_t n, size_t size) {
  void *p = placed_alloc(n * size);
  if (!p) {
    fprintf(stderr, "Failed to allocate memory for a search thread.\n");
    exit(1);
  }
  return p;
}

// Every table a search thread owns, zero-filled. The one place where a
// thread's memory is obtained, so that it can later be placed on the
// thread's node.
static Pos *thread_alloc(int node) {
  Pos *pos = static_cast<Pos *>(alloc_or_die(1, sizeof(Pos)));
  pos->move_list =
      static_cast<ScoredMove *>(alloc_or_die(THREAD_MOVE_LIST_SIZE, sizeof(ScoredMove)));
  pos->root_moves = static_cast<RootMoves *>(alloc_or_die(1, sizeof(RootMoves)));
  pos->stack = static_cast<Stack *>(alloc_or_die(THREAD_STACK_RECORDS, sizeof(Stack)));
  if (!eval_tables_alloc(pos)) {
    fprintf(stderr, "Failed to allocate memory for a search thread.\n");
    exit(1);
  }
  pos->cmh = cmh_table_for_node(node);
  return pos;
}

static void release(void *p, size_t n, size_t size) { mem_free(p, n * size); }

static void thread_free(Pos *pos) {
  eval_tables_free(pos);
  release(pos->stack, THREAD_STACK_RECORDS, sizeof(Stack));
  release(pos->root_moves, 1, sizeof(RootMoves));
  release(pos->move_list, THREAD_MOVE_LIST_SIZE, sizeof(ScoredMove));
  release(pos, 1, sizeof(Pos));
}

static void thread_idle_loop(Pos *pos) {
  for (;;) {
    event_wait(pos->start_event);
    if (pos->exit)
      break;
    if (pos->thread_idx == 0)
      mainthread_search();
    else
      thread_search(pos);
    event_set(pos->done_event);
  }
}

// Binds the calling thread, search thread idx, to its node and says so;
// returns the node index.
static int bind_to_node(int idx) {
  NumaBinding b = numa_bind_thread(idx);
  if (!b.attempted)
    return b.node;
  // Where the system has processor groups the line names the group and the
  // system's own node number.
  if (b.group < 0)
    printf("info string Binding thread %d to node %d.\n", idx, b.node);
  else
    printf("info string Binding thread %d to node %d in group %d.\n", idx, b.number, b.group);
  if (b.error)
    printf("info string error code = %d\n", b.error);
  fflush(stdout);
  return b.node;
}

static void thread_init(int idx) {
  // Bound before anything is allocated, so that node-local memory is local.
  const int node = placement.numa_enabled ? bind_to_node(idx) : 0;
  Pos *pos = thread_alloc(node);
  pos->thread_idx = idx;
  __atomic_store_n(&pos->reset_calls, 0, __ATOMIC_SEQ_CST);
  pos->exit = 0;
  pos->calls_cnt = 0;
  pos->max_ply = 0;
  pos->start_event = event_create();
  pos->done_event = event_create();
  Threads.pos[idx] = pos;
  event_set(Threads.thread_created);
  thread_idle_loop(pos);
}

void thread_create(int idx) {
  ThreadHandle *h = thread_start(thread_init, idx);
  event_wait(Threads.thread_created);
  Threads.pos[idx]->thread_handle = h;
}

void threads_set_number(int n) {
  // A finished search may still have its done_event pending.
  thread_wait_for_search_finished(Threads.num_threads ? Threads.pos[0] : nullptr);
  while (Threads.num_threads < n) {
    Threads.num_threads++;
    thread_create(Threads.num_threads - 1);
  }
  while (Threads.num_threads > n) {
    Pos *pos = Threads.pos[--Threads.num_threads];
    pos->exit = 1;
    event_set(pos->start_event);
    thread_join(pos->thread_handle);
    event_destroy(pos->start_event);
    event_destroy(pos->done_event);
    thread_free(pos);
    Threads.pos[Threads.num_threads] = nullptr;
  }
  if (n == 0) {
    cmh_tables_free();
    Signals.searching = 0;
  }
}

void threads_exit() {
  threads_set_number(0);
  mutex_destroy(&io_mutex);
  event_destroy(Threads.thread_created);
  Threads.thread_created = nullptr;
}

uint64_t threads_nodes_searched() {
  uint64_t nodes = 0;
  for (int i = 0; i < Threads.num_threads; i++)
    nodes += __atomic_load_n(&Threads.pos[i]->nodes, __ATOMIC_RELAXED);
  return nodes;
}

uint64_t threads_tb_hits() {
  uint64_t hits = 0;
  for (int i = 0; i < Threads.num_threads; i++)
    hits += __atomic_load_n(&Threads.pos[i]->tb_hits, __ATOMIC_RELAXED);
  return hits;
}

void thread_wait_for_search_finished(Pos *pos) {
  if (!pos)
    return;
  if (pos->thread_idx == 0) {
    if (!search_unjoined)
      return;
    event_wait(pos->done_event);
    search_unjoined = false;
    Signals.searching = 0;
  } else {
    event_wait(pos->done_event);
  }
}

// Root moves of the command loop's position, restricted to searchmoves.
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
    n = kept;
  }
  for (int i = 0; i < n; i++)
    list[i].value = 0;  // tablebase rank
  return n;
}

// Copies the root position, its recent history and the root moves into a
// search thread.
static void thread_prepare(Pos *pos, const Pos *root, const ScoredMove *list, int n) {
  pos->max_ply = pos->root_depth = pos->completed_depth = 0;
  pos->tb_hits = pos->nodes = 0;
  // The first node takes the call budget of this search, not what the last
  // one left.
  pos->reset_calls = 1;
  RootMoves *rm = pos->root_moves;
  rm->size = n;
  for (int i = 0; i < n; i++) {
    rm->move[i].pv_size = 1;
    rm->move[i].pv[0] = list[i].move;
    rm->move[i].score = rm->move[i].previous_score = -VALUE_INFINITE;
    rm->move[i].tb_rank = list[i].value;
  }
  copy_fields(pos, root, POS_POSITION);
  int k = root->st->plies_from_null > 5 ? root->st->plies_from_null : 5;
  for (int i = 0; i <= k; i++)
    copy_fields(&pos->stack[i], root->st - k + i, STACK_POSITION);
  pos->st = pos->stack + k;
  pos->stack[k - 1].end_moves = pos->move_list;
  pos_set_check_info(pos);
}

void start_thinking(Pos *root) {
  thread_wait_for_search_finished(Threads.pos[0]);
  Signals.stop = 0;
  Signals.stop_on_ponderhit = 0;

  ScoredMove list[MAX_MOVES];
  int n = root_move_list(root, list);
  TB_rank_root_moves(root, list, n);

  for (int i = 0; i < Threads.num_threads; i++)
    thread_prepare(Threads.pos[i], root, list, n);
  if (TB_RootInTB)
    Threads.pos[0]->tb_hits = uint64_t(n);

  search_unjoined = true;
  Signals.searching = 1;
  event_set(Threads.pos[0]->start_event);
}

void process_delayed_settings() {
  if (Signals.searching)
    return;
  bool numa_changed = delayed_placement.numa_enabled != placement.numa_enabled;
  if (numa_changed) {
    threads_set_number(0);
    settings.num_threads = 0;
    placement.numa_enabled = delayed_placement.numa_enabled;
    if (delayed_settings.num_threads) {
      settings.num_threads = delayed_settings.num_threads;
      threads_set_number(int(delayed_settings.num_threads));
    }
  } else if (delayed_settings.num_threads != settings.num_threads) {
    settings.num_threads = delayed_settings.num_threads;
    threads_set_number(int(delayed_settings.num_threads));
  }
  if (numa_changed || delayed_settings.tt_size != settings.tt_size ||
      delayed_placement.large_pages != placement.large_pages)
    tt_allocate(delayed_settings.tt_size, delayed_placement.large_pages);
}

// Picks the thread whose result is played: a helper that completed at least
// as deep with a strictly better score.
static Pos *best_thread(Pos *main) {
  Pos *best = main;
  if (mainThread.easy_move_played || search_settings.multi_pv != 1 || Limits.depth ||
      search_settings.limited || !main->root_moves->move[0].pv[0])
    return best;
  for (int i = 1; i < Threads.num_threads; i++) {
    Pos *th = Threads.pos[i];
    if (th->completed_depth >= best->completed_depth &&
        th->root_moves->move[0].score > best->root_moves->move[0].score)
      best = th;
  }
  return best;
}

static void print_bestmove(Pos *best, Pos *main) {
  char buf1[8], buf2[8];
  int chess960 = search_settings.chess960;
  RootMove *rm = &best->root_moves->move[0];
  mutex_lock(&io_mutex);
  if (best != main)
    uci_print_pv(best, best->completed_depth, -VALUE_INFINITE, VALUE_INFINITE);
  printf("bestmove %s", uci_move(buf1, rm->pv[0], chess960));
  if (rm->pv_size > 1 || (rm->pv[0] && extract_ponder_from_tt(rm, main)))
    printf(" ponder %s", uci_move(buf2, rm->pv[1], chess960));
  printf("\n");
  fflush(stdout);
  mutex_unlock(&io_mutex);
}

void mainthread_search() {
  Pos *pos = Threads.pos[0];
  const Color us = stm(pos);
  time_init(us, pos->game_ply);

  int contempt = search_settings.contempt * PawnValueEg / 100;
  DrawValue[us] = -contempt;
  DrawValue[us ^ 1] = contempt;

  bool helpers_started = false;
  if (pos->root_moves->size == 0) {
    // A fresh record, so that the next search sees no score of an old one.
    RootMove *rm = &pos->root_moves->move[0];
    pos->root_moves->size = 1;
    rm->pv[0] = 0;
    rm->pv_size = 1;
    rm->score = rm->previous_score = -VALUE_INFINITE;
    rm->tb_rank = 0;
    char buf[16];
    const Value v = checkers(pos) ? -VALUE_MATE : VALUE_DRAW;
    mutex_lock(&io_mutex);
    printf("info depth 0 score %s", uci_value(buf, v));
    if (search_settings.show_wdl) {
      // No move left: the game is over, so the result is certain.
      printf(" wdl %d %d %d", 0, v ? 0 : 1000, v ? 1000 : 0);
    }
    printf("\n");
    fflush(stdout);
    mutex_unlock(&io_mutex);
  } else {
    // The helpers store with the new generation from their first node on.
    tt_new_search();
    for (int i = 1; i < Threads.num_threads; i++)
      event_set(Threads.pos[i]->start_event);
    helpers_started = true;
    thread_search(pos);
    if (search_settings.limited) {
      RootMoves *rm = pos->root_moves;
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
    event_wait(pos->start_event);
  } else {
    mutex_unlock(&Signals.mutex);
  }

  Signals.stop = 1;
  if (helpers_started)
    for (int i = 1; i < Threads.num_threads; i++)
      thread_wait_for_search_finished(Threads.pos[i]);

  Pos *best = best_thread(pos);
  mainThread.previous_root_score = best->root_moves->move[0].score;
  print_bestmove(best, pos);
  Signals.searching = 0;
}
