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

void threads_init() { Threads.thread_created = event_create(); }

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
SearchThread *thread_tables_alloc() {
  SearchThread *th = static_cast<SearchThread *>(alloc_or_die(1, sizeof(SearchThread)));
  th->move_list =
      static_cast<ScoredMove *>(alloc_or_die(THREAD_MOVE_LIST_SIZE, sizeof(ScoredMove)));
  th->root_moves = static_cast<RootMoves *>(alloc_or_die(1, sizeof(RootMoves)));
  th->stack = static_cast<Stack *>(alloc_or_die(THREAD_STACK_RECORDS, sizeof(Stack)));
  th->plies = static_cast<SearchPly *>(alloc_or_die(THREAD_STACK_RECORDS, sizeof(SearchPly)));
  if (!eval_tables_alloc(&th->caches)) {
    fprintf(stderr, "Failed to allocate memory for a search thread.\n");
    exit(1);
  }
  th->caches.net = net_stack_alloc();
  if (!th->caches.net) {
    fprintf(stderr, "Failed to allocate memory for a search thread.\n");
    exit(1);
  }
  return th;
}

static SearchThread *thread_alloc(int node) {
  SearchThread *th = thread_tables_alloc();
  th->cmh = cmh_table_for_node(node);
  return th;
}

static void release(void *p, size_t n, size_t size) { mem_free(p, n * size); }

void thread_free(SearchThread *th) {
  net_stack_free(th->caches.net);
  eval_tables_free(&th->caches);
  release(th->plies, THREAD_STACK_RECORDS, sizeof(SearchPly));
  release(th->stack, THREAD_STACK_RECORDS, sizeof(Stack));
  release(th->root_moves, 1, sizeof(RootMoves));
  release(th->move_list, THREAD_MOVE_LIST_SIZE, sizeof(ScoredMove));
  release(th, 1, sizeof(SearchThread));
}

// How long a thread that has just searched looks for the next start before
// it sleeps. Searches that follow each other closely (bench, quick replies)
// then start without the system's wake-up latency, which on a busy machine
// is milliseconds per thread.
constexpr int START_SPIN_MS = 2;

static void wait_for_start(SearchThread *th) {
  const int64_t until = now() + START_SPIN_MS;
  do {
    if (event_try_wait(th->start_event))
      return;
    thread_yield();
  } while (now() < until);
  event_wait(th->start_event);
}

static void thread_idle_loop(SearchThread *th) {
  for (;;) {
    wait_for_start(th);
    if (th->exit)
      break;
    Threads.work[th->thread_idx](th);
    event_set(th->done_event);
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

void thread_wait_for_wake(SearchThread *th) { event_wait(th->start_event); }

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
  SearchThread *th = thread_alloc(node);
  th->thread_idx = idx;
  th->tt = &TT;
  th->stop = &Signals.stop;
  __atomic_store_n(&th->reset_calls, 0, __ATOMIC_SEQ_CST);
  th->exit = 0;
  th->calls_cnt = 0;
  th->max_ply = 0;
  th->start_event = event_create();
  th->done_event = event_create();
  Threads.pos[idx] = th;
  event_set(Threads.thread_created);
  thread_idle_loop(th);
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
    SearchThread *th = Threads.pos[--Threads.num_threads];
    th->exit = 1;
    event_set(th->start_event);
    thread_join(th->thread_handle);
    event_destroy(th->start_event);
    event_destroy(th->done_event);
    thread_free(th);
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
