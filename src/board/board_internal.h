// Board-update primitives shared by the position set-up and the move maker.
// Kept inline: they sit on the hottest path of the engine.
#pragma once

#include "board/position.h"

// Takes the next slot from piece_count[pc] and records it in piece_index, so that removals and
// moves find the list entry without a search. Index 0 of by_type_bb covers all piece types. The
// square must be empty, as nothing here clears an earlier piece.
inline void board_put_piece(Pos *pos, Color c, Piece pc, Square s) {
  Bitboard b = sq_bb(s);
  pos->board[s] = uint8_t(pc);
  pos->by_type_bb[0] |= b;
  pos->by_type_bb[type_of(pc)] |= b;
  pos->by_color_bb[c] |= b;
  uint8_t slot = pos->piece_count[pc]++;
  pos->piece_index[s] = slot;
  pos->piece_list[slot] = uint8_t(s);
}

// The board entry of s is left to the caller, which usually overwrites it.
inline void board_remove_piece(Pos *pos, Color c, Piece pc, Square s) {
  // The xors clear these bits only if the piece really stands on s; otherwise they would set them.
  Bitboard b = sq_bb(s);
  pos->by_type_bb[0] ^= b;
  pos->by_type_bb[type_of(pc)] ^= b;
  pos->by_color_bb[c] ^= b;
  uint8_t last = --pos->piece_count[pc];
  uint8_t last_sq = pos->piece_list[last];
  // Fills the gap with the last entry: when the count drops from 3 to 2, the square in slot 2
  // moves to the slot of s. If s is itself the last entry it is written back onto its own slot, so
  // the 64 has to be stored afterwards.
  uint8_t slot = pos->piece_index[s];
  pos->piece_index[last_sq] = slot;
  pos->piece_list[slot] = last_sq;
  pos->piece_list[last] = 64;
}

// The piece keeps its list slot. A captured piece must already be off the destination, and the two
// squares must differ, or the xors would clear bits that have to stay set.
inline void board_move_piece(Pos *pos, Color c, Piece pc, Square from, Square to) {
  Bitboard b = sq_bb(from) | sq_bb(to);
  pos->by_type_bb[0] ^= b;
  pos->by_type_bb[type_of(pc)] ^= b;
  pos->by_color_bb[c] ^= b;
  pos->board[from] = NO_PIECE;
  pos->board[to] = uint8_t(pc);
  uint8_t slot = pos->piece_index[from];
  pos->piece_index[to] = slot;
  pos->piece_list[slot] = uint8_t(to);
}

// King and rook leave their squares before either lands, so overlapping
// origin and destination squares (Chess960) come out right. Unmaking a
// castling calls this with origins and destinations swapped.
inline void board_castle_pieces(Pos *pos, Color c, Square kfrom, Square kto, Square rfrom,
                                Square rto) {
  Bitboard gone = sq_bb(kfrom) | sq_bb(rfrom), come = sq_bb(kto) | sq_bb(rto);
  pos->by_type_bb[0] = (pos->by_type_bb[0] & ~gone) | come;
  pos->by_color_bb[c] = (pos->by_color_bb[c] & ~gone) | come;
  pos->by_type_bb[KING] = (pos->by_type_bb[KING] ^ sq_bb(kfrom)) | sq_bb(kto);
  pos->by_type_bb[ROOK] = (pos->by_type_bb[ROOK] ^ sq_bb(rfrom)) | sq_bb(rto);
  // Both slots are read before any index is written, since kto may equal rfrom.
  uint8_t kslot = pos->piece_index[kfrom], rslot = pos->piece_index[rfrom];
  pos->board[kfrom] = pos->board[rfrom] = NO_PIECE;
  pos->board[kto] = uint8_t(make_piece(c, KING));
  pos->board[rto] = uint8_t(make_piece(c, ROOK));
  pos->piece_index[kto] = kslot;
  pos->piece_list[kslot] = uint8_t(kto);
  pos->piece_index[rto] = rslot;
  pos->piece_list[rslot] = uint8_t(rto);
}

// Finds the pieces of either colour that stand alone between s and a slider aimed at it. With a
// king on e1 and an enemy rook on e8, a lone piece on e4 is a blocker; the rook is a pinner only
// if that piece is the king's own.
inline Bitboard board_slider_blockers(const Pos *pos, Bitboard sliders, Square s,
                                      Bitboard *pinners) {
  Bitboard result = 0, pinned_by = 0;
  Bitboard snipers = sliders & ((PseudoAttacks[ROOK][s] & pieces_pp(pos, ROOK, QUEEN)) |
                                (PseudoAttacks[BISHOP][s] & pieces_pp(pos, BISHOP, QUEEN)));
  Bitboard own = pieces_c(pos, color_of(piece_on(pos, s)));
  while (snipers) {
    Square q = pop_lsb(&snipers);
    Bitboard b = BetweenBB[s][q] & pieces(pos);
    if (b && !more_than_one(b)) {
      result |= b;
      if (b & own)
        pinned_by |= sq_bb(q);
    }
  }
  *pinners = pinned_by;
  return result;
}

inline void board_set_check_info(const Pos *pos, Stack *st) {
  st->blockers_for_king[WHITE] = board_slider_blockers(
      pos, pieces_c(pos, BLACK), king_square(pos, WHITE), &st->pinners_for_king[WHITE]);
  st->blockers_for_king[BLACK] = board_slider_blockers(
      pos, pieces_c(pos, WHITE), king_square(pos, BLACK), &st->pinners_for_king[BLACK]);
  Color them = stm(pos) ^ 1;
  Square k = king_square(pos, them);
  Bitboard occ = pieces(pos);
  st->enemy_king_square = k;
  // Read backwards: a pawn of the side to move gives check from the squares that an enemy pawn on
  // k would attack.
  st->check_squares[PAWN] = StepAttacksBB[make_piece(them, PAWN)][k];
  st->check_squares[KNIGHT] = StepAttacksBB[W_KNIGHT][k];
  st->check_squares[BISHOP] = bishop_attacks(k, occ);
  st->check_squares[ROOK] = rook_attacks(k, occ);
  st->check_squares[QUEEN] = st->check_squares[BISHOP] | st->check_squares[ROOK];
  st->check_squares[KING] = 0;
}

// Looks outwards from s as each piece type in turn, for both colours. occ only decides how far
// sliders see, so a piece taken out of it can still appear in the result.
inline Bitboard board_attackers_to(const Pos *pos, Square s, Bitboard occ) {
  return (StepAttacksBB[W_PAWN][s] & pieces_cp(pos, BLACK, PAWN)) |
         (StepAttacksBB[B_PAWN][s] & pieces_cp(pos, WHITE, PAWN)) |
         (StepAttacksBB[W_KNIGHT][s] & pieces_p(pos, KNIGHT)) |
         (rook_attacks(s, occ) & pieces_pp(pos, ROOK, QUEEN)) |
         (bishop_attacks(s, occ) & pieces_pp(pos, BISHOP, QUEEN)) |
         (StepAttacksBB[W_KING][s] & pieces_p(pos, KING));
}
