// Move-path counting (perft) over the legal move generator.
//
// Buffers: every routine here generates a ply's moves where the previous
// record's list ends, so `(pos->st - 1)->end_moves` must point into a move
// buffer with room for (depth + 1) * MAX_MOVES entries, and the Stack array
// must have `depth` free records after `pos->st`. The last ply is counted
// by the size of its legal move list without making the moves.
#pragma once

#include <cstdint>

#include "movegen/movegen.h"

// Leaves of all move paths of length depth + 2, added to count; returns the sum.
uint64_t perft_helper(Pos *pos, int depth, uint64_t count);

// Leaves of all move paths of length depth (1 for depth 0).
uint64_t perft(Pos *pos, int depth);

// Called once per root move, in generation order, with that move's count.
typedef void (*PerftMoveFn)(Move m, uint64_t count, void *ctx);

// Per-root-move counts for the "perft" output: for depth <= 1 every legal
// move counts 1 and is not played. Returns the total over the root moves.
uint64_t perft_divide(Pos *pos, int depth, PerftMoveFn on_move, void *ctx);
