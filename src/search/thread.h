// The pool of search threads, the signals through which the command loop
// steers a running search, and the start and end of a search.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "platform/thread.h"

constexpr int MAX_THREADS = 128;
// Capacities of the per-thread tables.
constexpr int THREAD_MOVE_LIST_SIZE = 10000;
constexpr int THREAD_STACK_RECORDS = 238;

struct ThreadPool {
  Pos *pos[MAX_THREADS];  // index 0 is the main search thread
  int num_threads;
  Event *thread_created;  // a new thread signals it once registered
};

// stop and stop_on_ponderhit are written with a full fence and read with
// plain loads (seq_cst stores, and loads that compile to plain moves).
struct SearchSignals {
  std::atomic<uint8_t> stop;
  std::atomic<uint8_t> stop_on_ponderhit;
  // Set by start_thinking; cleared by the main search thread when it has
  // printed its best move, so it means "a search is running". Commands that
  // would change what a search uses are held back while it is set.
  std::atomic<int> searching;
  int sleeping;  // only under mutex
  Mutex mutex;   // makes the main thread's decision to sleep atomic with stop/ponderhit
};

struct MainThread {
  int easy_move_played;
  int failed_low;
  double best_move_changes;
  Value previous_root_score;
};

extern ThreadPool Threads;
extern SearchSignals Signals;
extern MainThread mainThread;
extern Mutex io_mutex;        // held by every search thread that writes standard output
extern Value DrawValue[2];    // score of a draw for each colour, set per search

// Start-up: the output lock and the registration event.
void threads_init();
// Shutdown: ends every thread and closes what threads_init created.
void threads_exit();
// Starts the thread of index idx (num_threads already counts it) and waits
// until it has registered in Threads.pos.
void thread_create(int idx);
// Grows or shrinks the pool to n threads; 0 ends them all.
void threads_set_number(int n);

uint64_t threads_nodes_searched();
uint64_t threads_tb_hits();

// Starts a search of the command loop's position under Limits; waits first
// for a previous search that has not been waited for.
void start_thinking(Pos *root);
// Waits until pos's search (the main thread: the whole go, bestmove
// included) has finished. For the main thread it returns at once when no
// search was started since the last wait.
void thread_wait_for_search_finished(Pos *pos);
// Applies the thread count, hash size, large-page and NUMA requests of
// delayed_settings. Does nothing while a search is running.
void process_delayed_settings();

// The main search thread's part of one go.
void mainthread_search();
