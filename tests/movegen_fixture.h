// A position with its own Stack array and move buffer, for generator and
// perft tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "movegen/movegen.h"

inline void movegen_tables_init() {
  static bool done = false;
  if (done) return;
  bitboards_init();
  zob_init();
  psqt_init();
  done = true;
}

struct TestBoard {
  Pos pos;
  Stack stack[128];
  ScoredMove moves[MAX_MOVES * 40];

  // The root is record 1 so that record 0 can mark where its list starts.
  bool set(const std::string &fen, bool chess960 = false) {
    movegen_tables_init();
    pos.st = &stack[1];
    stack[0].end_moves = moves;
    return pos_set(&pos, fen.c_str(), chess960);
  }
  std::string fen() const {
    char buf[128];
    pos_fen(&pos, buf);
    return buf;
  }
};

inline std::unique_ptr<TestBoard> make_board(const std::string &fen, bool chess960 = false) {
  auto b = std::make_unique<TestBoard>();
  b->set(fen, chess960);
  return b;
}

// Coordinates plus promotion letter; castling as stored (king takes rook)
// with "(c)", en passant with "(ep)".
inline std::string move_text(Move m) {
  std::string s;
  s += char('a' + file_of(from_sq(m)));
  s += char('1' + rank_of(from_sq(m)));
  s += char('a' + file_of(to_sq(m)));
  s += char('1' + rank_of(to_sq(m)));
  if (move_type(m) == PROMOTION) s += " pnbrqk"[promotion_type(m)];
  if (move_type(m) == CASTLING) s += "(c)";
  if (move_type(m) == ENPASSANT) s += "(ep)";
  return s;
}

typedef ScoredMove *(*Generator)(const Pos *, ScoredMove *);

inline std::vector<std::string> gen_texts(const Pos *pos, Generator gen) {
  ScoredMove buf[MAX_MOVES];
  ScoredMove *end = gen(pos, buf);
  std::vector<std::string> out;
  for (ScoredMove *m = buf; m != end; ++m) out.push_back(move_text(m->move));
  return out;
}

inline std::vector<Move> gen_moves(const Pos *pos, Generator gen) {
  ScoredMove buf[MAX_MOVES];
  ScoredMove *end = gen(pos, buf);
  std::vector<Move> out;
  for (ScoredMove *m = buf; m != end; ++m) out.push_back(m->move);
  return out;
}
