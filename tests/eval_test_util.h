// Fixtures shared by the evaluation tests: a position with its own records
// and eval tables, colour flipping of FEN texts, and position collections.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval/psqt.h"
#include "movegen/movegen.h"
#include "test_util.h"

inline void eval_tables_init() {
  static bool done = false;
  if (done)
    return;
  psqt_init();
  zob_init();
  bitboards_init();
  bitbases_init();
  pawn_init();
  endgames_init();
  done = true;
}

struct EvalPos {
  static constexpr int RECORDS = 600;
  Pos *pos;
  Stack *stack;

  EvalPos() {
    eval_tables_init();
    pos = static_cast<Pos *>(std::calloc(1, sizeof(Pos)));
    stack = static_cast<Stack *>(std::calloc(RECORDS, sizeof(Stack)));
    pos->st = stack;
    if (!eval_tables_alloc(pos))
      std::abort();
  }
  ~EvalPos() {
    eval_tables_free(pos);
    std::free(pos);
    std::free(stack);
  }
  EvalPos(const EvalPos &) = delete;
  EvalPos &operator=(const EvalPos &) = delete;

  bool set(const std::string &fen, int chess960 = 0) {
    pos->st = stack;
    return pos_set(pos, fen.c_str(), chess960);
  }
  std::string fen() const {
    char buf[128];
    pos_fen(pos, buf);
    return buf;
  }
  bool can_move() const { return pos->st < stack + RECORDS - 1; }
  void make(Move m) { do_move(pos, m, gives_check(pos, pos->st, m)); }
  Value eval() { return evaluate(pos); }
  MaterialEntry *material() { return material_probe(pos); }
  PawnEntry *pawns() { return pawn_probe(pos); }
};

inline std::vector<Move> legal_moves(const Pos *pos) {
  ScoredMove list[MAX_MOVES];
  ScoredMove *end = generate_legal(pos, list);
  std::vector<Move> moves;
  for (ScoredMove *p = list; p < end; p++)
    moves.push_back(p->move);
  return moves;
}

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

inline uint64_t test_rand(uint64_t *state) {
  *state ^= *state >> 12;
  *state ^= *state << 25;
  *state ^= *state >> 27;
  return *state * 0x2545F4914F6CDD1DULL;
}

// FEN texts of the positions in testdata/perft.epd; empty (and the test
// skipped) when the shared folder is missing.
inline std::vector<std::string> perft_fens() {
  std::vector<std::string> fens;
  std::string path = shared_path("testdata/perft.epd");
  if (path.empty())
    return fens;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::string fen = line.substr(0, line.find(';'));
    while (!fen.empty() && std::isspace(static_cast<unsigned char>(fen.back())))
      fen.pop_back();
    if (!fen.empty())
      fens.push_back(fen);
  }
  return fens;
}

inline void collect_tree(EvalPos &p, int depth, std::vector<std::string> *out) {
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
  EvalPos p;
  for (const std::string &fen : perft_fens()) {
    p.set(fen);
    collect_tree(p, plies, &out);
    for (int g = 0; g < games; g++) {
      p.set(fen);
      for (int ply = 0; ply < length && p.can_move(); ply++) {
        std::vector<Move> moves = legal_moves(p.pos);
        if (moves.empty())
          break;
        p.make(moves[test_rand(&seed) % moves.size()]);
        out.push_back(p.fen());
      }
    }
  }
  return out;
}
