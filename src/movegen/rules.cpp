// Rules that need the move generator: whether a move from elsewhere (the
// transposition table, a killer) is one the generator would produce here,
// and draws by rule, where checkmate outranks the fifty-move rule.
#include "board/position.h"
#include "movegen/movegen.h"

namespace {

// Castling is checked against the generator itself, which knows the path
// and attack conditions of both rule sets.
bool castling_is_generated(const Pos *pos, Move m) {
  ScoredMove list[MAX_MOVES];
  ScoredMove *end = generate_quiets(pos, list);
  for (ScoredMove *p = list; p < end; p++)
    if (p->move == m)
      return true;
  return false;
}

bool pawn_move_fits(const Pos *pos, Move m, Color us) {
  Square from = from_sq(m), to = to_sq(m);
  Piece pawn = make_piece(us, PAWN);
  int push = pawn_push(us);
  bool last_rank = relative_rank_s(us, to) == RANK_8;
  if ((move_type(m) == PROMOTION) != last_rank)
    return false;
  if (StepAttacksBB[pawn][from] & pieces_c(pos, us ^ 1) & sq_bb(to))
    return true;
  if (to == from + push)
    return is_empty(pos, to);
  return to == from + 2 * push && relative_rank_s(us, from) == RANK_2 && is_empty(pos, to) &&
         is_empty(pos, from + push);
}

}  // namespace

bool is_pseudo_legal(const Pos *pos, Move m) {
  Color us = stm(pos), them = us ^ 1;
  Square from = from_sq(m), to = to_sq(m);
  Piece pc = piece_on(pos, from);
  int type = move_type(m);
  Bitboard check = checkers(pos);

  if (pc == NO_PIECE || color_of(pc) != us)
    return false;
  if (type == CASTLING)
    return !check && castling_is_generated(pos, m);
  if (pieces_c(pos, us) & sq_bb(to))
    return false;
  // Generated moves carry promotion bits only on promotions.
  if (type != PROMOTION && ((m >> 12) & 3))
    return false;

  if (type_of(pc) == PAWN) {
    if (type == ENPASSANT) {
      // ep_square 0 means none, and a1 is a black pawn's capture target.
      if (!ep_square(pos) || to != ep_square(pos) || !(StepAttacksBB[pc][from] & sq_bb(to)))
        return false;
      // In check the capture must take the checker or block its line; the
      // legality test only looks at sliders.
      if (!check)
        return true;
      Square capsq = to - pawn_push(us);
      return !more_than_one(check) &&
             ((check & sq_bb(capsq)) || (BetweenBB[lsb(check)][king_square(pos, us)] & sq_bb(to)));
    }
    if (!pawn_move_fits(pos, m, us))
      return false;
  } else {
    if (type != NORMAL)
      return false;
    PieceType pt = type_of(pc);
    Bitboard reach =
        pt == KNIGHT || pt == KING ? StepAttacksBB[pt][from] : attacks_bb(pt, from, pieces(pos));
    if (!(reach & sq_bb(to)))
      return false;
    if (pt == KING)
      return !check ||
             !(attackers_to_occ(pos, to, pieces(pos) ^ sq_bb(from)) & pieces_c(pos, them));
  }

  if (!check)
    return true;
  if (more_than_one(check))
    return false;
  Square c = lsb(check);
  return ((BetweenBB[c][king_square(pos, us)] | sq_bb(c)) & sq_bb(to)) != 0;
}

bool is_draw(const Pos *pos) {
  const Stack *st = pos->st;
  if (st->rule50 < 100) {
    int window = st->plies_from_null;
    if (window <= 3)
      return false;
    const Stack *earlier = st - 2;
    for (int i = 4; i <= window; i += 2) {
      earlier -= 2;
      if (earlier->key == st->key)
        return true;
    }
    return false;
  }
  if (!st->checkers)
    return true;
  // Checkmate outranks the fifty-move rule.
  ScoredMove list[MAX_MOVES];
  return generate_legal(pos, list) != list;
}
