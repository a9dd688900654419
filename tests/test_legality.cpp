/*
 * Checks the rules for accepting a move, for spotting checks and draws, and for judging exchanges.
 * Each test loads a FEN into a TestPos and compares the answer of the board code with a table, or
 * with the move generator. The order of the predicates matters: is_pseudo_legal comes first,
 * is_legal is asked about moves that passed it, and gives_check about moves that passed both.
 * Random walks from the shared perft positions widen the coverage, while the fixed tables pin the
 * rare cases and need no shared data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board_consistency.h"
#include "test_files.h"

namespace {

// Every 16-bit move except castling, filtered by the two tests, must give
// exactly the generator's legal moves; castling moves of the generator
// must pass the pseudo-legality test too.
void expect_filter_matches_generator(const Pos *pos, const std::string &where) {
  std::vector<Move> filtered, generated;
  // The scan covers every possible encoding, so malformed moves with stray bits, and the none and
  // null moves, must be turned away as well.
  for (uint32_t m = 0; m < 65536; m++)
    if (move_type(m) != CASTLING && is_pseudo_legal(pos, m) && is_legal(pos, m))
      filtered.push_back(m);
  for (Move m : legal_moves(pos)) {
    if (move_type(m) == CASTLING)
      EXPECT_TRUE(is_pseudo_legal(pos, m)) << where << " castling " << m;
    else
      generated.push_back(m);
  }
  // The generator has its own order, so both lists are sorted before comparing. Duplicates are
  // kept, which makes a move generated twice a failure.
  std::sort(filtered.begin(), filtered.end());
  std::sort(generated.begin(), generated.end());
  EXPECT_EQ(filtered, generated) << where;
}

TEST(Legality, PseudoLegalFilterMatchesGenerator) {
  std::string path = shared_path("testdata/perft.epd");
  if (path.empty())
    return;
  // The fixed seed makes the walks repeat from run to run, and as the state carries on from line
  // to line, each position gets its own stretch of random numbers.
  uint64_t rng = 99;
  for (const EpdLine &e : read_perft_epd(path)) {
    TestPos t;
    ASSERT_TRUE(t.set(e.fen, e.chess960)) << e.fen;
    for (int ply = 0; ply < 24; ply++) {
      expect_filter_matches_generator(t.pos, t.fen());
      // An empty list means mate or stalemate. It is compared like any other position first, and
      // must then end the walk, since the modulo below would divide by zero.
      std::vector<Move> moves = legal_moves(t.pos);
      if (moves.empty())
        break;
      t.make(moves[prng_rand(&rng) % moves.size()]);
    }
  }
}

// The random walks may miss these positions, and this test still runs when the shared data folder
// is absent.
TEST(Legality, FilterMatchesGeneratorInTrickyPositions) {
  const char *fens[] = {
      "4k3/8/8/3pP3/8/5n2/8/4K3 w - d6 0 1",  // en passant while a knight checks
      "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1",    // en passant takes the checking pawn
      "8/8/8/K2pP2r/8/8/8/7k w - d6 0 1",     // en passant would expose the king
      "4k3/8/8/8/1b6/8/8/r3K2R w K - 0 1",    // double check
      "4k3/4r2R/8/8/8/2N5/8/4K3 w - - 0 1",   // single check: block or capture
      "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
  };
  for (const char *fen : fens) {
    TestPos t;
    ASSERT_TRUE(t.set(fen)) << fen;
    expect_filter_matches_generator(t.pos, fen);
  }
}

// is_legal settles what pseudo-legality leaves open: pins, king steps onto attacked squares and en
// passant. With the king on a5 and a rook on h5, e5xd6 takes both pawns off the fifth rank at once
// and opens the line, although neither pawn is pinned by itself.
TEST(Legality, IsLegal) {
  struct Case {
    const char *fen;
    Move m;
    bool legal;
  } cases[] = {
      {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", mv("e2c3"), false},  // pinned knight
      {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", mv("e2g1"), false},
      {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", mv("e2e5"), true},  // along the pin
      {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", mv("e2e7"), true},  // takes the pinner
      {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", mv("e2d2"), false},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", mv("e5d6", ENPASSANT), true},
      {"8/8/8/K2pP2r/8/8/8/7k w - d6 0 1", mv("e5d6", ENPASSANT), false},   // rank exposed
      {"7K/8/8/3pP3/3b4/8/8/k7 w - d6 0 1", mv("e5d6", ENPASSANT), false},  // diagonal
      {"4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", mv("e1d1"), false},
      {"4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", mv("e1d2"), true},
      {"4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", mv("e1f1"), true},
      {"4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", mv("e1e2"), false},
      {"4k3/8/8/8/8/2b5/3n4/4K3 w - - 0 1", mv("e1d2"), false},  // defended capture
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", mv("e1h1", CASTLING), true},
  };
  for (const Case &c : cases) {
    TestPos t;
    ASSERT_TRUE(t.set(c.fen)) << c.fen;
    // is_legal may assume a pseudo-legal move, so a table row that breaks this precondition stops
    // the test instead of giving a meaningless answer.
    ASSERT_TRUE(is_pseudo_legal(t.pos, c.m)) << c.fen << " " << c.m;
    EXPECT_EQ(is_legal(t.pos, c.m), c.legal) << c.fen << " " << c.m;
  }
}

// A move must carry exactly the encoding the generator would give it. Castling is written as the
// king moving to its rook's square, so e1h1 passes and e1g1 does not. In check the test also
// demands an answer to the check: with a rook on e7 attacking e1, c3e4 blocks and passes, while
// c3d5 ignores it and fails. A king stepping back along the checker's line, such as e1f1 away from
// a rook on a1, is refused too, so its old square must not count as a shield.
TEST(Legality, IsPseudoLegal) {
  const char *start = StartFEN;
  struct Case {
    const char *fen;
    Move m;
    bool ok;
  } cases[] = {
      {start, mv("e2e4"), true},
      {start, mv("e2e3"), true},
      {start, mv("g1f3"), true},
      {start, mv("e2e5"), false},
      {start, mv("e3e4"), false},  // empty origin
      {start, mv("e7e5"), false},  // enemy piece
      {start, mv("g1e2"), false},  // own piece on the target
      {start, mv("f1c4"), false},  // slider blocked
      {start, mv("g1g3"), false},  // not a knight step
      {start, mv("e1e2"), false},
      {start, MOVE_NONE, false},
      {start, MOVE_NULL, false},
      {start, mv("e2e4", PROMOTION, QUEEN), false},
      {start, mv("g1f3") | (2 << 12), false},  // stray promotion bits
      {start, mv("g1f3", ENPASSANT), false},
      {start, mv("e1h1", CASTLING), false},
      {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", mv("e2e4"), false},  // passing square taken
      {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", mv("e2e3"), false},
      {"4k3/8/8/8/4n3/8/4P3/4K3 w - - 0 1", mv("e2e4"), false},
      {"4k3/8/8/8/8/3n4/4P3/4K3 w - - 0 1", mv("e2d3"), true},
      {"4k3/8/8/8/8/3N4/4P3/4K3 w - - 0 1", mv("e2d3"), false},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", mv("e2d3"), false},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", mv("a7a8"), false},  // last rank needs a promotion
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", mv("a7a8", PROMOTION, QUEEN), true},
      {"4k3/8/8/8/8/8/P7/4K3 w - - 0 1", mv("a2a3", PROMOTION, QUEEN), false},
      {"1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", mv("a7b8", PROMOTION, ROOK), true},
      {"1N2k3/P7/8/8/8/8/8/4K3 w - - 0 1", mv("a7b8", PROMOTION, ROOK), false},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", mv("e5d6", ENPASSANT), true},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", mv("e5d6", ENPASSANT), false},
      {"4k3/8/8/8/8/8/1p6/4K3 b - - 0 1", mv("b2a1", ENPASSANT), false},      // a1 means none
      {"4k3/8/8/3pP3/8/5n2/8/4K3 w - d6 0 1", mv("e5d6", ENPASSANT), false},  // knight check
      {"8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", mv("e4d3", ENPASSANT), true},     // takes checker
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", mv("e1h1", CASTLING), true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", mv("e1g1", CASTLING), false},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", mv("e1g1"), false},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", mv("e1h1", CASTLING), false},
      {"r3k2r/8/8/8/8/8/8/R3K1NR w KQkq - 0 1", mv("e1h1", CASTLING), false},
      {"r3k2r/8/8/8/8/8/4q3/R3K2R w KQkq - 0 1", mv("e1h1", CASTLING), false},  // in check
      // One checker: block or capture, or move the king off its lines.
      {"4k3/4r2R/8/8/8/2N5/8/4K3 w - - 0 1", mv("c3e4"), true},
      {"4k3/4r2R/8/8/8/2N5/8/4K3 w - - 0 1", mv("c3e2"), true},
      {"4k3/4r2R/8/8/8/2N5/8/4K3 w - - 0 1", mv("c3d5"), false},
      {"4k3/4r2R/8/8/8/2N5/8/4K3 w - - 0 1", mv("h7e7"), true},
      {"4k3/4r2R/8/8/8/2N5/8/4K3 w - - 0 1", mv("h7h6"), false},
      {"4k3/4r2R/8/8/8/2N5/8/4K3 w - - 0 1", mv("e1d1"), true},
      {"4k3/4r2R/8/8/8/2N5/8/4K3 w - - 0 1", mv("e1e2"), false},
      // Two checkers: only king moves.
      {"4k3/8/8/8/1b6/8/8/r3K2R w K - 0 1", mv("h1d1"), false},
      {"4k3/8/8/8/1b6/8/8/r3K2R w K - 0 1", mv("e1e2"), true},
      {"4k3/8/8/8/1b6/8/8/r3K2R w K - 0 1", mv("e1f1"), false},
      {"4k3/8/8/8/1b6/8/8/r3K2R w K - 0 1", mv("e1d2"), false},
  };
  for (const Case &c : cases) {
    TestPos t;
    ASSERT_TRUE(t.set(c.fen)) << c.fen;
    EXPECT_EQ(is_pseudo_legal(t.pos, c.m), c.ok) << c.fen << " " << c.m;
  }
}

// Covers direct and discovered checks and the moves that shift more than one piece. Castling e1a1
// against a king on h1 puts the rook on d1, and the vacated e1 opens the first rank. En passant
// d5xc6 empties both c5 and d5, so the a5 rook reaches h5.
TEST(Legality, GivesCheck) {
  struct Case {
    const char *fen;
    // Set for the rows whose castling rights name the rook's file, as in H or A. There the king
    // may already stand on its target: g1h1 leaves it on g1 and brings the rook to f1.
    int chess960;
    Move m;
    bool check;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 0, mv("a1a8"), true},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 0, mv("a1a7"), false},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 0, mv("a1d1"), false},
      {"4k3/8/8/8/3r4/4P3/8/4Q1K1 w - - 0 1", 0, mv("e3d4"), true},  // discovered
      {"4k3/8/8/8/8/4P3/8/4Q1K1 w - - 0 1", 0, mv("e3e4"), false},   // stays on the line
      {"4k3/8/8/8/4N3/8/8/4R1K1 w - - 0 1", 0, mv("e4c5"), true},
      {"4k3/8/8/8/4N3/8/8/4R1K1 w - - 0 1", 0, mv("e4f6"), true},  // double check
      {"4k3/8/8/8/8/8/5N2/4K3 w - - 0 1", 0, mv("f2d3"), false},
      {"8/4P3/3k4/8/8/8/8/4K3 w - - 0 1", 0, mv("e7e8", PROMOTION, KNIGHT), true},
      {"8/4P3/3k4/8/8/8/8/4K3 w - - 0 1", 0, mv("e7e8", PROMOTION, QUEEN), false},
      {"8/P7/8/8/8/8/8/k3K3 w - - 0 1", 0, mv("a7a8", PROMOTION, QUEEN), true},  // via origin
      {"8/P7/8/8/8/8/8/k3K3 w - - 0 1", 0, mv("a7a8", PROMOTION, ROOK), true},
      {"8/P7/8/8/8/8/8/k3K3 w - - 0 1", 0, mv("a7a8", PROMOTION, BISHOP), false},
      {"8/P7/8/8/8/8/8/k3K3 w - - 0 1", 0, mv("a7a8", PROMOTION, KNIGHT), false},
      {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", 0, mv("e1h1", CASTLING), true},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", 0, mv("e1h1", CASTLING), false},
      {"8/8/8/8/8/8/8/R3K2k w Q - 0 1", 0, mv("e1a1", CASTLING), true},  // along the rank
      {"5k2/8/8/8/8/8/8/6KR w H - 0 1", 1, mv("g1h1", CASTLING), true},
      {"3k4/8/8/8/8/8/8/RK6 w A - 0 1", 1, mv("b1a1", CASTLING), true},
      {"2k5/8/8/8/8/8/8/RK6 w A - 0 1", 1, mv("b1a1", CASTLING), false},
      {"8/8/8/R1pP3k/8/8/8/4K3 w - c6 0 1", 0, mv("d5c6", ENPASSANT), true},  // rank opened
      {"8/1k6/8/2pP4/8/8/8/4K3 w - c6 0 1", 0, mv("d5c6", ENPASSANT), true},  // pawn checks
      {"8/8/8/2pP4/8/8/8/k3K3 w - c6 0 1", 0, mv("d5c6", ENPASSANT), false},
  };
  for (const Case &c : cases) {
    TestPos t;
    ASSERT_TRUE(t.set(c.fen, c.chess960)) << c.fen;
    ASSERT_TRUE(is_pseudo_legal(t.pos, c.m) && is_legal(t.pos, c.m)) << c.fen << " " << c.m;
    // The prediction has to be asked before the move is made, because it reads the position the
    // move starts from.
    EXPECT_EQ(gives_check(t.pos, t->st, c.m), c.check) << c.fen << " " << c.m;
    // The flag is 1 for quiet moves too, and checkers must still come out empty for them, so the
    // board after the move confirms the table independently of gives_check.
    do_move(t.pos, c.m, 1);
    EXPECT_EQ(t->st->checkers != 0, c.check) << c.fen << " " << c.m;
  }
}

// see_test tells whether the exchange on the target square yields at least threshold. Pairs of
// neighbouring thresholds pin the exact result: a pawn taking the defended knight gives 565, the
// knight less the pawn of 188, so 565 passes and 566 fails. The queen taking a defended pawn ends
// at -2325 in the same way. With a second rook behind the first, rook takes pawn, rook takes rook,
// rook takes rook nets the pawn; without it a rook is lost for a pawn.
TEST(Legality, StaticExchange) {
  struct Case {
    const char *fen;
    Move m;
    int threshold;
    bool ok;
  } cases[] = {
      {"4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", mv("e4d5"), 0, true},  // pawn takes defended knight
      {"4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", mv("e4d5"), 566, false},
      {"4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", mv("e4d5"), 565, true},
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", mv("d1d5"), 0, false},  // queen takes defended pawn
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", mv("d1d5"), -2324, false},
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", mv("d1d5"), -2325, true},
      {"4k3/8/8/3p4/8/8/8/3QK3 w - - 0 1", mv("d1d5"), 188, true},  // undefended
      {"4k3/8/8/3p4/8/8/8/3QK3 w - - 0 1", mv("d1d5"), 189, false},
      // The only defender is pinned while its pinner stands.
      {"4k3/4n3/8/3r4/8/8/B7/4RK2 w - - 0 1", mv("a2d5"), 1000, true},
      {"4k3/4n3/8/3r4/8/8/B7/5K2 w - - 0 1", mv("a2d5"), 1000, false},
      {"4k3/4n3/8/3r4/8/8/B7/5K2 w - - 0 1", mv("a2d5"), 471, true},
      // X-ray: the rook behind joins the exchange.
      {"4k3/3r4/8/3p4/8/8/3R4/3RK3 w - - 0 1", mv("d2d5"), 0, true},
      {"4k3/3r4/8/3p4/8/8/3R4/4K3 w - - 0 1", mv("d2d5"), 0, false},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", mv("e5d6", ENPASSANT), 188, true},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", mv("e5d6", ENPASSANT), 189, false},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", mv("e1h1", CASTLING), 0, true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", mv("e1h1", CASTLING), 1, false},
      {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", mv("e1d2"), 0, true},    // king takes
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", mv("a1a5"), 0, true},     // quiet and safe
      {"4k3/8/1p6/8/8/8/8/R3K3 w - - 0 1", mv("a1a5"), 0, false},  // quiet, hangs the rook
      // A king may only recapture when nothing defends.
      {"8/8/8/8/8/5k2/4p3/3QK3 w - - 0 1", mv("d1e2"), 0, true},
      {"8/8/8/8/8/5k2/4p3/3Q3K w - - 0 1", mv("d1e2"), 0, false},
  };
  for (const Case &c : cases) {
    TestPos t;
    ASSERT_TRUE(t.set(c.fen)) << c.fen;
    // En passant has to count the pawn beside the target, as d6 itself is empty, and castling
    // counts as exactly 0.
    EXPECT_EQ(see_test(t.pos, c.m, c.threshold), c.ok) << c.fen << " " << c.m << " " << c.threshold;
  }
}

// A single repetition is already a draw here, and so is a rule counter of 100 plies, unless the
// side to move is checkmated.
TEST(Legality, DrawDetection) {
  TestPos t;
  ASSERT_TRUE(t.set(StartFEN));
  // Both knights go out and back, so the fourth ply restores the placement, the side to move and
  // the castling rights of the start.
  const char *shuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  for (int i = 0; i < 4; i++) {
    // Asked before each move, so the start and the three positions after it must not count as
    // repetitions.
    EXPECT_FALSE(is_draw(t.pos)) << i;
    t.make(mv(shuffle[i]));
  }
  EXPECT_TRUE(is_draw(t.pos));  // same key four plies back
  // The knight move reaches a position not seen before, so the earlier repetition must not linger.
  t.make(mv("b1c3"));
  EXPECT_FALSE(is_draw(t.pos));
  do_null_move(t.pos);  // a null move closes the window
  EXPECT_FALSE(is_draw(t.pos));
  undo_null_move(t.pos);

  struct Case {
    const char *fen;
    bool draw;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/R3K3 w - - 99 80", false},   {"4k3/8/8/8/8/8/8/R3K3 w - - 100 80", true},
      {"4k3/8/8/8/8/8/8/4K2r w - - 100 80", true},    // in check, but can move
      {"4k3/8/8/8/8/8/r7/r3K3 w - - 100 80", false},  // checkmate wins over the rule
      {"4k3/8/8/8/8/8/r7/r3K3 w - - 99 80", false},
  };
  for (const Case &c : cases) {
    // The board from the shuffle is loaded anew for each row. The rows with 99 and 100 differ only
    // in the counter, which puts the limit at exactly 100 plies.
    ASSERT_TRUE(t.set(c.fen)) << c.fen;
    EXPECT_EQ(is_draw(t.pos), c.draw) << c.fen;
  }
}

}  // namespace
