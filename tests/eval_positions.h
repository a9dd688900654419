// Helpers shared by the evaluation tests: colour flipping of FEN texts and
// position collections.
#pragma once

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "eval/endgame.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "test_pos.h"
#include "test_files.h"

// The same position with the board mirrored vertically, colours and side
// to move swapped, castling rights and en-passant square mirrored.
inline std::string flip_fen(const std::string &fen) {
  std::istringstream in(fen);
  std::string board, side, castling, ep, rest;
  in >> board >> side >> castling >> ep;
  std::getline(in, rest);
  std::vector<std::string> ranks;
  std::stringstream bs(board);
  for (std::string r; std::getline(bs, r, '/');)
    ranks.push_back(r);
  std::string out;
  for (size_t i = ranks.size(); i-- > 0;) {
    for (char c : ranks[i])
      out += std::isupper(c) ? char(std::tolower(c)) : char(std::toupper(c));
    if (i)
      out += '/';
  }
  std::string cr;
  for (char c : castling)
    cr += c == '-' ? c : std::isupper(c) ? char(std::tolower(c)) : char(std::toupper(c));
  if (ep != "-")
    ep[1] = ep[1] == '3' ? '6' : '3';
  return out + " " + (side == "w" ? "b" : "w") + " " + cr + " " + ep + rest;
}

inline Bitboard flip_bb(Bitboard b) { return __builtin_bswap64(b); }

// FEN texts of the positions in testdata/perft.epd; empty (and the test
// skipped) when the shared folder is missing.
inline std::vector<std::string> perft_fens() {
  std::vector<std::string> fens;
  std::string path = shared_path("testdata/perft.epd");
  if (path.empty())
    return fens;
  for (const EpdLine &e : read_perft_epd(path))
    if (!e.fen.empty())
      fens.push_back(e.fen);
  return fens;
}

inline void collect_tree(TestPos &p, int depth, std::vector<std::string> *out) {
  out->push_back(p.fen());
  if (depth == 0)
    return;
  for (Move m : legal_moves(p.pos)) {
    p.make(m);
    collect_tree(p, depth - 1, out);
    undo_move(p.pos, m);
  }
}

// Every position up to `plies` plies from each perft position, plus the
// positions of `games` random playouts of up to `length` plies from each.
inline std::vector<std::string> eval_test_positions(int plies, int games, int length) {
  std::vector<std::string> out;
  uint64_t seed = 0x9E3779B97F4A7C15ULL;
  TestPos p;
  for (const std::string &fen : perft_fens()) {
    p.set(fen);
    collect_tree(p, plies, &out);
    for (int g = 0; g < games; g++) {
      p.set(fen);
      for (int ply = 0; ply < length && p.can_move(); ply++) {
        std::vector<Move> moves = legal_moves(p.pos);
        if (moves.empty())
          break;
        p.make(moves[prng_rand(&seed) % moves.size()]);
        out.push_back(p.fen());
      }
    }
  }
  return out;
}
