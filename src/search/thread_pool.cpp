#include "search/thread_pool.h"

#include <cstdio>
#include <cstdlib>

#include "eval/evaluate.h"
#include "eval/network.h"
#include "movegen/history.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/numa.h"
#include "search/output.h"
#include "search/root_moves.h"
#include "search/shared.h"
#include "search/tt.h"

ThreadPool Threads;

void threads_init() {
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
Pos *thread_tables_alloc() {
  Pos *pos = static_cast<Pos *>(alloc_or_die(1, sizeof(Pos)));
  pos->move_list =
      static_cast<ScoredMove *>(alloc_or_die(THREAD_MOVE_LIST_SIZE, sizeof(ScoredMove)));
  pos->root_moves = static_cast<RootMoves *>(alloc_or_die(1, sizeof(RootMoves)));
  pos->stack = static_cast<Stack *>(alloc_or_die(THREAD_STACK_RECORDS, sizeof(Stack)));
  if (!eval_tables_alloc(pos)) {
    fprintf(stderr, "Failed to allocate memory for a search thread.\n");
    exit(1);
  }
  pos->net = net_stack_alloc();
  if (!pos->net) {
    fprintf(stderr, "Failed to allocate memory for a search thread.\n");
    exit(1);
  }
  return pos;
}

static Pos *thread_alloc(int node) {
  Pos *pos = thread_tables_alloc();
  pos->cmh = cmh_table_for_node(node);
  return pos;
}

static void release(void *p, size_t n, size_t size) { mem_free(p, n * size); }

void thread_free(Pos *pos) {
  net_stack_free(pos->net);
  eval_tables_free(pos);
  release(pos->stack, THREAD_STACK_RECORDS, sizeof(Stack));
  release(pos->root_moves, 1, sizeof(RootMoves));
  release(pos->move_list, THREAD_MOVE_LIST_SIZE, sizeof(ScoredMove));
  release(pos, 1, sizeof(Pos));
}

// How long a thread that has just searched looks for the next start before
// it sleeps. Searches that follow each other closely (bench, quick replies)
// then start without the system's wake-up latency, which on a busy machine
// is milliseconds per thread.
constexpr int START_SPIN_MS = 2;

static void wait_for_start(Pos *pos) {
  const int64_t until = now() + START_SPIN_MS;
  do {
    if (event_try_wait(pos->start_event))
      return;
    thread_yield();
  } while (now() < until);
  event_wait(pos->start_event);
}

static void thread_idle_loop(Pos *pos) {
  for (;;) {
    wait_for_start(pos);
    if (pos->exit)
      break;
    Threads.work[pos->thread_idx](pos);
    event_set(pos->done_event);
  }
}

void thread_run(int idx, ThreadWork work) {
  Threads.work[idx] = work;
  Threads.unjoined[idx] = true;
  event_set(Threads.pos[idx]->start_event);
}

void thread_wait(int idx) {
  if (!Threads.unjoined[idx])
    return;
  event_wait(Threads.pos[idx]->done_event);
  Threads.unjoined[idx] = false;
}

void thread_wake(int idx) { event_set(Threads.pos[idx]->start_event); }

void thread_wait_for_wake(Pos *pos) { event_wait(pos->start_event); }

// Binds the calling thread, search thread idx, to its node and says so;
// returns the node index.
static int bind_to_node(int idx) {
  NumaBinding b = numa_bind_thread(idx);
  if (b.attempted)
    print_thread_binding(idx, b);
  return b.node;
}

static void thread_init(int idx) {
  // Bound before anything is allocated, so that node-local memory is local.
  const int node = placement.numa_enabled ? bind_to_node(idx) : 0;
  Pos *pos = thread_alloc(node);
  pos->thread_idx = idx;
  pos->tt = &TT;
  pos->stop = &Signals.stop;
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
  if (Threads.num_threads)
    thread_wait(0);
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
    Threads.unjoined[Threads.num_threads] = false;
  }
  if (n == 0) {
    cmh_tables_free();
    Signals.searching = 0;
  }
}

void threads_exit() {
  threads_set_number(0);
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
