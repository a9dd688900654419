// The engine's start-up tables and one position fixture for every test that
// sets up a board, with the small helpers those tests share. Free of the
// test framework, so that the benchmark programs use it too.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/psqt.h"
#include "movegen/movegen.h"
#include "uci/startup.h"
#include "uci/uci.h"

// The engine's start-up tables, filled once per process: never again while
// a test's search threads may be reading them.
inline void test_tables_init() {
  static const bool done = (engine_tables_init(), true);
  (void)done;
}

inline std::string fen_of(const Pos *pos) {
  char buf[128];
  pos_fen(pos, buf);
  return buf;
}

inline void play(Pos *pos, Move m) { do_move(pos, m, gives_check(pos, pos->st, m)); }

enum TestPosTables { BOARD_ONLY, WITH_EVAL_TABLES };

// A zeroed position with its own records and move buffer. The root is
// record ROOT: the search start-up reads five history records below it and
// board tests look back several plies; the record below the root marks
// where the move buffer starts, as the search and the probes expect.
struct TestPos {
  static constexpr int RECORDS = 600;
  static constexpr int ROOT = 10;
  static constexpr int MOVES = MAX_MOVES * 40;
  Pos *pos;
  Stack *stack;
  ScoredMove *moves;
  EvalCaches caches{};  // the tables with WITH_EVAL_TABLES; no network sums
  bool eval_tables = false;

  explicit TestPos(TestPosTables tables = BOARD_ONLY) {
    test_tables_init();
    pos = static_cast<Pos *>(std::calloc(1, sizeof(Pos)));
    stack = static_cast<Stack *>(std::calloc(RECORDS, sizeof(Stack)));
    moves = static_cast<ScoredMove *>(std::calloc(MOVES, sizeof(ScoredMove)));
    if (!pos || !stack || !moves)
      std::abort();
    pos->st = root();
    if (tables == WITH_EVAL_TABLES) {
      if (!eval_tables_alloc(&caches))
        std::abort();
      eval_tables = true;
    }
  }
  ~TestPos() {
    if (eval_tables)
      eval_tables_free(&caches);
    std::free(pos);
    std::free(stack);
    std::free(moves);
  }
  TestPos(const TestPos &) = delete;
  TestPos &operator=(const TestPos &) = delete;

  bool set(const std::string &fen, int chess960 = 0) {
    pos->st = root();
    stack[ROOT - 1].end_moves = moves;
    return pos_set(pos, fen.c_str(), chess960);
  }
  std::string fen() const { return fen_of(pos); }
  Stack *root() const { return stack + ROOT; }
  bool can_move() const { return pos->st < stack + RECORDS - 1; }
  void make(Move m) { play(pos, m); }
  Pos *operator->() const { return pos; }
};

// A fixture set to fen, or null when the text is no valid position.
inline std::unique_ptr<TestPos> make_pos(const std::string &fen, int chess960 = 0) {
  auto t = std::make_unique<TestPos>();
  if (!t->set(fen, chess960))
    return nullptr;
  return t;
}

// "e2" and "e2e4" texts to a square and to a move of the given type.
inline Square sq(const char *name) { return make_square(name[0] - 'a', name[1] - '1'); }
inline Move mv(const char *text, int type = NORMAL, PieceType promo = KNIGHT) {
  return type == NORMAL ? make_move(sq(text), sq(text + 2))
                        : make_special(type, sq(text), sq(text + 2), promo);
}

typedef ScoredMove *(*Generator)(const Pos *, ScoredMove *);

inline std::vector<Move> gen_moves(const Pos *pos, Generator gen) {
  ScoredMove buf[MAX_MOVES];
  ScoredMove *end = gen(pos, buf);
  std::vector<Move> out;
  for (ScoredMove *m = buf; m != end; ++m)
    out.push_back(m->move);
  return out;
}

inline std::vector<Move> legal_moves(const Pos *pos) { return gen_moves(pos, generate_legal); }

// The legal move of that shape, or MOVE_NONE.
inline Move find_move(const Pos *pos, Square from, Square to, int type = NORMAL,
                      PieceType promo = KNIGHT) {
  Move m = type == NORMAL ? make_move(from, to) : make_special(type, from, to, promo);
  for (Move l : legal_moves(pos))
    if (l == m)
      return m;
  return MOVE_NONE;
}

// Coordinates plus promotion letter; castling as stored (king takes rook)
// with "(c)", en passant with "(ep)".
inline std::string move_text(Move m) {
  std::string s;
  s += char('a' + file_of(from_sq(m)));
  s += char('1' + rank_of(from_sq(m)));
  s += char('a' + file_of(to_sq(m)));
  s += char('1' + rank_of(to_sq(m)));
  if (move_type(m) == PROMOTION)
    s += " pnbrqk"[promotion_type(m)];
  if (move_type(m) == CASTLING)
    s += "(c)";
  if (move_type(m) == ENPASSANT)
    s += "(ep)";
  return s;
}

inline std::vector<std::string> gen_texts(const Pos *pos, Generator gen) {
  std::vector<std::string> out;
  for (Move m : gen_moves(pos, gen))
    out.push_back(move_text(m));
  return out;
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

// Every position up to `plies` plies from each of fens, plus the positions
// of `games` random playouts of up to `length` plies from each (a fixed
// seed: always the same positions).
inline std::vector<std::string> positions_around(const std::vector<std::string> &fens, int plies,
                                                 int games, int length) {
  std::vector<std::string> out;
  uint64_t seed = 0x9E3779B97F4A7C15ULL;
  TestPos p;
  for (const std::string &fen : fens) {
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

// One line of testdata/perft.epd: "<fen> ;D1 n ;D2 n ... [;960]".
struct EpdLine {
  std::string fen;
  bool chess960 = false;
  std::vector<std::pair<int, uint64_t>> counts;  // (depth, leaves)
};

inline std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

inline std::vector<EpdLine> read_perft_epd(const std::string &path) {
  std::vector<EpdLine> lines;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    if (trim(text).empty())
      continue;
    std::stringstream fields(text);
    std::string field;
    EpdLine line;
    std::getline(fields, field, ';');
    line.fen = trim(field);
    while (std::getline(fields, field, ';')) {
      field = trim(field);
      if (field == "960") {
        line.chess960 = true;
      } else if (field.size() > 1 && field[0] == 'D') {
        std::stringstream ds(field.substr(1));
        int depth;
        uint64_t n;
        if (ds >> depth >> n)
          line.counts.push_back({depth, n});
      }
    }
    lines.push_back(line);
  }
  return lines;
}
