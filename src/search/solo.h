// Searches that run on their own: one thread each, with its own table, its
// own histories and its own stop flag, outside the pool and without any
// output. Many of them run at once, for example to play training games.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "search/solo_record.h"
#include "search/thread.h"

struct SoloResult {
  Move move;  // 0 when the search was aborted before its first iteration ended
  Value score;
  int depth;  // last completed iteration
  uint64_t nodes;
};

// Sets up a search of its own with a table of hash_mb; null when memory is
// short. Any thread may then use it, one at a time.
SearchThread *solo_create(int64_t hash_mb, const std::atomic<uint8_t> *abort);
void solo_free(SearchThread *th);
// Forgets everything learnt: table and histories, as before a new game.
void solo_clear(SearchThread *th);
// Searches root (whose st->plies_from_null must stay below 100) under the
// node limits. The root must have a legal move.
SoloResult solo_search(SearchThread *th, const Pos *root, uint64_t soft_nodes, uint64_t hard_nodes);
// Before the first searches of a run and while no pool search runs: draws
// score 0 and the search itself probes no tablebase.
void solo_run_setup();
