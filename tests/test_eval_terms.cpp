// Piece, king, threat, passed-pawn and space terms: worked examples. The
// colour-symmetry test cannot see a constant or sign that is wrong for both
// colours alike; these positions pin the values themselves.
#include "eval_positions.h"

namespace {

// The trace of a position that reaches the full evaluation.
EvalTrace full_trace(TestPos &p, const char *fen) {
  EvalTrace t{};
  EXPECT_TRUE(p.set(fen)) << fen;
  evaluate_trace(p.pos, &p.caches, &t);
  EXPECT_FALSE(t.lazy || t.endgame_fn) << fen;
  return t;
}

TEST(EvalTerms, PinnedKnightAttacksNothing) {
  TestPos p(WITH_EVAL_TABLES);
  // The e2 knight is pinned by the e8 rook: mobility (-75, -76) for no
  // square, and only its protector bonus at distance 1 (7, 9).
  EvalTrace t = full_trace(p, "k3r3/7p/8/8/8/8/P3N3/4K3 w - - 0 1");
  EXPECT_EQ(t.mobility[WHITE], make_score(-75, -76));
  EXPECT_EQ(t.pieces[WHITE], make_score(7, 9));
}

TEST(EvalTerms, RookShutInByItsKing) {
  // White rook h1 next to the king on e1, f-, g- and h-files closed:
  // protector at distance 3 (-5, 4) minus (92 - 22 * mobility, 0), doubled
  // once the castling rights are gone. On an open file the rook instead
  // earns (45, 20) even with mobility 3 (f1, g1 and the h2 knight), and the
  // knight adds protector (1, 5) and a reachable outpost on g4 (22, 6).
  struct {
    const char *fen;
    Score pieces;
  } cases[] = {
      {"k2r4/pp6/8/8/8/8/5PPP/4K2R w K - 0 1", make_score(-5 - 48, 4)},
      {"k2r4/pp6/8/8/8/8/5PPP/4K2R w - - 0 1", make_score(-5 - 96, 4)},
      {"k2r4/pp6/8/8/8/8/5PPN/4K2R w K - 0 1", make_score(-5 + 45 + 1 + 22, 4 + 20 + 5 + 6)},
  };
  TestPos p(WITH_EVAL_TABLES);
  for (auto &c : cases) {
    EvalTrace t = full_trace(p, c.fen);
    EXPECT_EQ(t.pieces[WHITE], c.pieces) << c.fen;
  }
}

TEST(EvalTerms, RookThreatOnAStronglyDefendedQueen) {
  // The d4 queen is protected by the e5 pawn, yet the a4 rook scores
  // ThreatByRook[queen] (35, 48) plus the rank bonus (16, 3) * 4.
  TestPos p(WITH_EVAL_TABLES);
  EvalTrace t = full_trace(p, "7k/8/8/4p3/R2q4/8/8/N6K w - - 0 1");
  EXPECT_EQ(t.threats[WHITE], make_score(35 + 64, 48 + 12));
}

TEST(EvalTerms, PassedPawns) {
  struct {
    const char *fen;
    Score passed;
  } cases[] = {
      // a3 (rr 0): Passed (5, 14), file a (9, 10), a7 hindered by the knight.
      {"7k/8/8/1n6/8/P7/8/K6N w - - 0 1", make_score(5 + 9 - 7, 14 + 10)},
      // e7 (rr 20): (252, 252), kings (5 * 3 - 2 * 5) * 20 on the endgame half,
      // free path k = 18, file e (-20, -12).
      {"1n6/4P3/8/7k/8/1K6/8/1N6 w - - 0 1", make_score(252 + 360 - 20, 252 + 100 + 360 - 12)},
      // d5 candidate with a push-lever on e7 (rr 6): (73, 73), endgame
      // (5 * 4 - 2 * 5 - 6) * 6 = 24, block square defended but unsafe k = 4,
      // halved to (48, 60) before the two hindered squares (d6, d7) cost 7 each.
      {"1n5k/4p3/8/3PP3/8/8/8/1K5N w - - 0 1", make_score(48 - 14 - 20, 60 - 12)},
  };
  TestPos p(WITH_EVAL_TABLES);
  for (auto &c : cases) {
    EvalTrace t = full_trace(p, c.fen);
    EXPECT_EQ(t.passed[WHITE], c.passed) << c.fen;
    EXPECT_EQ(t.passed[BLACK], 0) << c.fen;
  }
}

TEST(EvalTerms, SpaceOnlyAboveTheMaterialLimit) {
  TestPos p(WITH_EVAL_TABLES);
  // Start position: 8 safe squares on c3-f4, weight 16: 8 * 16 * 16 / 18.
  EvalTrace t = full_trace(p, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(t.space[WHITE], make_score(113, 0));
  EXPECT_EQ(t.space[BLACK], make_score(113, 0));
  // Without the b-knights (14928 in all) space still counts, weight 15;
  // without the queens (11408) it does not.
  t = full_trace(p, "r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/R1BQKBNR w KQkq - 0 1");
  EXPECT_EQ(t.space[WHITE], make_score(8 * 15 * 15 / 18, 0));
  t = full_trace(p, "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq - 0 1");
  EXPECT_EQ(t.space[WHITE], 0);
  EXPECT_EQ(t.space[BLACK], 0);
}

TEST(EvalTerms, KingShelterAndFlankWithoutAKingZone) {
  // Black's rook alone is below a queen's material, so no king zone and no
  // king danger: the white king keeps its shelter, 258 - (1 + 4 + 20) with
  // pawn distance 1, less the four attacked flank squares e3-h3 (7, 0) each.
  TestPos p(WITH_EVAL_TABLES);
  EvalTrace t = full_trace(p, "6k1/5ppp/8/8/8/3r4/5PPP/3N2K1 w - - 0 1");
  EXPECT_EQ(t.king[WHITE], make_score(233 - 28, -16));
}

}  // namespace
