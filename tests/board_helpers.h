// Position fixtures and an independent consistency check for board tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/psqt.h"
#include "movegen/movegen.h"

// The static flag makes repeated calls cheap, so each TestPos constructor can call this before a
// position is set up or hashed.
inline void board_tables_init() {
  static bool done = false;
  if (done)
    return;
  psqt_init();
  zob_init();
  bitboards_init();
  done = true;
}

// A position with its own record array; st starts well inside the array so
// that tests may look back several plies.
struct TestPos {
  static constexpr int RECORDS = 400;
  static constexpr int FIRST = 8;
  Pos *pos;
  Stack *stack;

  TestPos() {
    board_tables_init();
    // Zeroed memory stands in for constructors, so the records before FIRST read as all zero when
    // a test looks back from the root.
    pos = static_cast<Pos *>(std::calloc(1, sizeof(Pos)));
    stack = static_cast<Stack *>(std::calloc(RECORDS, sizeof(Stack)));
    pos->st = stack + FIRST;
  }
  ~TestPos() {
    std::free(pos);
    std::free(stack);
  }
  // The destructor frees both arrays, so a copy would free them a second time.
  TestPos(const TestPos &) = delete;
  TestPos &operator=(const TestPos &) = delete;

  bool set(const std::string &fen, int chess960 = 0) {
    // Rewinding to the root record lets one fixture be reused after moves were played; older
    // records keep their contents.
    pos->st = stack + FIRST;
    return pos_set(pos, fen.c_str(), chess960);
  }
  std::string fen() const {
    char buf[128];
    pos_fen(pos, buf);
    return buf;
  }
  Pos *operator->() const { return pos; }
};

inline std::vector<Move> legal_moves(const Pos *pos) {
  ScoredMove list[MAX_MOVES];
  ScoredMove *end = generate_legal(pos, list);
  std::vector<Move> moves;
  for (ScoredMove *p = list; p < end; p++)
    moves.push_back(p->move);
  return moves;
}

// Returns the move only if the generator lists it with the same encoding, so type and promo must
// match too; promo is ignored for NORMAL.
inline Move find_move(const Pos *pos, Square from, Square to, int type = NORMAL,
                      PieceType promo = KNIGHT) {
  Move m = type == NORMAL ? make_move(from, to) : make_special(type, from, to, promo);
  for (Move l : legal_moves(pos))
    if (l == m)
      return m;
  return MOVE_NONE;
}

// gives_check needs the position before the move, and is evaluated before do_move changes it.
inline void make(TestPos &t, Move m) { do_move(t.pos, m, gives_check(t.pos, t->st, m)); }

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
    // Index 0 collects the pieces of all types.
    type_bb[0] |= 1ULL << s;
    type_bb[type_of(pc)] |= 1ULL << s;
    color_bb[color_of(pc)] |= 1ULL << s;
    key ^= zob.psq[pc][s];
    if (type_of(pc) == PAWN)
      pawn_key ^= zob.psq[pc][s];
    // Added rather than XORed, so two equal pieces do not cancel out.
    material += mat_key[pc];
    psq += psqt[pc][s];
    non_pawn += uint32_t(NonPawnPieceValue[pc]);
    count[pc]++;
    // Piece pc owns slots 16 * pc to 16 * pc + 15, and piece_count[pc] is compared as an end slot,
    // not a plain count. Two pieces with pc 3 sit in slots 48 and 49, with the end at 50.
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
    // Slots past the last piece must hold 64, one beyond the highest square; in the example above
    // these are 50 to 63.
    for (int i = count[pc]; i < 16; i++)
      if (pos->piece_list[16 * pc + i] != 64)
        return "empty piece slot not 64";
  }
  // Checked before the king square is used to recompute the checkers below.
  for (Color c = WHITE; c <= BLACK; c++)
    if (pos->board[king_square(pos, c)] != make_piece(c, KING))
      return "king slot";
  // Square 0 means no en-passant square; otherwise only the file is hashed, so e3, square 20,
  // gives 20 & 7 = 4.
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
  // pos_set_check_info writes through pos->st, so it is pointed at a copy for the call and then
  // restored. The stored record stays untouched for the comparison.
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

struct EpdLine {
  std::string fen;
  bool chess960;
  std::vector<uint64_t> counts;  // counts[d - 1] = perft(d)
};

// Reads lines such as "fen ;D1 20 ;D2 400", giving counts {20, 400}. The depth digit is not read,
// so the D fields must start at D1 and run without gaps. A file that cannot be opened gives an
// empty list.
inline std::vector<EpdLine> read_perft_epd(const std::string &path) {
  std::vector<EpdLine> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty())
      continue;
    EpdLine e{"", false, {}};
    std::stringstream ss(line);
    std::string field;
    std::getline(ss, e.fen, ';');
    while (!e.fen.empty() && e.fen.back() == ' ')
      e.fen.pop_back();
    while (std::getline(ss, field, ';')) {
      if (field.rfind("960", 0) == 0)
        e.chess960 = true;
      else if (field[0] == 'D')
        e.counts.push_back(std::strtoull(field.c_str() + field.find(' '), nullptr, 10));
    }
    lines.push_back(e);
  }
  return lines;
}
