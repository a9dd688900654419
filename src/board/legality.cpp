/*
 * Answers questions about a move before it is made: does it leave the mover's own king attacked,
 * does it check the enemy king, and does the exchange on its target square reach a threshold.
 * Nothing is changed. The answers rest on the pins and check squares kept in the state record, so
 * that record must match the board, as pos_set and do_move leave it.
 */
#include "board/board_internal.h"
#include "board/position.h"

bool is_legal(const Pos *pos, Move m) {
  Color us = stm(pos), them = us ^ 1;
  Square from = from_sq(m), to = to_sq(m);
  Square k = king_square(pos, us);

  if (move_type(m) == ENPASSANT) {
    Square capsq = to - pawn_push(us);
    // Two pawns leave their squares in one move, perhaps both from the king's rank, so sliders are
    // tried on the board as it will stand.
    Bitboard occ = (pieces(pos) ^ sq_bb(from) ^ sq_bb(capsq)) | sq_bb(to);
    return !(rook_attacks(k, occ) & pieces_cpp(pos, them, QUEEN, ROOK)) &&
           !(bishop_attacks(k, occ) & pieces_cpp(pos, them, QUEEN, BISHOP));
  }
  if (from == k)
    return move_type(m) == CASTLING ||
           !(board_attackers_to(pos, to, pieces(pos)) & pieces_c(pos, them));
  return !(blockers_for_king(pos, us) & sq_bb(from)) || aligned(from, to, k);
}

bool gives_check_special(const Pos *pos, const Stack *st, Move m) {
  Color us = stm(pos);
  Square from = from_sq(m), to = to_sq(m);
  Square k = st->enemy_king_square;

  if ((st->blockers_for_king[us ^ 1] & sq_bb(from)) && !aligned(from, to, k))
    return true;

  switch (move_type(m)) {
  case NORMAL: return (st->check_squares[type_of(piece_on(pos, from))] & sq_bb(to)) != 0;
  case PROMOTION:
    // The pawn is taken out of the occupancy, so a queen made on e8 sees through e7 down the file.
    return (attacks_bb(promotion_type(m), to, pieces(pos) ^ sq_bb(from)) & sq_bb(k)) != 0;
  case ENPASSANT: {
    if (st->check_squares[PAWN] & sq_bb(to))
      return true;
    Square capsq = make_square(file_of(to), rank_of(from));
    Bitboard occ = (pieces(pos) ^ sq_bb(from) ^ sq_bb(capsq)) | sq_bb(to);
    return (rook_attacks(k, occ) & pieces_cpp(pos, us, QUEEN, ROOK)) ||
           (bishop_attacks(k, occ) & pieces_cpp(pos, us, QUEEN, BISHOP));
  }
  default: {
    Square kfrom = from, rfrom = to;
    bool king_side = rfrom > kfrom;
    Square kto = relative_square(us, king_side ? SQ_G1 : SQ_C1);
    Square rto = relative_square(us, king_side ? SQ_F1 : SQ_D1);
    if (!(PseudoAttacks[ROOK][rto] & sq_bb(k)))
      return false;
    // Both pieces are lifted before either is set down, because in Chess960 a target square may be
    // the other piece's start.
    Bitboard occ = (pieces(pos) ^ sq_bb(kfrom) ^ sq_bb(rfrom)) | sq_bb(kto) | sq_bb(rto);
    return (rook_attacks(rto, occ) & sq_bb(k)) != 0;
  }
  }
}

bool see_test(const Pos *pos, Move m, int threshold) {
  if (move_type(m) == CASTLING)
    return threshold <= 0;

  Square from = from_sq(m), to = to_sq(m);
  Bitboard occ = pieces(pos);
  int swap = PieceValue[MG][piece_on(pos, to)] - threshold;
  if (move_type(m) == ENPASSANT) {
    swap += PawnValueMg;
    occ ^= sq_bb(to - pawn_push(stm(pos)));
  }
  if (swap < 0)
    return false;
  // What the opponent wins by retaking, less what was gained so far. Were a pawn 100 and a rook
  // 500, a rook taking a guarded pawn at threshold 0 gives 100, then 400; the pawn retakes for 100
  // - 400 = -300, below 0, and the test fails.
  swap = PieceValue[MG][piece_on(pos, from)] - swap;
  if (swap <= 0)
    return true;

  occ &= ~(sq_bb(from) | sq_bb(to));
  Bitboard attackers = board_attackers_to(pos, to, occ) & occ;
  Bitboard bishops = pieces_pp(pos, BISHOP, QUEEN), rooks = pieces_pp(pos, ROOK, QUEEN);
  Color side = color_of(piece_on(pos, from));
  bool result = true;

  for (;;) {
    side ^= 1;
    attackers &= occ;
    Bitboard own = attackers & pieces_c(pos, side);
    if (!own)
      return result;
    Bitboard pinners = pos->st->pinners_for_king[side];
    // Pinned pieces stay out while every pinner still stands; once one has been traded off, they
    // may join.
    if ((own & pos->st->blockers_for_king[side]) && (pinners & occ) == pinners) {
      own &= ~pos->st->blockers_for_king[side];
      if (!own)
        return result;
    }
    // The answer if this side's capture settles the matter. Being 0 or 1, it also shifts the bound
    // so that an exact tie counts for the side that moved first.
    int next = !result;
    Bitboard b;
    if ((b = own & pieces_p(pos, PAWN))) {
      if ((swap = PawnValueMg - swap) < next)
        return next;
      occ ^= sq_bb(lsb(b));
      attackers |= bishop_attacks(to, occ) & bishops;
    } else if ((b = own & pieces_p(pos, KNIGHT))) {
      if ((swap = KnightValueMg - swap) < next)
        return next;
      occ ^= sq_bb(lsb(b));
    } else if ((b = own & pieces_p(pos, BISHOP))) {
      if ((swap = BishopValueMg - swap) < next)
        return next;
      occ ^= sq_bb(lsb(b));
      attackers |= bishop_attacks(to, occ) & bishops;
    } else if ((b = own & pieces_p(pos, ROOK))) {
      if ((swap = RookValueMg - swap) < next)
        return next;
      occ ^= sq_bb(lsb(b));
      attackers |= rook_attacks(to, occ) & rooks;
    } else if ((b = own & pieces_p(pos, QUEEN))) {
      if ((swap = QueenValueMg - swap) < next)
        return next;
      occ ^= sq_bb(lsb(b));
      attackers |= (bishop_attacks(to, occ) & bishops) | (rook_attacks(to, occ) & rooks);
    } else {
      // Only the king is left: it may take only if nothing recaptures.
      return (attackers & pieces_c(pos, side ^ 1)) ? result : next;
    }
    result = next;
  }
}
