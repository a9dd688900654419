// Faults found by the fuzz targets under fuzz/, kept as regression tests.
#include <gtest/gtest.h>

#include "board_consistency.h"

// A placement with more pieces than promotions can give is no position; the
// fuzzer's fifteen queens overflowed the packed piece-square sum. The most
// material a game can reach still sums exactly.
TEST(FuzzRegressions, MaterialBeyondPromotionsIsRefused) {
  struct Case {
    const char *fen;
    bool accepted;
  };
  const Case cases[] = {
      {"QQQQQQQk/QQQQQQQQ/8/8/8/8/8/K7 u - - 0 1", false},  // the input found
      {"QQQQQQQQ/QQ5K/8/8/8/8/8/7k b - - 0 1", false},      // ten queens
      {"QQ5K/8/8/8/8/8/PPPPPPPP/7k b - - 0 1", false},      // a promotion without a lost pawn
      {"7K/8/8/8/8/pppppppp/8/rrrk4 w - - 0 1", false},     // three rooks, eight pawns
      {"QQ5K/8/8/8/8/8/PPPPPPP1/7k b - - 0 1", true},
      {"7K/8/8/8/8/ppppppp1/8/nnnk4 w - - 0 1", true},
      {"QQQQQQQQ/QRRBBNNK/8/8/8/8/8/7k b - - 0 1", true},  // nine queens and the rest
  };
  for (const Case &c : cases) {
    TestPos p;
    EXPECT_EQ(p.set(c.fen), c.accepted) << c.fen;
    if (!c.accepted)
      continue;
    int mg = 0, eg = 0;
    for (Square s = 0; s < 64; s++) {
      mg += mg_value(psqt[piece_on(p.pos, s)][s]);
      eg += eg_value(psqt[piece_on(p.pos, s)][s]);
    }
    EXPECT_EQ(mg_value(p->st->psq), mg) << c.fen;
    EXPECT_EQ(eg_value(p->st->psq), eg) << c.fen;
  }
}
