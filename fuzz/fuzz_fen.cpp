// FEN parser: any text either is refused or gives a position whose FEN reads
// back to the same position; on an accepted position the legality tests, the
// generators and make/unmake must agree with each other.
#include <algorithm>
#include <vector>

#include "fuzz_util.h"

static bool same_position(const Pos *a, const Pos *b) {
  const Stack *x = a->st, *y = b->st;
  return std::memcmp(a->board, b->board, sizeof(a->board)) == 0 &&
         std::memcmp(a->by_type_bb, b->by_type_bb, sizeof(a->by_type_bb)) == 0 &&
         std::memcmp(a->by_color_bb, b->by_color_bb, sizeof(a->by_color_bb)) == 0 &&
         a->side_to_move == b->side_to_move && a->game_ply == b->game_ply && x->key == y->key &&
         x->pawn_key == y->pawn_key && x->material_key == y->material_key && x->psq == y->psq &&
         x->non_pawn == y->non_pawn && x->castling_rights == y->castling_rights &&
         x->ep_square == y->ep_square && x->rule50 == y->rule50 && x->checkers == y->checkers;
}

static std::vector<Move> sorted_moves(const ScoredMove *begin, const ScoredMove *end) {
  std::vector<Move> v;
  for (const ScoredMove *m = begin; m < end; m++)
    v.push_back(m->move);
  std::sort(v.begin(), v.end());
  return v;
}

static void check_moves(FuzzPos &fp) {
  Pos *pos = fp.pos;
  ScoredMove *list = fp.moves;
  ScoredMove *end = generate_legal(pos, list);
  // Callers size their lists by MAX_MOVES.
  FUZZ_CHECK(end - list <= MAX_MOVES);
  std::vector<Move> legal = sorted_moves(list, end);

  // The pseudo-legal generators filtered by is_legal give the same set.
  ScoredMove *pend =
      checkers(pos) ? generate_evasions(pos, list) : generate_non_evasions(pos, list);
  ScoredMove *kept = list;
  for (ScoredMove *m = list; m < pend; m++)
    if (is_legal(pos, m->move))
      *kept++ = *m;
  FUZZ_CHECK(sorted_moves(list, kept) == legal);

  // A move from the hash table can be any 16-bit value: is_pseudo_legal plus
  // is_legal must accept exactly the legal moves.
  for (uint32_t m = 1; m < 65536; m++) {
    if (m == MOVE_NULL)
      continue;
    bool ok = is_pseudo_legal(pos, m) && is_legal(pos, m);
    FUZZ_CHECK(ok == std::binary_search(legal.begin(), legal.end(), Move(m)));
  }

  char before[128], after[128];
  pos_fen(pos, before);
  Key key = pos->st->key;
  Color us = stm(pos);
  for (Move m : legal) {
    bool check = gives_check(pos, pos->st, m);
    do_move(pos, m, check);
    // The mover's king is safe, and the check flag matches the position.
    FUZZ_CHECK(!(attackers_to(pos, king_square(pos, us)) & pieces_c(pos, us ^ 1)));
    FUZZ_CHECK((checkers(pos) != 0) == check);
    undo_move(pos, m);
    pos_fen(pos, after);
    FUZZ_CHECK(pos->st->key == key && std::strcmp(before, after) == 0);
  }
  if (!checkers(pos)) {
    do_null_move(pos);
    undo_null_move(pos);
    FUZZ_CHECK(pos->st->key == key);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 512)
    return 0;
  static FuzzPos a, b;
  char *text = fuzz_cstring(data, size);
  for (int chess960 = 0; chess960 < 2; chess960++) {
    if (!a.set(text, chess960))
      continue;
    char fen1[128], fen2[128];
    pos_fen(a.pos, fen1);
    FUZZ_CHECK(b.set(fen1, chess960));
    pos_fen(b.pos, fen2);
    FUZZ_CHECK(std::strcmp(fen1, fen2) == 0);
    FUZZ_CHECK(same_position(a.pos, b.pos));
    check_moves(a);
  }
  std::free(text);
  return 0;
}
