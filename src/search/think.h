// The start and end of a search: the signals through which the command
// loop steers it, the main search thread's part of one go, and the choice
// of the move to play.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "platform/thread.h"
#include "search/thread_pool.h"

// stop and stop_on_ponderhit are written with a full fence and read with
// plain loads (seq_cst stores, and loads that compile to plain moves).
// Every thread reads stop at every node: the record keeps a cache line of its
// own, so that writes to neighbouring globals never evict it.
struct alignas(64) SearchSignals {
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

extern SearchSignals Signals;
extern MainThread mainThread;
extern Value DrawValue[2];    // score of a draw for each colour, set per search

// Starts a search of the command loop's position under Limits; waits first
// for a previous search that has not been waited for.
void start_thinking(Pos *root);
// Waits until pos's search (the main thread: the whole go, bestmove
// included) has finished. For the main thread it returns at once when no
// search was started since the last wait.
void thread_wait_for_search_finished(Pos *pos);

// Copies the root position, its recent history (as many records as
// root->st->plies_from_null, which the caller keeps below 100, and at least
// 5) and the n root moves into a search thread.
void thread_prepare(Pos *pos, const Pos *root, const ScoredMove *list, int n);

// The main search thread's part of one go.
void mainthread_search();

// Zeroes the table, every thread's history tables and every node's
// counter-move history; the next search starts without a previous score.
void search_clear();
