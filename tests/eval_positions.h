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
#include "test_files.h"
#include "test_pos.h"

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

// Positions around each perft position (see positions_around).
inline std::vector<std::string> eval_test_positions(int plies, int games, int length) {
  return positions_around(perft_fens(), plies, games, length);
}
