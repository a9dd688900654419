// Helpers for the search tests: replaying move texts on a board to check
// that lines are legal.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "test_pos.h"
#include "uci/notation.h"

// Plays the move texts from fen; returns "" when every one was legal,
// else a description of the first illegal one.
inline std::string check_line(const std::string &fen, const std::vector<std::string> &moves) {
  auto b = make_pos(fen);
  if (!b)
    return "bad fen " + fen;
  for (size_t i = 0; i < moves.size(); i++) {
    Move m = uci_to_move(b->pos, moves[i].c_str());
    if (m == MOVE_NONE)
      return "illegal move " + moves[i] + " (ply " + std::to_string(i + 1) + ") in " + b->fen();
    b->make(m);
  }
  return "";
}

inline std::vector<std::string> split_words(const std::string &s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  std::string t;
  while (in >> t)
    w.push_back(t);
  return w;
}
