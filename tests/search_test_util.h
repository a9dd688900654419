// Board helpers for the search tests: a position with room for a game
// history, and replaying move texts on it to check that lines are legal.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "movegen/movegen.h"
#include "uci/notation.h"

inline void board_tables_init() {
  static bool done = false;
  if (done) return;
  done = true;
  psqt_init();
  zob_init();
  bitboards_init();
}

struct TestBoard {
  Pos pos;
  Stack st[400];
  ScoredMove moves[1000];
};

// The root sits at record 10 so that start_thinking finds its five
// history records below it.
inline std::unique_ptr<TestBoard> make_board(const std::string &fen) {
  board_tables_init();
  auto b = std::make_unique<TestBoard>();
  b->pos.st = b->st + 10;
  b->st[9].end_moves = b->moves;
  if (!pos_set(&b->pos, fen.c_str(), 0)) return nullptr;
  return b;
}

inline int legal_move_count(Pos *pos) {
  ScoredMove list[MAX_MOVES];
  return int(generate_legal(pos, list) - list);
}

inline void play(Pos *pos, Move m) { do_move(pos, m, gives_check(pos, pos->st, m)); }

// Plays the move texts from fen; returns "" when every one was legal,
// else a description of the first illegal one.
inline std::string check_line(const std::string &fen, const std::vector<std::string> &moves) {
  auto b = make_board(fen);
  if (!b) return "bad fen " + fen;
  for (size_t i = 0; i < moves.size(); i++) {
    Move m = uci_to_move(&b->pos, moves[i].c_str());
    if (m == MOVE_NONE) {
      char buf[128];
      pos_fen(&b->pos, buf);
      return "illegal move " + moves[i] + " (ply " + std::to_string(i + 1) + ") in " + buf;
    }
    play(&b->pos, m);
  }
  return "";
}

inline std::vector<std::string> split_words(const std::string &s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  std::string t;
  while (in >> t) w.push_back(t);
  return w;
}
