// Perft counts of the shared reference positions, and the per-move split
// that the "perft" command prints.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "movegen/perft.h"
#include "movegen_fixture.h"
#include "test_util.h"

namespace {

struct EpdLine {
  std::string fen;
  bool chess960 = false;
  std::vector<std::pair<int, uint64_t>> counts;  // (depth, leaves)
};

std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// "<fen> ;D1 n ;D2 n ... [;960]"
std::vector<EpdLine> read_epd(const std::string &path) {
  std::vector<EpdLine> lines;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    if (trim(text).empty()) continue;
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
        if (ds >> depth >> n) line.counts.push_back({depth, n});
      }
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(Perft, ReferencePositionsAtEveryListedDepth) {
  std::string path = shared_path("testdata/perft.epd");
  if (path.empty()) return;
  std::vector<EpdLine> lines = read_epd(path);
  ASSERT_EQ(lines.size(), 28u);
  int chess960_lines = 0;
  auto b = std::make_unique<TestBoard>();
  for (const EpdLine &line : lines) {
    SCOPED_TRACE(line.fen);
    ASSERT_FALSE(line.counts.empty());
    chess960_lines += line.chess960;
    ASSERT_TRUE(b->set(line.fen, line.chess960));
    Key key = b->pos.st->key;
    std::string fen = b->fen();
    for (auto [depth, expected] : line.counts) {
      SCOPED_TRACE("depth " + std::to_string(depth));
      EXPECT_EQ(perft(&b->pos, depth), expected);
    }
    // Making and unmaking every path must leave the root as it was.
    EXPECT_EQ(b->pos.st, &b->stack[1]);
    EXPECT_EQ(b->pos.st->key, key);
    EXPECT_EQ(b->fen(), fen);
  }
  EXPECT_EQ(chess960_lines, 3);
}

struct DivideOut {
  std::vector<std::pair<Move, uint64_t>> moves;
};

void collect(Move m, uint64_t n, void *ctx) { static_cast<DivideOut *>(ctx)->moves.push_back({m, n}); }

TEST(Perft, DivideSplitsTheCountByRootMoveInGenerationOrder) {
  const char *kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
  auto b = make_board(kiwipete);
  std::vector<Move> legal = gen_moves(&b->pos, generate_legal);
  ASSERT_EQ(legal.size(), 48u);

  for (int depth : {0, 1}) {
    DivideOut out;
    EXPECT_EQ(perft_divide(&b->pos, depth, collect, &out), 48u);
    ASSERT_EQ(out.moves.size(), 48u);
    for (size_t i = 0; i < legal.size(); ++i) {
      EXPECT_EQ(out.moves[i].first, legal[i]);
      EXPECT_EQ(out.moves[i].second, 1u);
    }
  }

  // Each root move's count is the perft of the child one ply shorter.
  for (int depth : {2, 3}) {
    DivideOut out;
    uint64_t total = perft_divide(&b->pos, depth, collect, &out);
    EXPECT_EQ(total, depth == 2 ? 2039u : 97862u);
    ASSERT_EQ(out.moves.size(), 48u);
    uint64_t sum = 0;
    for (size_t i = 0; i < legal.size(); ++i) {
      Move m = legal[i];
      ASSERT_EQ(out.moves[i].first, m);
      do_move(&b->pos, m, gives_check(&b->pos, b->pos.st, m));
      EXPECT_EQ(out.moves[i].second, perft(&b->pos, depth - 1)) << move_text(m);
      undo_move(&b->pos, m);
      sum += out.moves[i].second;
    }
    EXPECT_EQ(sum, total);
  }
  EXPECT_EQ(b->fen(), kiwipete);
}

TEST(Perft, HandlesPositionsWithoutMoves) {
  // Checkmate and stalemate: nothing below the root.
  for (const char *fen : {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "7k/8/6Q1/8/8/8/8/K7 b - - 0 1"}) {
    auto b = make_board(fen);
    EXPECT_EQ(perft(&b->pos, 1), 0u) << fen;
    EXPECT_EQ(perft(&b->pos, 3), 0u) << fen;
    DivideOut out;
    EXPECT_EQ(perft_divide(&b->pos, 2, collect, &out), 0u) << fen;
    EXPECT_TRUE(out.moves.empty()) << fen;
  }
}

}  // namespace
