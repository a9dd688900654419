// Pseudo-legal move generation. Every generator is instantiated per colour
// so that the pawn directions and rank masks are compile-time constants.
#include "movegen/movegen.h"

namespace {

constexpr Bitboard rank_bb(Rank r) { return Rank1BB << (8 * r); }

// Pawn geometry seen from colour Us.
template <Color Us> struct PawnDirs {
  static constexpr int Up = Us == WHITE ? 8 : -8;
  static constexpr int UpRight = Us == WHITE ? 9 : -9;
  static constexpr int UpLeft = Us == WHITE ? 7 : -7;
  static constexpr Bitboard Rank7 = rank_bb(relative_rank(Us, RANK_7));
  static constexpr Bitboard Rank3 = rank_bb(relative_rank(Us, RANK_3));
  static constexpr Bitboard Rank8 = rank_bb(relative_rank(Us, RANK_8));
};

inline ScoredMove *emit(ScoredMove *list, Move m) {
  list->move = m;
  return list + 1;
}

// Moves of a pawn group: to-squares ascending, from = to - D.
template <int D> inline ScoredMove *emit_pawn_moves(ScoredMove *list, Bitboard targets) {
  while (targets) {
    Square to = pop_lsb(&targets);
    list = emit(list, make_move(to - D, to));
  }
  return list;
}

// Queen, rook, bishop, knight promotions onto each target square (or only
// the queen, or only the under-promotions).
enum PromoSet { PROMO_ALL, PROMO_QUEEN, PROMO_UNDER };
template <int D, PromoSet Set>
inline ScoredMove *emit_promotions(ScoredMove *list, Bitboard targets) {
  while (targets) {
    Square to = pop_lsb(&targets);
    Square from = to - D;
    if (Set != PROMO_UNDER)
      list = emit(list, make_promotion(from, to, QUEEN));
    if (Set != PROMO_QUEEN) {
      list = emit(list, make_promotion(from, to, ROOK));
      list = emit(list, make_promotion(from, to, BISHOP));
      list = emit(list, make_promotion(from, to, KNIGHT));
    }
  }
  return list;
}

template <int D> inline ScoredMove *emit_knight_promotions(ScoredMove *list, Bitboard targets) {
  while (targets) {
    Square to = pop_lsb(&targets);
    list = emit(list, make_promotion(to - D, to, KNIGHT));
  }
  return list;
}

inline Bitboard piece_attacks(PieceType pt, Square s, Bitboard occupied) {
  switch (pt) {
  case KNIGHT: return StepAttacksBB[W_KNIGHT][s];
  case BISHOP: return bishop_attacks(s, occupied);
  case ROOK: return rook_attacks(s, occupied);
  case QUEEN: return queen_attacks(s, occupied);
  default: return StepAttacksBB[W_KING][s];
  }
}

// Every piece of one code in piece-list order, targets ascending.
template <Color Us, PieceType Pt>
inline ScoredMove *generate_piece_moves(const Pos *pos, ScoredMove *list, Bitboard target) {
  const Bitboard occupied = pieces(pos);
  for (const uint8_t *sq = piece_squares(pos, Us, Pt); *sq != 64; ++sq) {
    Square from = *sq;
    Bitboard b = piece_attacks(Pt, from, occupied) & target;
    while (b)
      list = emit(list, make_move(from, pop_lsb(&b)));
  }
  return list;
}

template <Color Us>
inline ScoredMove *generate_all_pieces(const Pos *pos, ScoredMove *list, Bitboard target) {
  list = generate_piece_moves<Us, KNIGHT>(pos, list, target);
  list = generate_piece_moves<Us, BISHOP>(pos, list, target);
  list = generate_piece_moves<Us, ROOK>(pos, list, target);
  return generate_piece_moves<Us, QUEEN>(pos, list, target);
}

template <Color Us>
inline ScoredMove *generate_king_moves(const Pos *pos, ScoredMove *list, Bitboard target) {
  Square ksq = king_square(pos, Us);
  Bitboard b = StepAttacksBB[W_KING][ksq] & target;
  while (b)
    list = emit(list, make_move(ksq, pop_lsb(&b)));
  return list;
}

// En-passant captures by pawns not on the seventh rank, origins ascending.
template <Color Us>
inline ScoredMove *generate_en_passant(const Pos *pos, ScoredMove *list, Bitboard pawns_not7) {
  Square ep = ep_square(pos);
  if (!ep)
    return list;
  Bitboard b = pawns_not7 & StepAttacksBB[make_piece(Us ^ 1, PAWN)][ep];
  while (b)
    list = emit(list, make_special(ENPASSANT, pop_lsb(&b), ep));
  return list;
}

// One castling right: path empty, the king's squares unattacked, and no
// rank or file attack on the destination behind the rook once it has left.
// Behind a rook in its corner nothing can stand, so the last test matters
// in Chess960 and for a FEN that gives a standard game a right with the
// rook off its corner.
template <Color Us>
inline ScoredMove *generate_castling_right(const Pos *pos, ScoredMove *list, int cr, bool king_side,
                                           bool only_checks) {
  constexpr Color Them = Us ^ 1;
  const Bitboard occupied = pieces(pos);
  if (!(pos->st->castling_rights & cr) || (pos->castling_path[cr] & occupied))
    return list;
  Square kfrom = king_square(pos, Us);
  Square rfrom = pos->castling_rook_square[cr];
  Square kto = relative_square(Us, king_side ? SQ_G1 : SQ_C1);
  Bitboard enemies = pieces_c(pos, Them);
  int step = kto > kfrom ? -1 : 1;
  for (Square s = kto; s != kfrom; s += step)
    if (attackers_to_occ(pos, s, occupied) & enemies)
      return list;
  if (rook_attacks(kto, occupied ^ sq_bb(rfrom)) & pieces_cpp(pos, Them, ROOK, QUEEN))
    return list;
  Move m = make_special(CASTLING, kfrom, rfrom);
  if (only_checks && !gives_check_special(pos, pos->st, m))
    return list;
  return emit(list, m);
}

template <Color Us>
inline ScoredMove *generate_castling(const Pos *pos, ScoredMove *list, bool only_checks) {
  if (!can_castle_c(pos, Us))
    return list;
  list =
      generate_castling_right<Us>(pos, list, Us == WHITE ? WHITE_OO : BLACK_OO, true, only_checks);
  return generate_castling_right<Us>(pos, list, Us == WHITE ? WHITE_OOO : BLACK_OOO, false,
                                     only_checks);
}

// Pawn pushes: single pushes onto `single_mask`, then double pushes onto
// `double_mask` (both also require empty squares).
template <Color Us>
inline ScoredMove *generate_pawn_pushes(ScoredMove *list, Bitboard pawns_not7, Bitboard empty,
                                        Bitboard single_mask, Bitboard double_mask) {
  typedef PawnDirs<Us> D;
  Bitboard b1 = shift_bb<D::Up>(pawns_not7) & empty;
  Bitboard b2 = shift_bb<D::Up>(b1 & D::Rank3) & empty & double_mask;
  list = emit_pawn_moves<D::Up>(list, b1 & single_mask);
  return emit_pawn_moves<2 * D::Up>(list, b2);
}

// Promotions of pawns on the seventh rank: capture right, capture left,
// push; `capture_mask` and `push_mask` restrict the targets.
template <Color Us, PromoSet Set>
inline ScoredMove *generate_promotions(ScoredMove *list, Bitboard pawns7, Bitboard capture_mask,
                                       Bitboard push_mask) {
  typedef PawnDirs<Us> D;
  list = emit_promotions<D::UpRight, Set>(list, shift_bb<D::UpRight>(pawns7) & capture_mask);
  list = emit_promotions<D::UpLeft, Set>(list, shift_bb<D::UpLeft>(pawns7) & capture_mask);
  return emit_promotions<D::Up, Set>(list, shift_bb<D::Up>(pawns7) & push_mask);
}

template <Color Us>
inline ScoredMove *generate_pawn_captures(ScoredMove *list, Bitboard pawns_not7, Bitboard targets) {
  typedef PawnDirs<Us> D;
  list = emit_pawn_moves<D::UpRight>(list, shift_bb<D::UpRight>(pawns_not7) & targets);
  return emit_pawn_moves<D::UpLeft>(list, shift_bb<D::UpLeft>(pawns_not7) & targets);
}

// Captures (with queen promotions), quiet moves (with under-promotions) and
// both together: one emission order, so captures and quiets always
// partition the non-evasions.
enum GenType { CAPTURES, QUIETS, NON_EVASIONS };

template <Color Us, GenType Type> ScoredMove *gen_pseudo(const Pos *pos, ScoredMove *list) {
  typedef PawnDirs<Us> D;
  constexpr PromoSet Promos = Type == CAPTURES ? PROMO_QUEEN
                              : Type == QUIETS ? PROMO_UNDER
                                               : PROMO_ALL;
  const Bitboard enemies = pieces_c(pos, Us ^ 1);
  const Bitboard empty = ~pieces(pos);
  const Bitboard target = Type == CAPTURES ? enemies : Type == QUIETS ? empty : ~pieces_c(pos, Us);
  const Bitboard pawns = pieces_cp(pos, Us, PAWN);
  const Bitboard pawns7 = pawns & D::Rank7, pawns_not7 = pawns & ~D::Rank7;
  if (Type != CAPTURES)
    list = generate_pawn_pushes<Us>(list, pawns_not7, empty, ~0ULL, ~0ULL);
  if (pawns7)
    list = generate_promotions<Us, Promos>(list, pawns7, enemies, empty);
  if (Type != QUIETS) {
    list = generate_pawn_captures<Us>(list, pawns_not7, enemies);
    list = generate_en_passant<Us>(pos, list, pawns_not7);
  }
  list = generate_all_pieces<Us>(pos, list, target);
  list = generate_king_moves<Us>(pos, list, target);
  if (Type != CAPTURES)
    list = generate_castling<Us>(pos, list, false);
  return list;
}

template <Color Us> ScoredMove *gen_evasions(const Pos *pos, ScoredMove *list) {
  typedef PawnDirs<Us> D;
  const Bitboard checkers_bb = pos->st->checkers;
  const Square ksq = king_square(pos, Us);

  // The king may not step back along a checking slider's line; the rest
  // of the squares is left to the legality test.
  Bitboard slider_lines = 0;
  Bitboard sliders = checkers_bb & ~pieces_pp(pos, PAWN, KNIGHT);
  while (sliders) {
    Square c = pop_lsb(&sliders);
    slider_lines |= LineBB[ksq][c] ^ sq_bb(c);
  }
  list = generate_king_moves<Us>(pos, list, ~pieces_c(pos, Us) & ~slider_lines);
  if (more_than_one(checkers_bb))
    return list;

  const Square checker = lsb(checkers_bb);
  const Bitboard target = BetweenBB[ksq][checker] | sq_bb(checker);
  const Bitboard enemies = pieces_c(pos, Us ^ 1);
  const Bitboard empty = ~pieces(pos);
  const Bitboard pawns = pieces_cp(pos, Us, PAWN);
  const Bitboard pawns7 = pawns & D::Rank7, pawns_not7 = pawns & ~D::Rank7;

  list = generate_pawn_pushes<Us>(list, pawns_not7, empty, target, target);
  if (pawns7 && (target & D::Rank8))
    list = generate_promotions<Us, PROMO_ALL>(list, pawns7, enemies & target, empty & target);
  list = generate_pawn_captures<Us>(list, pawns_not7, enemies & target);
  // The capture removes a checking pawn, or (in a position set from a FEN)
  // lands between a slider and the king.
  if (ep_square(pos) && (target & (sq_bb(ep_square(pos) - D::Up) | sq_bb(ep_square(pos)))))
    list = generate_en_passant<Us>(pos, list, pawns_not7);
  return generate_all_pieces<Us>(pos, list, target);
}

// Direct checks by one kind of piece that is not a discovered-check candidate.
template <Color Us, PieceType Pt>
inline ScoredMove *generate_direct_checks(const Pos *pos, ScoredMove *list, Bitboard dc,
                                          Bitboard empty) {
  const Bitboard occupied = pieces(pos);
  const Bitboard check_sq = pos->st->check_squares[Pt] & empty;
  if (!check_sq)
    return list;
  for (const uint8_t *sq = piece_squares(pos, Us, Pt); *sq != 64; ++sq) {
    Square from = *sq;
    if (dc & sq_bb(from))
      continue;
    if (Pt != KNIGHT && !(PseudoAttacks[Pt][from] & check_sq))
      continue;
    Bitboard b = piece_attacks(Pt, from, occupied) & check_sq;
    while (b)
      list = emit(list, make_move(from, pop_lsb(&b)));
  }
  return list;
}

template <Color Us> ScoredMove *gen_quiet_checks(const Pos *pos, ScoredMove *list) {
  typedef PawnDirs<Us> D;
  const Stack *st = pos->st;
  const Square eksq = st->enemy_king_square;
  const Bitboard occupied = pieces(pos);
  const Bitboard empty = ~occupied;
  const Bitboard dc = st->blockers_for_king[Us ^ 1] & pieces_c(pos, Us);

  // Discovered checks: a blocker leaving the line uncovers the check and a
  // slider moving along it checks by itself; of the king's squares those on
  // the enemy king's lines are left out.
  Bitboard b = dc;
  while (b) {
    Square from = pop_lsb(&b);
    PieceType pt = type_of(piece_on(pos, from));
    if (pt == PAWN)
      continue;
    Bitboard targets = piece_attacks(pt, from, occupied) & empty;
    if (pt == KING)
      targets &= ~PseudoAttacks[QUEEN][eksq];
    while (targets)
      list = emit(list, make_move(from, pop_lsb(&targets)));
  }

  const Bitboard pawns = pieces_cp(pos, Us, PAWN);
  const Bitboard pawns7 = pawns & D::Rank7, pawns_not7 = pawns & ~D::Rank7;
  {
    Bitboard b1 = shift_bb<D::Up>(pawns_not7) & empty;
    Bitboard b2 = shift_bb<D::Up>(b1 & D::Rank3) & empty;
    b1 &= st->check_squares[PAWN];
    b2 &= st->check_squares[PAWN];
    if (pawns_not7 & dc) {
      Bitboard dc1 = shift_bb<D::Up>(pawns_not7 & dc) & empty & ~FileBB[file_of(eksq)];
      Bitboard dc2 = shift_bb<D::Up>(dc1 & D::Rank3) & empty;
      b1 |= dc1;
      b2 |= dc2;
    }
    list = emit_pawn_moves<D::Up>(list, b1);
    list = emit_pawn_moves<2 * D::Up>(list, b2);
  }

  if (pawns7) {
    const Bitboard knight_checks = StepAttacksBB[W_KNIGHT][eksq];
    const Bitboard enemies = pieces_c(pos, Us ^ 1);
    Bitboard r = shift_bb<D::UpRight>(pawns7) & enemies & knight_checks;
    Bitboard l = shift_bb<D::UpLeft>(pawns7) & enemies & knight_checks;
    Bitboard p = shift_bb<D::Up>(pawns7) & empty & knight_checks;
    list = emit_knight_promotions<D::UpRight>(list, r);
    list = emit_knight_promotions<D::UpLeft>(list, l);
    list = emit_knight_promotions<D::Up>(list, p);
  }

  list = generate_direct_checks<Us, KNIGHT>(pos, list, dc, empty);
  list = generate_direct_checks<Us, BISHOP>(pos, list, dc, empty);
  list = generate_direct_checks<Us, ROOK>(pos, list, dc, empty);
  list = generate_direct_checks<Us, QUEEN>(pos, list, dc, empty);
  return generate_castling<Us>(pos, list, true);
}

}  // namespace

ScoredMove *generate_captures(const Pos *pos, ScoredMove *list) {
  return stm(pos) == WHITE ? gen_pseudo<WHITE, CAPTURES>(pos, list)
                           : gen_pseudo<BLACK, CAPTURES>(pos, list);
}

ScoredMove *generate_quiets(const Pos *pos, ScoredMove *list) {
  return stm(pos) == WHITE ? gen_pseudo<WHITE, QUIETS>(pos, list)
                           : gen_pseudo<BLACK, QUIETS>(pos, list);
}

ScoredMove *generate_non_evasions(const Pos *pos, ScoredMove *list) {
  return stm(pos) == WHITE ? gen_pseudo<WHITE, NON_EVASIONS>(pos, list)
                           : gen_pseudo<BLACK, NON_EVASIONS>(pos, list);
}

ScoredMove *generate_evasions(const Pos *pos, ScoredMove *list) {
  return stm(pos) == WHITE ? gen_evasions<WHITE>(pos, list) : gen_evasions<BLACK>(pos, list);
}

ScoredMove *generate_quiet_checks(const Pos *pos, ScoredMove *list) {
  return stm(pos) == WHITE ? gen_quiet_checks<WHITE>(pos, list)
                           : gen_quiet_checks<BLACK>(pos, list);
}

ScoredMove *generate_legal(const Pos *pos, ScoredMove *list) {
  const Color us = stm(pos);
  const Bitboard pinned = pos->st->blockers_for_king[us] & pieces_c(pos, us);
  const Square ksq = king_square(pos, us);
  ScoredMove *end =
      pos->st->checkers ? generate_evasions(pos, list) : generate_non_evasions(pos, list);
  // Only moves that can expose the king are tested; an illegal one is
  // replaced by the last move of the list.
  ScoredMove *cur = list;
  while (cur != end) {
    Move m = cur->move;
    if ((pinned || from_sq(m) == ksq || move_type(m) == ENPASSANT) && !is_legal(pos, m))
      cur->move = (--end)->move;
    else
      ++cur;
  }
  return end;
}
