/*
 * Makes and takes back moves. do_move climbs to the next state record, fills it from the one below
 * and updates board, keys, material and score by the differences alone. undo_move restores only
 * the piece placement and steps back down, where the old keys, rights and counters still stand.
 * Null moves work the same way without moving pieces. Undo calls must therefore mirror the makes
 * in reverse order, and a free record is needed above the current one.
 */
#include <cstdint>

#include "board/board_internal.h"
#include "board/position.h"
// Upward on purpose: making a move updates the piece-square score
// incrementally.
#include "eval/psqt.h"
// Upward on purpose: the entry check of do_move (built with invariant checks
// only) asks whether the move is one the generator would make.
#include "movegen/movegen.h"
#include "platform/assert.h"

namespace {

inline void note_change(PieceChanges *c, Piece pc, int from, int to) {
  int i = c->count++;
  c->piece[i] = uint8_t(pc);
  c->from[i] = uint8_t(from);
  c->to[i] = uint8_t(to);
}

inline void castling_squares(Color us, Square kfrom, Square rfrom, Square *kto, Square *rto) {
  bool king_side = kfrom < rfrom;
  *kto = relative_square(us, king_side ? SQ_G1 : SQ_C1);
  *rto = relative_square(us, king_side ? SQ_F1 : SQ_D1);
}

}  // namespace

void do_move(Pos *pos, Move m, int gives_check) {
  TARVIK_ASSERT(is_pseudo_legal(pos, m) && is_legal(pos, m));
  const Stack *prev = pos->st;
  Key k = prev->key ^ zob.side;
  // The counters are taken from the old record rather than re-read from the
  // fresh copy, which would stall on the just-written bytes.
  uint8_t plies_from_null = uint8_t(prev->plies_from_null + 1);
  // Saturates like the FEN reader: a counter that wrapped would lose the draw.
  uint8_t rule50 = uint8_t(prev->rule50 + (prev->rule50 != 255));
  Stack *st = pos->st + 1;
  copy_fields(st, prev, STACK_CARRIED);
  pos->st = st;
  st->plies_from_null = plies_from_null;
  st->rule50 = rule50;

  Color us = stm(pos), them = us ^ 1;
  Square from = from_sq(m), to = to_sq(m);
  Piece pc = piece_on(pos, from);
  int type = move_type(m);
  Piece captured = type == ENPASSANT ? make_piece(them, PAWN) : piece_on(pos, to);
  PieceChanges *changed = &st->changed;
  changed->count = 0;

  if (type == CASTLING) {
    Piece rook = make_piece(us, ROOK);
    Square rfrom = to, rto;
    // From here on, to is the king's destination and no longer the rook's square, so the key and
    // score steps below serve castling too.
    castling_squares(us, from, rfrom, &to, &rto);
    board_castle_pieces(pos, us, from, to, rfrom, rto);
    note_change(changed, pc, from, to);
    note_change(changed, rook, rfrom, rto);
    st->psq += psqt[rook][rto] - psqt[rook][rfrom];
    k ^= zob.psq[rook][rfrom] ^ zob.psq[rook][rto];
    captured = NO_PIECE;
  } else if (captured) {
    Square capsq = to;
    if (type == ENPASSANT) {
      capsq -= pawn_push(us);
      // No piece arrives on this square to overwrite the entry, as it would in an ordinary
      // capture.
      pos->board[capsq] = NO_PIECE;
    }
    if (type_of(captured) == PAWN)
      st->pawn_key ^= zob.psq[captured][capsq];
    else
      st->non_pawn -= uint32_t(NonPawnPieceValue[captured]);
    board_remove_piece(pos, them, captured, capsq);
    note_change(changed, captured, capsq, CHANGE_NO_SQUARE);
    k ^= zob.psq[captured][capsq];
    st->material_key -= mat_key[captured];
    st->plies_from_null = 0;
    st->rule50 = 0;
    st->psq -= psqt[captured][capsq];
  }
  st->captured_piece = uint8_t(captured);
  k ^= zob.psq[pc][from] ^ zob.psq[pc][to];

  if (st->ep_square) {
    k ^= zob.enpassant[file_of(st->ep_square)];
    st->ep_square = 0;
  }
  int lost = pos->castling_rights_mask[from] | pos->castling_rights_mask[to];
  if (st->castling_rights && lost) {
    int cr = st->castling_rights & lost;
    // The key of a set of rights is the xor of its single keys, so xoring the lost part leaves the
    // rest: 15 losing 3 gives the key of 12.
    k ^= zob.castling[cr];
    st->castling_rights &= uint8_t(~cr);
  }

  if (type != CASTLING) {
    board_move_piece(pos, us, pc, from, to);
    note_change(changed, pc, from, to);
  }

  if (type_of(pc) == PAWN) {
    // True for a double push: e2 to e4 is 12 ^ 28 = 16, and the square between is (12 + 28) / 2 =
    // 20.
    if ((from ^ to) == 16) {
      // Recorded only if an enemy pawn stands ready to take, so positions that otherwise agree
      // share a key; parse_ep_square applies the same rule.
      if (StepAttacksBB[make_piece(us, PAWN)][to - pawn_push(us)] & pieces_cp(pos, them, PAWN)) {
        st->ep_square = uint8_t((from + to) / 2);
        k ^= zob.enpassant[file_of(to)];
      }
    } else if (type == PROMOTION) {
      Piece promo = make_piece(us, promotion_type(m));
      board_remove_piece(pos, us, pc, to);
      board_put_piece(pos, us, promo, to);
      note_change(changed, pc, to, CHANGE_NO_SQUARE);
      note_change(changed, promo, CHANGE_NO_SQUARE, to);
      k ^= zob.psq[pc][to] ^ zob.psq[promo][to];
      // Cancels the arrival term in the pawn key step below, so the pawn merely disappears from
      // that key.
      st->pawn_key ^= zob.psq[pc][to];
      st->psq += psqt[promo][to] - psqt[pc][to];
      st->material_key += mat_key[promo] - mat_key[pc];
      st->non_pawn += uint32_t(NonPawnPieceValue[promo]);
    }
    st->pawn_key ^= zob.psq[pc][from] ^ zob.psq[pc][to];
    st->plies_from_null = 0;
    st->rule50 = 0;
  }

  st->psq += psqt[pc][to] - psqt[pc][from];
  st->key = k;
  // gives_check is taken at its word: on zero no attackers are looked for, so a wrong zero would
  // leave a check unrecorded.
  st->checkers =
      gives_check ? board_attackers_to(pos, king_square(pos, them), pieces(pos)) & pieces_c(pos, us)
                  : 0;
  pos->side_to_move = uint32_t(them);
  // Runs after the side switch, because enemy_king_square belongs to the side that is not to move.
  board_set_check_info(pos, st);
  TARVIK_ASSERT(pos_is_consistent(pos));
}

void undo_move(Pos *pos, Move m) {
  pos->side_to_move ^= 1;
  Color us = stm(pos);
  Square from = from_sq(m), to = to_sq(m);
  Piece pc = piece_on(pos, to);
  int type = move_type(m);

  if (type == CASTLING) {
    Square kto, rto;
    castling_squares(us, from, to, &kto, &rto);
    board_castle_pieces(pos, us, kto, from, rto, to);
    pos->st--;
    TARVIK_ASSERT(pos_is_consistent(pos));
    return;
  }
  if (type == PROMOTION) {
    board_remove_piece(pos, us, pc, to);
    pc = make_piece(us, PAWN);
    board_put_piece(pos, us, pc, to);
  }
  // The mover leaves first, since a captured piece normally returns to the very square it stands
  // on.
  board_move_piece(pos, us, pc, to, from);
  Piece captured = pos->st->captured_piece;
  if (captured) {
    Square capsq = type == ENPASSANT ? to - pawn_push(us) : to;
    board_put_piece(pos, us ^ 1, captured, capsq);
  }
  pos->st--;
  TARVIK_ASSERT(pos_is_consistent(pos));
}

// Covers the moving piece, a plain capture and the side to move. It equals the key do_move stores
// only when no en passant square, lost castling right, promotion or castling is involved.
Key key_after(const Pos *pos, Move m) {
  Square from = from_sq(m), to = to_sq(m);
  Piece pc = piece_on(pos, from), captured = piece_on(pos, to);
  Key k = pos->st->key ^ zob.side ^ zob.psq[pc][from] ^ zob.psq[pc][to];
  if (captured)
    k ^= zob.psq[captured][to];
  return k;
}

void do_null_move(Pos *pos) {
  TARVIK_ASSERT(!checkers(pos));
  Stack *st = pos->st + 1;
  // Unlike do_move this copies key and checkers too; checkers stay empty, as the assertion
  // demands.
  copy_fields(st, pos->st, STACK_POSITION);
  pos->st = st;
  st->changed.count = 0;
  if (st->ep_square) {
    st->key ^= zob.enpassant[file_of(st->ep_square)];
    st->ep_square = 0;
  }
  st->key ^= zob.side;
  st->rule50 += st->rule50 != 255;
  st->plies_from_null = 0;
  pos->side_to_move ^= 1;
  board_set_check_info(pos, st);
  TARVIK_ASSERT(pos_is_consistent(pos));
}

void undo_null_move(Pos *pos) {
  pos->st--;
  pos->side_to_move ^= 1;
  TARVIK_ASSERT(pos_is_consistent(pos));
}
