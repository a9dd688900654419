// An independent consistency check of the board for the board tests.
#pragma once

#include <cstring>
#include <string>

#include "test_pos.h"

// Everything the board keeps redundantly or incrementally, recomputed from
// the board array alone. Returns an empty text when all agree.
inline std::string board_inconsistency(const Pos *pos) {
  const Stack *st = pos->st;
  Bitboard type_bb[7] = {}, color_bb[2] = {};
  Key key = 0, pawn_key = zob.no_pawns, material = 0;
  Score psq = 0;
  uint32_t non_pawn = 0;
  int count[16] = {};
  for (Square s = 0; s < 64; s++) {
    Piece pc = pos->board[s];
    if (!pc)
      continue;
    type_bb[0] |= 1ULL << s;
    type_bb[type_of(pc)] |= 1ULL << s;
    color_bb[color_of(pc)] |= 1ULL << s;
    key ^= zob.psq[pc][s];
    if (type_of(pc) == PAWN)
      pawn_key ^= zob.psq[pc][s];
    material += mat_key[pc];
    psq += psqt[pc][s];
    non_pawn += uint32_t(NonPawnPieceValue[pc]);
    count[pc]++;
    if (pos->piece_list[pos->piece_index[s]] != s)
      return "piece_index of square " + std::to_string(s);
    if (pos->piece_index[s] / 16 != pc || pos->piece_index[s] >= pos->piece_count[pc])
      return "piece slot of square " + std::to_string(s);
  }
  for (int i = 0; i < 7; i++)
    if (type_bb[i] != pos->by_type_bb[i])
      return "by_type_bb " + std::to_string(i);
  for (int c = 0; c < 2; c++)
    if (color_bb[c] != pos->by_color_bb[c])
      return "by_color_bb";
  for (Piece pc = 0; pc < 16; pc++) {
    if (piece_count_pc(pos, pc) != count[pc])
      return "piece_count " + std::to_string(pc);
    for (int i = count[pc]; i < 16; i++)
      if (pos->piece_list[16 * pc + i] != 64)
        return "empty piece slot not 64";
  }
  for (Color c = WHITE; c <= BLACK; c++)
    if (pos->board[king_square(pos, c)] != make_piece(c, KING))
      return "king slot";
  if (st->ep_square)
    key ^= zob.enpassant[st->ep_square & 7];
  if (pos->side_to_move == BLACK)
    key ^= zob.side;
  key ^= zob.castling[st->castling_rights];
  if (key != st->key)
    return "key";
  if (pawn_key != st->pawn_key)
    return "pawn_key";
  if (material != st->material_key)
    return "material_key";
  if (psq != st->psq)
    return "psq";
  if (non_pawn != st->non_pawn)
    return "non_pawn";
  Color us = Color(pos->side_to_move);
  Bitboard chk = attackers_to(pos, king_square(pos, us)) & pieces_c(pos, us ^ 1);
  if (chk != st->checkers)
    return "checkers";
  Stack fresh = *st;
  Pos *p = const_cast<Pos *>(pos);
  Stack *saved = p->st;
  p->st = &fresh;
  pos_set_check_info(p);
  p->st = saved;
  if (std::memcmp(fresh.blockers_for_king, st->blockers_for_king, sizeof(st->blockers_for_king)) ||
      std::memcmp(fresh.pinners_for_king, st->pinners_for_king, sizeof(st->pinners_for_king)) ||
      std::memcmp(&fresh.check_squares[PAWN], &st->check_squares[PAWN], 6 * sizeof(Bitboard)) ||
      fresh.enemy_king_square != st->enemy_king_square)
    return "check info";
  return "";
}
