/*
 * Counts legal move paths depth first, taking the last ply from the length of its move list, while
 * each ply's list stays in one shared buffer with deeper lists written after it.
 */
#include "movegen/perft.h"

uint64_t perft_helper(Pos *pos, int depth, uint64_t count) {
  Stack *st = pos->st;
  ScoredMove *end = generate_legal(pos, (st - 1)->end_moves);
  // Set before recursing, because the child starts its own list here and would otherwise overwrite
  // moves this loop has yet to play.
  st->end_moves = end;
  for (ScoredMove *m = (st - 1)->end_moves; m != end; ++m) {
    do_move(pos, m->move, gives_check(pos, st, m->move));
    if (depth == 0)
      count += uint64_t(generate_legal(pos, end) - end);
    else
      count = perft_helper(pos, depth - 1, count);
    undo_move(pos, m->move);
  }
  return count;
}

uint64_t perft(Pos *pos, int depth) {
  if (depth <= 0)
    return 1;
  if (depth == 1) {
    ScoredMove *begin = (pos->st - 1)->end_moves;
    return uint64_t(generate_legal(pos, begin) - begin);
  }
  // For depth 3 this passes 1: the helper plays one move, recurses with 0, plays a second and
  // counts the replies.
  return perft_helper(pos, depth - 2, 0);
}

uint64_t perft_divide(Pos *pos, int depth, PerftMoveFn on_move, void *ctx) {
  Stack *st = pos->st;
  ScoredMove *begin = (st - 1)->end_moves;
  ScoredMove *end = generate_legal(pos, begin);
  st->end_moves = end;
  uint64_t total = 0;
  for (ScoredMove *m = begin; m != end; ++m) {
    uint64_t count = 1;
    if (depth > 1) {
      do_move(pos, m->move, gives_check(pos, st, m->move));
      if (depth == 2) {
        ScoredMove *child_end = generate_legal(pos, end);
        count = uint64_t(child_end - end);
      } else {
        count = perft_helper(pos, depth - 3, 0);
      }
      undo_move(pos, m->move);
    }
    if (on_move)
      on_move(m->move, count, ctx);
    total += count;
  }
  return total;
}
