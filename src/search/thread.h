// One search thread's record: the position it searches and everything the
// search keeps for it, from its histories and evaluation caches to its slot
// in the pool. Pool threads and solo searches use the same record.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "eval/caches.h"
#include "movegen/history.h"
#include "search/root_moves.h"

struct Event;
struct ThreadHandle;
struct TranspositionTable;
struct SoloSearch;

struct SearchThread {
  Pos pos;  // the position it searches
  ScoredMove *move_list;
  RootMoves *root_moves;
  Stack *stack;      // the position's records; pos.st points into them
  SearchPly *plies;  // the search's records, one beside each of stack
  uint64_t nodes;
  uint64_t tb_hits;
  int pv_idx, pv_last, max_ply, root_depth, completed_depth;
  MoveStats stats;                   // history, counter moves, from-to history
  CounterMoveHistory *cmh;           // shared by the threads of a node
  EvalCaches caches;                 // material and pawn tables, the network's sums
  TranspositionTable *tt;            // the table this thread probes and fills
  const std::atomic<uint8_t> *stop;  // the stop flag it obeys
  SoloSearch *solo;                  // null in the pool; else a search of its own
  uint8_t reset_calls;
  int calls_cnt;
  // The slot in the pool (index -1 for a solo search).
  uint8_t exit;
  int thread_idx;
  ThreadHandle *thread_handle;
  Event *start_event;
  Event *done_event;
};
