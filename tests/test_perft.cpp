// Perft counts of the shared reference positions, and the per-move split
// that the "perft" command prints.
#include <gtest/gtest.h>

#include "movegen/perft.h"
#include "test_files.h"
#include "test_pos.h"

namespace {

TEST(Perft, ReferencePositionsAtEveryListedDepth) {
  std::string path = shared_path("testdata/perft.epd");
  if (path.empty())
    return;
  std::vector<EpdLine> lines = read_perft_epd(path);
  ASSERT_EQ(lines.size(), 28u);
  int chess960_lines = 0;
  auto b = std::make_unique<TestPos>();
  for (const EpdLine &line : lines) {
    SCOPED_TRACE(line.fen);
    ASSERT_FALSE(line.counts.empty());
    chess960_lines += line.chess960;
    ASSERT_TRUE(b->set(line.fen, line.chess960));
    Key key = b->pos->st->key;
    std::string fen = b->fen();
    for (auto [depth, expected] : line.counts) {
      SCOPED_TRACE("depth " + std::to_string(depth));
      EXPECT_EQ(perft(b->pos, depth), expected);
    }
    // Making and unmaking every path must leave the root as it was.
    EXPECT_EQ(b->pos->st, b->root());
    EXPECT_EQ(b->pos->st->key, key);
    EXPECT_EQ(b->fen(), fen);
  }
  EXPECT_EQ(chess960_lines, 3);
}

struct DivideOut {
  std::vector<std::pair<Move, uint64_t>> moves;
};

void collect(Move m, uint64_t n, void *ctx) {
  static_cast<DivideOut *>(ctx)->moves.push_back({m, n});
}

TEST(Perft, DivideSplitsTheCountByRootMoveInGenerationOrder) {
  const char *kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
  auto b = make_pos(kiwipete);
  std::vector<Move> legal = gen_moves(b->pos, generate_legal);
  ASSERT_EQ(legal.size(), 48u);

  for (int depth : {0, 1}) {
    DivideOut out;
    EXPECT_EQ(perft_divide(b->pos, depth, collect, &out), 48u);
    ASSERT_EQ(out.moves.size(), 48u);
    for (size_t i = 0; i < legal.size(); ++i) {
      EXPECT_EQ(out.moves[i].first, legal[i]);
      EXPECT_EQ(out.moves[i].second, 1u);
    }
  }

  // Each root move's count is the perft of the child one ply shorter.
  for (int depth : {2, 3}) {
    DivideOut out;
    uint64_t total = perft_divide(b->pos, depth, collect, &out);
    EXPECT_EQ(total, depth == 2 ? 2039u : 97862u);
    ASSERT_EQ(out.moves.size(), 48u);
    uint64_t sum = 0;
    for (size_t i = 0; i < legal.size(); ++i) {
      Move m = legal[i];
      ASSERT_EQ(out.moves[i].first, m);
      play(b->pos, m);
      EXPECT_EQ(out.moves[i].second, perft(b->pos, depth - 1)) << move_text(m);
      undo_move(b->pos, m);
      sum += out.moves[i].second;
    }
    EXPECT_EQ(sum, total);
  }
  EXPECT_EQ(b->fen(), kiwipete);
}

// Positions a FEN can set up that games never reach.
TEST(Perft, PositionsOnlyAFenCanSetUp) {
  struct Case {
    const char *fen;
    uint64_t counts[3];
  } cases[] = {
      // The en-passant capture blocks the queen's check on d3.
      {"8/8/8/1k6/3Pp3/8/8/4KQ2 b - d3 0 1", {6, 121, 711}},
  };
  for (const Case &c : cases) {
    auto b = make_pos(c.fen);
    ASSERT_TRUE(b) << c.fen;
    for (int d = 1; d <= 3; d++)
      EXPECT_EQ(perft(b->pos, d), c.counts[d - 1]) << c.fen << " depth " << d;
  }
}

TEST(Perft, HandlesPositionsWithoutMoves) {
  // Checkmate and stalemate: nothing below the root.
  for (const char *fen : {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "7k/8/6Q1/8/8/8/8/K7 b - - 0 1"}) {
    auto b = make_pos(fen);
    EXPECT_EQ(perft(b->pos, 1), 0u) << fen;
    EXPECT_EQ(perft(b->pos, 3), 0u) << fen;
    DivideOut out;
    EXPECT_EQ(perft_divide(b->pos, 2, collect, &out), 0u) << fen;
    EXPECT_TRUE(out.moves.empty()) << fen;
  }
}

}  // namespace
