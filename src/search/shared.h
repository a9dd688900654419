// What the threads of one search share besides the table and the settings:
// the signals through which the command loop steers the search, the main
// search thread's record, and the score of a draw.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/types.h"
#include "platform/thread.h"

// stop and stop_on_ponderhit are written with a full fence and read with
// plain loads (seq_cst stores, and loads that compile to plain moves).
// Every thread reads stop at every node: the record keeps a cache line of its
// own, so that writes to neighbouring globals never evict it.
struct alignas(64) SearchSignals {
  std::atomic<uint8_t> stop;
  std::atomic<uint8_t> stop_on_ponderhit;
  // Set when a search starts; cleared by the main search thread when it has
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
extern Value DrawValue[2];  // score of a draw for each colour, set per search
