// Every line a search writes on standard output: the PV lines, the current
// move, the result of a root without moves, the best move, and the thread
// binding lines of the pool.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "platform/numa.h"
#include "search/root_moves.h"
#include "search/thread.h"

// What an info line shows of the whole search, given by the caller: the
// nodes and tablebase hits of every thread, and the time since "go" in
// milliseconds (under nodestime, the nodes that stand for it).
struct InfoCounts {
  uint64_t nodes, tb_hits;
  int elapsed;
};

// One info line per PV line of th's root moves; the caller holds the
// output channel (platform/out.h).
void uci_print_pv(SearchThread *th, Depth depth, Value alpha, Value beta, const InfoCounts &c);
// The same, taking the channel.
void uci_print_pv_locked(SearchThread *th, Depth depth, Value alpha, Value beta,
                         const InfoCounts &c);
void print_currmove(SearchThread *th, Depth depth, Move move, int number);
// "info depth 0 score ..." for a root without legal moves, scored v.
void print_no_moves(Value v);
// The best move of best's first root move, with the ponder move from its PV
// or from the table (probed on main's board); best's PV line first when it
// is a helper.
void print_bestmove(SearchThread *best, SearchThread *main, const InfoCounts &c);
// Appends the TT move of the position after rm->pv[0] when it is legal there;
// true when rm then has at least two PV moves.
bool extract_ponder_from_tt(RootMove *rm, SearchThread *th);
// Says how search thread idx was bound to its node.
void print_thread_binding(int idx, const NumaBinding &b);
