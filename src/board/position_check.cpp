// Full consistency check of a position: every redundant or incremental
// form recomputed from the board array. Too slow for the search itself;
// builds with checks run it after each move (platform/assert.h).
#include <cstdio>

#include "board/board_internal.h"
#include "board/position.h"
// Upward on purpose: the piece-square sum is one of the sums do_move keeps
// incrementally.
#include "eval/psqt.h"

namespace {

// Codes 0, 7, 8 and 15 name no piece. They must be refused before the code is split: type_of(7)
// and type_of(15) give 7, one past the end of by_type.
inline bool is_piece_code(int pc) {
  return (pc >= W_PAWN && pc <= W_KING) || (pc >= B_PAWN && pc <= B_KING);
}

// Bitboards and piece lists against the board array.
const char *placement_fault(const Pos *pos) {
  Bitboard by_type[7] = {}, by_color[2] = {};
  for (Square s = 0; s < 64; s++) {
    Piece pc = pos->board[s];
    if (pc == NO_PIECE)
      continue;
    if (!is_piece_code(pc))
      return "piece code on the board";
    // Index 0 gathers the pieces of both colours and all types, so the loop below also checks the
    // total occupancy.
    by_type[0] |= sq_bb(s);
    by_type[type_of(pc)] |= sq_bb(s);
    by_color[color_of(pc)] |= sq_bb(s);
    // Slots are numbered 16 * pc + i, and piece_count holds the end slot, not a plain count. With
    // two white knights (code 2) the slots are 32 and 33 and piece_count is 34; slot / 16 proves
    // that the slot belongs to this piece.
    uint8_t slot = pos->piece_index[s];
    if (slot / 16 != pc || slot >= pos->piece_count[pc] || pos->piece_list[slot] != s)
      return "piece list entry of a square";
  }
  for (int pt = 0; pt < 7; pt++)
    if (by_type[pt] != pos->by_type_bb[pt])
      return "bitboard of a piece type";
  if (by_color[WHITE] != pos->by_color_bb[WHITE] || by_color[BLACK] != pos->by_color_bb[BLACK])
    return "bitboard of a colour";
  // Codes that name no piece are visited too: their count has to be exactly 16 * pc and their
  // sixteen slots empty.
  for (Piece pc = 0; pc < 16; pc++) {
    int n = pos->piece_count[pc] - 16 * pc;
    int on_board = is_piece_code(pc) ? popcount(pieces_cp(pos, color_of(pc), type_of(pc))) : 0;
    // A negative n also fails here, before it could become the start index of the loop below.
    if (n != on_board || n > 16)
      return "piece count";
    // 64, one past the last square, marks a free slot.
    for (int i = n; i < 16; i++)
      if (pos->piece_list[16 * pc + i] != 64)
        return "unused piece list slot";
  }
  // state_fault looks up both king squares, so exactly one king a side has to be settled first.
  if (piece_count(pos, WHITE, KING) != 1 || piece_count(pos, BLACK, KING) != 1)
    return "king count";
  return nullptr;
}

// Keys and sums of the current record against a recomputation.
const char *keys_fault(const Pos *pos) {
  const Stack *st = pos->st;
  // The pawn key starts from no_pawns, which is therefore the whole key of a position without
  // pawns.
  Key key = 0, pawn_key = zob.no_pawns, material_key = 0;
  Score psq = 0;
  uint32_t non_pawn = 0;
  for (Bitboard b = pieces(pos); b;) {
    Square s = pop_lsb(&b);
    Piece pc = piece_on(pos, s);
    key ^= zob.psq[pc][s];
    if (type_of(pc) == PAWN)
      pawn_key ^= zob.psq[pc][s];
    // Added, not XORed: with XOR two equal pieces would cancel, and a pair of rooks would look
    // like none.
    material_key += mat_key[pc];
    psq += psqt[pc][s];
    non_pawn += uint32_t(NonPawnPieceValue[pc]);
  }
  // Square 0 means no en-passant square; a1 can never be one.
  if (st->ep_square)
    key ^= zob.enpassant[file_of(st->ep_square)];
  if (stm(pos) == BLACK)
    key ^= zob.side;
  // The mask keeps the index within 0 to 15, since the range of castling_rights is tested only
  // later, in state_fault.
  key ^= zob.castling[st->castling_rights & ANY_CASTLING];
  if (key != st->key)
    return "position key";
  if (pawn_key != st->pawn_key)
    return "pawn key";
  if (material_key != st->material_key)
    return "material key";
  if (psq != st->psq)
    return "piece-square sum";
  if (non_pawn != st->non_pawn)
    return "non-pawn material";
  return nullptr;
}

// Side to move, en-passant square, checkers and check information.
const char *state_fault(const Pos *pos) {
  const Stack *st = pos->st;
  Color us = stm(pos), them = us ^ 1;
  if (pos->side_to_move > BLACK)
    return "side to move";
  if (st->castling_rights > ANY_CASTLING)
    return "castling rights";
  // After e7e5 with White to move the square is e6 (44): sixth rank for White, empty, e7 (52)
  // empty behind the pawn, and a black pawn on e5 (36).
  if (st->ep_square &&
      (relative_rank_s(us, st->ep_square) != RANK_6 || !is_empty(pos, st->ep_square) ||
       !is_empty(pos, st->ep_square + pawn_push(us)) ||
       piece_on(pos, st->ep_square - pawn_push(us)) != make_piece(them, PAWN)))
    return "en-passant square";
  // The attackers come back for both colours, hence the mask. One of ours here means that the last
  // move left its own king attacked.
  if (board_attackers_to(pos, king_square(pos, them), pieces(pos)) & pieces_c(pos, us))
    return "side not to move in check";
  Bitboard checking = board_attackers_to(pos, king_square(pos, us), pieces(pos));
  if (st->checkers != (checking & pieces_c(pos, them)))
    return "checkers";
  // Starts uninitialised, so a field may be compared below only if board_set_check_info writes it.
  Stack fresh;
  board_set_check_info(pos, &fresh);
  for (Color c = WHITE; c <= BLACK; c++)
    if (fresh.blockers_for_king[c] != st->blockers_for_king[c] ||
        fresh.pinners_for_king[c] != st->pinners_for_king[c])
      return "pinned pieces";
  for (PieceType pt = PAWN; pt <= KING; pt++)
    if (fresh.check_squares[pt] != st->check_squares[pt])
      return "checking squares";
  if (fresh.enemy_king_square != st->enemy_king_square)
    return "enemy king square";
  return nullptr;
}

}  // namespace

// The order matters: keys_fault walks the bitboards and state_fault needs the kings, both proven
// by placement_fault. The first fault ends the check.
const char *pos_inconsistency(const Pos *pos) {
  const char *fault = placement_fault(pos);
  if (!fault)
    fault = keys_fault(pos);
  if (!fault)
    fault = state_fault(pos);
  return fault;
}

bool pos_is_consistent(const Pos *pos) {
  const char *fault = pos_inconsistency(pos);
  if (fault)
    std::fprintf(stderr, "inconsistent position: %s\n", fault);
  return !fault;
}
