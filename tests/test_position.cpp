/*
 * Builds positions from FEN text, makes and unmakes moves on them, and compares the result with
 * fixed values, with a second position set from an equivalent FEN, or with copies taken
 * beforehand. The setup tests look at the fields filled by pos_set; the move tests look at what
 * making a move writes to the board and to a new Stack record. The fixture's st pointer moves one
 * record up per move or null move and one back per undo, so undos must come in reverse order with
 * the same move. The last test applies these checks to random games started from the perft
 * positions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board_consistency.h"
#include "test_files.h"

namespace {

TEST(PositionSetup, StartPosition) {
  TestPos t;
  ASSERT_TRUE(t.set(StartFEN));
  const Stack *st = t->st;
  EXPECT_EQ(st->castling_rights, ANY_CASTLING);
  // Zero stands for no en passant square; the later tests rely on the same value.
  EXPECT_EQ(st->ep_square, 0);
  EXPECT_EQ(st->rule50, 0);
  EXPECT_EQ(st->checkers, 0u);
  EXPECT_EQ(t->game_ply, 0);
  EXPECT_EQ(t.fen(), StartFEN);
  EXPECT_EQ(board_inconsistency(t.pos), "");
  // The low byte holds the total number of pieces, kings included. Above it lie four-bit counts:
  // the 8 at bit 8 and the 8 at bit 28 are the pawns of the two sides.
  EXPECT_EQ(st->material_key & 0xFF, 32u);
  EXPECT_EQ((st->material_key >> 8) & 0xF, 8u);
  EXPECT_EQ((st->material_key >> 28) & 0xF, 8u);
  EXPECT_EQ((st->material_key >> 12) & 0xF, 2u);  // white knights
  // Two knights, two bishops, two rooks and one queen: 2 * 2852 + 2513 = 8217. Pawns add nothing
  // to this sum.
  EXPECT_EQ(non_pawn_material_c(t.pos, WHITE), 2 * (753 + 814 + 1285) + 2513);
  EXPECT_EQ(non_pawn_material_c(t.pos, BLACK), non_pawn_material_c(t.pos, WHITE));
  EXPECT_EQ(t->castling_path[WHITE_OO], sq_bb(SQ_F1) | sq_bb(SQ_G1));
  // The king goes e1 to c1 and the rook a1 to d1. Only the rook crosses b1, yet b1 must be empty
  // too, so it belongs to the path.
  EXPECT_EQ(t->castling_path[WHITE_OOO], sq_bb(SQ_B1) | sq_bb(SQ_C1) | sq_bb(SQ_D1));
  EXPECT_EQ(t->castling_path[BLACK_OO], sq_bb(SQ_F8) | sq_bb(SQ_G8));
  EXPECT_EQ(t->castling_rook_square[BLACK_OOO], SQ_A8);
  // The mask of a square lists the rights that end when a piece leaves it or lands on it. The
  // king's square carries both rights of its side, a rook's corner carries one, and other squares
  // carry none.
  EXPECT_EQ(t->castling_rights_mask[SQ_E1], WHITE_OO | WHITE_OOO);
  EXPECT_EQ(t->castling_rights_mask[SQ_H8], BLACK_OO);
  EXPECT_EQ(t->castling_rights_mask[SQ_D1], 0);
  EXPECT_EQ(king_square(t.pos, BLACK), SQ_E8);
  EXPECT_EQ(piece_count(t.pos, WHITE, PAWN), 8);
  // The record stores the king of the side not to move, which is Black's here because White is to
  // move.
  EXPECT_EQ(t->st->enemy_king_square, SQ_E8);
}

// The comparison is on the text, so the inputs must already be in the writer's own form. An en
// passant square, for instance, needs a capturing pawn next to the pushed one, or the reader would
// drop it and the output would show "-".
TEST(PositionSetup, FenRoundTrips) {
  struct Case {
    const char *fen;
    int chess960;
  } cases[] = {
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 0},
      {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", 0},
      {"8/8/8/8/3Pp3/8/8/4K2k b - d3 0 40", 0},
      {"4k2r/8/8/8/8/8/8/R3K2R b Qk - 17 61", 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", 1},
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 1},
      {"1r1k1rr1/8/8/8/8/8/8/1R1K1RR1 b GBgb - 0 1", 1},
      {"8/8/8/8/8/8/8/K6k w - - 0 1", 0},
  };
  for (const Case &c : cases) {
    TestPos t;
    ASSERT_TRUE(t.set(c.fen, c.chess960)) << c.fen;
    EXPECT_EQ(t.fen(), c.fen);
    EXPECT_EQ(board_inconsistency(t.pos), "") << c.fen;
  }
}

// The rook of each right is stored with the position because in Chess960 it need not stand in a
// corner. The fixture can be set several times in a row, as set puts st back on the root record
// first.
TEST(PositionSetup, Chess960CastlingRooks) {
  TestPos t;
  ASSERT_TRUE(t.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", 1));
  EXPECT_EQ(t->st->castling_rights, ANY_CASTLING);
  EXPECT_EQ(t->castling_rook_square[WHITE_OO], SQ_H1);
  EXPECT_EQ(t->castling_rook_square[WHITE_OOO], SQ_A1);
  EXPECT_EQ(t->castling_rook_square[BLACK_OO], SQ_H8);
  EXPECT_EQ(t->castling_rook_square[BLACK_OOO], SQ_A8);

  // K and Q take the outermost rook on each side of the king.
  ASSERT_TRUE(t.set("1r1k1rr1/8/8/8/8/8/8/1R1K1RR1 w KQkq - 0 1", 1));
  // With the king on d1 and rooks on b1, f1 and g1, K means the g1 rook and not the nearer one on
  // f1.
  EXPECT_EQ(t->castling_rook_square[WHITE_OO], SQ_G1);
  EXPECT_EQ(t->castling_rook_square[WHITE_OOO], SQ_B1);
  EXPECT_EQ(t->castling_rook_square[BLACK_OO], SQ_G8);
  EXPECT_EQ(t->castling_rook_square[BLACK_OOO], SQ_B8);
  // In Chess960 mode the rights are written as rook files, so KQkq comes back as GBgb.
  EXPECT_EQ(t.fen(), "1r1k1rr1/8/8/8/8/8/8/1R1K1RR1 w GBgb - 0 1");
  // The path holds what king and rook cross, minus themselves.
  EXPECT_EQ(t->castling_path[WHITE_OOO], sq_bb(SQ_C1));
  // The king goes d1 to g1 and the rook g1 to f1. Square g1 is left out because the castling rook
  // itself stands there. On the other side, king d1 to c1 and rook b1 to d1 leave only c1.
  EXPECT_EQ(t->castling_path[WHITE_OO], sq_bb(SQ_E1) | sq_bb(SQ_F1));

  // Standard mode writes the same rights as KQkq.
  ASSERT_TRUE(t.set("1r1k1rr1/8/8/8/8/8/8/1R1K1RR1 w GBgb - 0 1", 0));
  EXPECT_EQ(t.fen(), "1r1k1rr1/8/8/8/8/8/8/1R1K1RR1 w KQkq - 0 1");
}

// Only the placement is strict; later fields may be missing, oddly spaced or malformed. A side
// field other than "w" gives Black, but no side field at all gives White. Unknown characters among
// the castling letters are skipped, so "K-q" keeps K and q. A halfmove count of 999 is capped at
// 255.
TEST(PositionSetup, LenientFields) {
  struct Case {
    const char *fen;
    Color side;
    int game_ply, rule50, rights;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 x - - 0 1", BLACK, 1, 0, 0},
      {"4k3/8/8/8/8/8/8/4K3 b - - 0 1", BLACK, 1, 0, 0},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 0", WHITE, 0, 0, 0},
      {"4k3/8/8/8/8/8/8/4K3 b - - 0 0", BLACK, 1, 0, 0},
      {"4k3/8/8/8/8/8/8/4K3 w - - 37 20", WHITE, 38, 37, 0},
      {"4k3/8/8/8/8/8/8/4K3 b - - 5 20", BLACK, 39, 5, 0},
      {"4k3/8/8/8/8/8/8/4K3 b - -", BLACK, 1, 0, 0},
      {"4k3/8/8/8/8/8/8/4K3 b", BLACK, 1, 0, 0},
      {"4k3/8/8/8/8/8/8/4K3", WHITE, 0, 0, 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq", WHITE, 0, 0, 15},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQ", WHITE, 0, 0, 3},
      {"r3k2r/8/8/8/8/8/8/R3K2R w K-q - 3", WHITE, 0, 3, WHITE_OO | BLACK_OOO},
      {"r3k2r/8/8/8/8/8/8/R3K2R  w   KQkq  -  4  9\n", WHITE, 16, 4, 15},
      {"4k3/8/8/8/8/8/8/4K3 w - - 999 65537", WHITE, 0, 255, 0},
      {"4k3/8/8/8/8/8/8/4K3x w - - 0 1", WHITE, 0, 0, 0},  // stray letter skipped
  };
  for (const Case &c : cases) {
    TestPos t;
    ASSERT_TRUE(t.set(c.fen)) << c.fen;
    EXPECT_EQ(stm(t.pos), c.side) << c.fen;
    // The ply is 2 * (move number - 1), plus one for Black: move 20 gives 38 for White and 39 for
    // Black. A move number of 0 counts as 1.
    EXPECT_EQ(t->game_ply, c.game_ply) << c.fen;
    EXPECT_EQ(t->st->rule50, c.rule50) << c.fen;
    EXPECT_EQ(t->st->castling_rights, c.rights) << c.fen;
    EXPECT_EQ(board_inconsistency(t.pos), "") << c.fen;
  }
}

// A refused FEN must also leave the position as it was, so that a caller can keep using the old
// one after a failure.
TEST(PositionSetup, RejectsInvalidFen) {
  const char *cases[] = {
      "",
      "   ",
      "8/8/8/8/8/8/8/8 w - - 0 1",                    // no kings
      "4k3/8/8/8/8/8/8/8 w - - 0 1",                  // no white king
      "8/8/8/8/8/8/8/4K3 b - - 0 1",                  // no black king
      "4k3/8/8/8/8/8/8/K3K3 w - - 0 1",               // two white kings
      "4k2k/8/8/8/8/8/8/4K3 w - - 0 1",               // two black kings
      "4k3/8/8/8/PPPPPPPP/NNNNNNNN/8/4K3 w - - 0 1",  // 17 white pieces
      "4k3/nnnnnnnn/pppppppp/8/8/8/8/4K3 b - - 0 1",  // 17 black pieces
      "4k3/8/8/8/PPPPPPPP/P7/8/4K3 w - - 0 1",        // 9 white pawns
      "4k3/8/8/8/8/8/8/P3K3 w - - 0 1",               // pawn on rank 1
      "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",               // white pawn on rank 8
      "p3k3/8/8/8/8/8/8/4K3 b - - 0 1",               // black pawn on rank 8
      "4k3/8/8/8/8/8/8/p3K3 w - - 0 1",               // black pawn on rank 1
      "4k3/8/8/8/8/8/8/4R1K1 w - - 0 1",              // side not to move in check
      "4k3/8/8/8/8/8/3p4/4K3 b - - 0 1",              // white king attacked, black moves
      "8/8/8/8/8/8/8/3Kk3 w - - 0 1",                 // kings touching
      "4k3/8/8/8/8/8/8/4K2 w - - 0 1",                // short rank
      "4k4/8/8/8/8/8/8/4K3 w - - 0 1",                // long rank
      "4k3/8/8/8/8/8/8/4K3R w - - 0 1",               // piece past the h-file
      "4k3/9/8/8/8/8/8/4K3 w - - 0 1",                // digit past the h-file
      "4k3/8/8/8/8/8/4K3 w - - 0 1",                  // seven ranks
      "4k3/8/8/8/8/8/8/8/4K3 w - - 0 1",              // nine ranks
      "4k3/8/8/8/8/8/8/4K3/ w - - 0 1",               // trailing slash
      "4k3/8/8/8//8/8/4K3 w - - 0 1",                 // empty rank
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN",   // cut inside the placement
  };
  TestPos t;
  // The starting position has castling rights, an en passant square and nonzero counters, so that
  // a field cleared or overwritten before the refusal shows up in the comparison.
  ASSERT_TRUE(t.set("r3k2r/8/8/3pP3/8/8/8/R3K2R w KQkq d6 5 30"));
  // The whole struct is copied byte by byte. Pos holds the st pointer as well, so the comparison
  // also proves that the current record was not switched.
  std::vector<char> before(reinterpret_cast<char *>(t.pos),
                           reinterpret_cast<char *>(t.pos) + sizeof(Pos));
  Stack st_before = *t->st;
  for (const char *fen : cases) {
    // Calls pos_set directly, because the fixture's set would write to st and to the record below
    // the root on its own. The cases share one position, so damage done by one of them also fails
    // those after it.
    EXPECT_FALSE(pos_set(t.pos, fen, 0)) << fen;
    EXPECT_EQ(std::memcmp(before.data(), t.pos, sizeof(Pos)), 0) << fen;
    EXPECT_EQ(std::memcmp(&st_before, t->st, sizeof(Stack)), 0) << fen;
  }
}

// Fields that cannot be right are dropped; the result must equal the FEN
// written without them, keys included.
TEST(PositionSetup, RepairsCastlingAndEnPassant) {
  // A right survives only with the king and a rook of the same colour on the proper squares. With
  // rooks on a1 and g1, "HA" keeps A and loses H; a White rook on h8 does not support Black's k;
  // and the capital H finds no White rook when only Black has one on h8.
  struct Case {
    const char *fen, *same_as;
    int chess960;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/R3K3 w KQ - 0 1", "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", 0},
      {"4k3/8/8/8/8/8/8/R3K3 w K - 0 1", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 0},
      {"4k3/8/8/8/8/8/4K3/R6R w KQ - 0 1", "4k3/8/8/8/8/8/4K3/R6R w - - 0 1", 0},
      {"4k3/8/8/8/8/8/R6R/4K3 w KQ - 0 1", "4k3/8/8/8/8/8/R6R/4K3 w - - 0 1", 0},
      {"r3k1nR/8/8/8/8/8/8/4K3 w kq - 0 1", "r3k1nR/8/8/8/8/8/8/4K3 w q - 0 1", 0},
      {"4k3/r7/8/8/8/8/8/4K3 w q - 0 1", "4k3/r7/8/8/8/8/8/4K3 w - - 0 1", 0},
      {"4k3/8/8/8/8/8/8/R3K1R1 w HA - 0 1", "4k3/8/8/8/8/8/8/R3K1R1 w A - 0 1", 1},
      {"4k3/8/8/8/8/8/8/R3KN1R w B - 0 1", "4k3/8/8/8/8/8/8/R3KN1R w - - 0 1", 1},
      {"4k3/8/8/8/8/8/8/R3KN1R w F - 0 1", "4k3/8/8/8/8/8/8/R3KN1R w - - 0 1", 1},
      {"4k2r/8/8/8/8/8/8/4K3 w H - 0 1", "4k2r/8/8/8/8/8/8/4K3 w - - 0 1", 1},
      // En passant: wrong rank, no pushed pawn, origin or target occupied,
      // no capturing pawn.
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d3 0 1", "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", 0},
      {"4k3/8/8/4P3/8/8/8/4K3 w - d6 0 1", "4k3/8/8/4P3/8/8/8/4K3 w - - 0 1", 0},
      {"4k3/3n4/8/3pP3/8/8/8/4K3 w - d6 0 1", "4k3/3n4/8/3pP3/8/8/8/4K3 w - - 0 1", 0},
      {"4k3/8/3n4/3pP3/8/8/8/4K3 w - d6 0 1", "4k3/8/3n4/3pP3/8/8/8/4K3 w - - 0 1", 0},
      {"4k3/8/8/3p3P/8/8/8/4K3 w - d6 0 1", "4k3/8/8/3p3P/8/8/8/4K3 w - - 0 1", 0},
      {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", "4k3/8/8/8/4P3/8/8/4K3 b - - 0 1", 0},
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e6 0 1", "4k3/8/8/8/3pP3/8/8/4K3 b - - 0 1", 0},
      {"4k3/8/8/8/3pP3/8/8/4K3 w - e3 0 1", "4k3/8/8/8/3pP3/8/8/4K3 w - - 0 1", 0},
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e9 0 1", "4k3/8/8/8/3pP3/8/8/4K3 b - - 0 1", 0},
  };
  for (const Case &c : cases) {
    TestPos a, b;
    ASSERT_TRUE(a.set(c.fen, c.chess960)) << c.fen;
    ASSERT_TRUE(b.set(c.same_as, c.chess960)) << c.same_as;
    EXPECT_EQ(a.fen(), b.fen()) << c.fen;
    // A dropped field must leave no trace in the hash, or two equal positions would have different
    // keys.
    EXPECT_EQ(a->st->key, b->st->key) << c.fen;
    EXPECT_EQ(a->st->castling_rights, b->st->castling_rights) << c.fen;
    // One byte per square. A mask left behind for a dropped right would not show in the FEN, so it
    // is compared separately.
    EXPECT_EQ(std::memcmp(a->castling_rights_mask, b->castling_rights_mask, 64), 0) << c.fen;
  }
}

// The counterpart of the repairs: these squares have a pushed pawn, empty squares behind it and an
// enemy pawn beside it, so they must stay. The two e3 cases put the capturing pawn on either side,
// on f4 and on d4.
TEST(PositionSetup, KeepsPlausibleEnPassant) {
  struct Case {
    const char *fen;
    Square ep;
  } cases[] = {
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", SQ_D6},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", SQ_D3},
      {"4k3/8/8/8/4Pp2/8/8/4K3 b - e3 0 1", SQ_E3},
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", SQ_E3},
  };
  for (const Case &c : cases) {
    TestPos t;
    ASSERT_TRUE(t.set(c.fen)) << c.fen;
    EXPECT_EQ(ep_square(t.pos), c.ep) << c.fen;
    EXPECT_EQ(t.fen(), c.fen);
    EXPECT_EQ(board_inconsistency(t.pos), "") << c.fen;
  }
}

// A blocker is the only piece, of either colour, between the king and an enemy slider. The slider
// is a pinner only if that piece belongs to the king's side. With two pieces in between, as on e3
// and e4 in the second case, there is neither.
TEST(PositionSetup, SliderBlockersAndPinners) {
  struct Case {
    const char *fen;
    Color king;
    Bitboard blockers, pinners;
  } cases[] = {
      // Own knight pinned by the rook; an enemy knight shields the king from
      // the queen: a blocker, but no pinner.
      {"4r1k1/8/8/q7/8/2n1N3/8/4K3 w - - 0 1", WHITE, sq_bb(SQ_E3) | sq_bb(SQ_C3), sq_bb(SQ_E8)},
      {"4r1k1/8/8/8/4B3/4N3/8/4K3 w - - 0 1", WHITE, 0, 0},
      {"6k1/8/4N3/3B4/8/8/8/4K3 w - - 0 1", BLACK, sq_bb(SQ_E6), 0},
      {"6k1/5n2/8/3B4/8/8/8/4K3 w - - 0 1", BLACK, sq_bb(SQ_F7), sq_bb(SQ_D5)},
      {"6k1/5n2/8/3b4/8/8/8/4K3 w - - 0 1", BLACK, 0, 0},
      {"k7/8/8/8/3b4/8/1N6/K1N1r3 w - - 0 1", WHITE, sq_bb(SQ_B2) | sq_bb(SQ_C1),
       sq_bb(SQ_D4) | sq_bb(SQ_E1)},
  };
  for (const Case &c : cases) {
    TestPos t;
    ASSERT_TRUE(t.set(c.fen)) << c.fen;
    // Starts with all bits set, so that the test fails if the call adds to the old value or does
    // not write it at all.
    Bitboard pinners = ~0ULL;
    // The sliders come from the other side: c.king ^ 1 flips the colour.
    Bitboard b =
        slider_blockers(t.pos, pieces_c(t.pos, c.king ^ 1), king_square(t.pos, c.king), &pinners);
    EXPECT_EQ(b, c.blockers) << c.fen;
    EXPECT_EQ(pinners, c.pinners) << c.fen;
    // The record keeps the same sets for both kings, whichever side is to move: several cases ask
    // for Black's king with White to move.
    EXPECT_EQ(t->st->blockers_for_king[c.king], c.blockers) << c.fen;
    EXPECT_EQ(t->st->pinners_for_king[c.king], c.pinners) << c.fen;
  }
}

// The square is recorded only if an enemy pawn stands directly beside the pushed pawn; otherwise
// the key would set apart positions that are equal in play. After e2e4 a Black pawn on d4 or f4
// counts, one on c4 does not. The last case makes sure that a5 is not taken for a neighbour of h5
// across the board edge.
TEST(MakeMove, DoubleStepSetsEnPassantOnlyWhenCapturable) {
  struct Case {
    const char *fen;
    const char *from, *to;
    Square ep;
  } cases[] = {
      {"4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1", "e2", "e4", SQ_E3},
      {"4k3/8/8/8/5p2/8/4P3/4K3 w - - 0 1", "e2", "e4", SQ_E3},
      {"4k3/8/8/8/2p5/8/4P3/4K3 w - - 0 1", "e2", "e4", 0},
      {"4k3/8/8/8/3P4/8/4P3/4K3 w - - 0 1", "e2", "e4", 0},
      {"4k3/p7/8/1P6/8/8/8/4K3 b - - 0 1", "a7", "a5", SQ_A6},
      {"4k3/7p/8/P7/8/8/8/4K3 b - - 0 1", "h7", "h5", 0},
  };
  for (const Case &c : cases) {
    TestPos t;
    ASSERT_TRUE(t.set(c.fen)) << c.fen;
    Move m = find_move(t.pos, sq(c.from), sq(c.to));
    // find_move returns MOVE_NONE for a move that is not legal here, and that must not reach make.
    ASSERT_NE(m, MOVE_NONE) << c.fen;
    t.make(m);
    EXPECT_EQ(ep_square(t.pos), c.ep) << c.fen;
    EXPECT_EQ(board_inconsistency(t.pos), "") << c.fen;
    // The position reached by the move and the same position set from its
    // FEN must hash alike.
    TestPos ref;
    ASSERT_TRUE(ref.set(t.fen()));
    EXPECT_EQ(t->st->key, ref->st->key) << c.fen;
  }
}

TEST(MakeMove, SpecialMovesGiveExpectedBoards) {
  struct Case {
    const char *fen;
    int chess960;
    // For castling, to is the square of the king's own rook: e1 to h1 leaves the king on g1 and
    // the rook on f1.
    const char *from, *to;
    int type;
    PieceType promo;
    // The move number stays at 1 even after a Black move, because making a move does not advance
    // game_ply. The halfmove count does change: 3 becomes 4 after castling and 0 after a capture.
    const char *after;
  } cases[] = {
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 4 1", 0, "e5", "d6", ENPASSANT, KNIGHT,
       "4k3/8/3P4/8/8/8/8/4K3 b - - 0 1"},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 4 1", 0, "e4", "d3", ENPASSANT, KNIGHT,
       "4k3/8/8/8/8/3p4/8/4K3 w - - 0 1"},
      {"r3k2r/8/8/8/8/8/6B1/R3K2R w KQkq - 3 1", 0, "g2", "a8", NORMAL, KNIGHT,
       "B3k2r/8/8/8/8/8/8/R3K2R b KQk - 0 1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1", 0, "e1", "h1", CASTLING, KNIGHT,
       "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 4 1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 3 1", 0, "e8", "a8", CASTLING, KNIGHT,
       "2kr3r/8/8/8/8/8/8/R3K2R w KQ - 4 1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1", 0, "a1", "a8", NORMAL, KNIGHT,
       "R3k2r/8/8/8/8/8/8/4K2R b Kk - 0 1"},
      // Chess960: king already on its destination, and rook landing on the
      // king's origin.
      {"4k3/8/8/8/8/8/8/6KR w H - 0 1", 1, "g1", "h1", CASTLING, KNIGHT,
       "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
      {"4k3/8/8/8/8/8/8/5K1R w H - 0 1", 1, "f1", "h1", CASTLING, KNIGHT,
       "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
      {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", 1, "b1", "a1", CASTLING, KNIGHT,
       "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},
      {"4k3/8/8/8/8/8/8/R2K4 w A - 0 1", 1, "d1", "a1", CASTLING, KNIGHT,
       "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},
      {"1r2k3/8/8/8/8/8/8/4K3 b b - 0 1", 1, "e8", "b8", CASTLING, KNIGHT,
       "2kr4/8/8/8/8/8/8/4K3 w - - 1 1"},
      {"1r2k3/P7/8/8/8/8/8/4K3 w b - 0 1", 1, "a7", "b8", PROMOTION, QUEEN,
       "1Q2k3/8/8/8/8/8/8/4K3 b - - 0 1"},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - 7 1", 0, "a7", "a8", PROMOTION, KNIGHT,
       "Nr2k3/8/8/8/8/8/8/4K3 b - - 0 1"},
  };
  for (const Case &c : cases) {
    TestPos t;
    ASSERT_TRUE(t.set(c.fen, c.chess960)) << c.fen;
    Move m = find_move(t.pos, sq(c.from), sq(c.to), c.type, c.promo);
    ASSERT_NE(m, MOVE_NONE) << c.fen << " " << c.from << c.to;
    // Kept to prove that undo returns to this very record and not merely to an equal one.
    const Stack *before = t->st;
    Stack saved = *before;
    // Castling squares can overlap. With the king on f1 and the rook on h1, the rook lands where
    // the king stood, so putting it down before the king is lifted would lose a piece. The FEN and
    // consistency checks catch that.
    t.make(m);
    EXPECT_EQ(t.fen(), c.after) << c.fen;
    EXPECT_EQ(board_inconsistency(t.pos), "") << c.fen;
    TestPos ref;
    ASSERT_TRUE(ref.set(c.after, c.chess960));
    // The move updates the three keys step by step, while ref computes them from the FEN alone. A
    // difference means that an update was missed or applied twice.
    EXPECT_EQ(t->st->key, ref->st->key) << c.fen;
    EXPECT_EQ(t->st->pawn_key, ref->st->pawn_key) << c.fen;
    EXPECT_EQ(t->st->material_key, ref->st->material_key) << c.fen;
    undo_move(t.pos, m);
    EXPECT_EQ(t->st, before);
    EXPECT_EQ(std::memcmp(&saved, t->st, sizeof(Stack)), 0) << c.fen;
    EXPECT_EQ(t.fen(), c.fen);
    EXPECT_EQ(board_inconsistency(t.pos), "") << c.fen;
  }
}

TEST(MakeMove, PromotionCaptureUpdatesMaterialAndPawnKeys) {
  TestPos t;
  ASSERT_TRUE(t.set("1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1"));
  // Copied by value, since after make st points to the next record.
  Key material = t->st->material_key, pawns = t->st->pawn_key;
  Move m = find_move(t.pos, SQ_A7, SQ_B8, PROMOTION, QUEEN);
  ASSERT_NE(m, MOVE_NONE);
  t.make(m);
  // The material key is a sum of one constant per piece, so a piece is taken out by subtraction
  // and put in by addition.
  EXPECT_EQ(t->st->material_key, material - mat_key[B_ROOK] - mat_key[W_PAWN] + mat_key[W_QUEEN]);
  // The pawn key is an XOR over pawns and their squares. The pawn disappears from a7 and nothing
  // is added for b8, since a queen arrives there; the captured rook was never part of it.
  EXPECT_EQ(t->st->pawn_key, pawns ^ zob.psq[W_PAWN][SQ_A7]);
  EXPECT_EQ(t->st->captured_piece, B_ROOK);
  EXPECT_EQ(non_pawn_material_c(t.pos, WHITE), QueenValueMg);
  EXPECT_EQ(non_pawn_material_c(t.pos, BLACK), 0);
}

TEST(MakeMove, CountersAndNullMove) {
  TestPos t;
  ASSERT_TRUE(t.set("r3k3/4p3/8/8/8/8/8/R3K1N1 w Qq - 10 20"));
  Stack *root = t->st;
  t.make(find_move(t.pos, SQ_G1, SQ_F3));  // quiet
  EXPECT_EQ(t->st->rule50, 11);
  EXPECT_EQ(t->st->plies_from_null, 1);
  do_null_move(t.pos);
  // A null move counts towards the fifty-move rule like a quiet move but restarts plies_from_null.
  EXPECT_EQ(t->st->rule50, 12);
  EXPECT_EQ(t->st->plies_from_null, 0);
  EXPECT_EQ(stm(t.pos), WHITE);
  EXPECT_EQ(board_inconsistency(t.pos), "");
  t.make(find_move(t.pos, SQ_F3, SQ_E5));
  EXPECT_EQ(t->st->rule50, 13);
  EXPECT_EQ(t->st->plies_from_null, 1);
  t.make(find_move(t.pos, SQ_E7, SQ_E6));  // pawn move
  // A pawn move cannot be taken back, so both counters restart, not just rule50.
  EXPECT_EQ(t->st->rule50, 0);
  EXPECT_EQ(t->st->plies_from_null, 0);
  t.make(find_move(t.pos, SQ_A1, SQ_A8));  // capture
  EXPECT_EQ(t->st->rule50, 0);
  // Rook a1 takes a8: leaving a1 ends White's Q and landing on a8 ends Black's q.
  EXPECT_EQ(t->st->castling_rights, 0);
  // Four moves and one null move, one record each.
  EXPECT_EQ(t->st - root, 5);
  // Still the value from the FEN, 2 * (20 - 1) = 38: neither moves nor null moves change game_ply.
  EXPECT_EQ(t->game_ply, 38);

  // A null move drops the en-passant square from record and key.
  ASSERT_TRUE(t.set("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"));
  Key key = t->st->key;
  Stack saved = *t->st;
  do_null_move(t.pos);
  EXPECT_EQ(ep_square(t.pos), 0);
  // Only the side to move and the en passant file are toggled, as no piece has moved.
  EXPECT_EQ(t->st->key, key ^ zob.side ^ zob.enpassant[FILE_D]);
  EXPECT_EQ(board_inconsistency(t.pos), "");
  undo_null_move(t.pos);
  EXPECT_EQ(stm(t.pos), WHITE);
  EXPECT_EQ(std::memcmp(&saved, t->st, sizeof(Stack)), 0);
}

// Position part without the piece-list slot order (which captures reshuffle).
struct BoardImage {
  Bitboard by_type[7], by_color[2];
  uint32_t side;
  uint8_t board[64], counts[16], rights_mask[64], rook_sq[16];
  Bitboard paths[16];
  uint16_t game_ply;
  // Compares raw bytes, padding included, so both objects must come from image, which zeroes them
  // first.
  bool operator==(const BoardImage &o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

BoardImage image(const Pos *p) {
  BoardImage im;
  // Clears the padding as well, such as the bytes after game_ply; with leftovers there, equal
  // boards could compare as different.
  std::memset(&im, 0, sizeof(im));
  std::memcpy(im.by_type, p->by_type_bb, sizeof(im.by_type));
  std::memcpy(im.by_color, p->by_color_bb, sizeof(im.by_color));
  im.side = p->side_to_move;
  std::memcpy(im.board, p->board, 64);
  std::memcpy(im.counts, p->piece_count, 16);
  std::memcpy(im.rights_mask, p->castling_rights_mask, 64);
  std::memcpy(im.rook_sq, p->castling_rook_square, 16);
  std::memcpy(im.paths, p->castling_path, sizeof(im.paths));
  im.game_ply = p->game_ply;
  return im;
}

// Random games from the perft positions: after every move the incremental
// state must equal a recomputation, gives_check must match the real check,
// and unmaking must restore the board and leave the earlier record intact.
TEST(MakeMove, FiftyMoveCounterSaturatesAsTheFenReaderDoes) {
  TestPos t;
  ASSERT_TRUE(t.set("4k3/8/8/8/8/8/8/R3K3 w - - 250 200"));
  // Six quiet moves from 250 would give 256, one past the cap of 255. mv does not check legality,
  // so these texts must be legal in this order.
  for (const char *m : {"a1a2", "e8d8", "a2a1", "d8e8", "a1a2", "e8d8"})
    t.make(mv(m));
  EXPECT_EQ(t->st->rule50, 255);
  // A capped count must still read as a draw; 255 is well above the 100 plies of the fifty-move
  // rule.
  EXPECT_TRUE(is_draw(t.pos));
  do_null_move(t.pos);
  EXPECT_EQ(t->st->rule50, 255);
  undo_null_move(t.pos);
}

TEST(MakeMove, RandomGamesStayConsistent) {
  std::string path = shared_path("testdata/perft.epd");
  // With an empty path the test ends here without a failure and never reaches the count of checked
  // moves at the end.
  if (path.empty())
    return;
  std::vector<EpdLine> lines = read_perft_epd(path);
  ASSERT_FALSE(lines.empty());
  // A fixed seed repeats the same games on every run. The state carries on from game to game, so
  // the twelve games of a line can differ, and a change to one line of the file alters the games
  // after it.
  uint64_t rng = 2024;
  int checked = 0;
  for (const EpdLine &e : lines)
    for (int game = 0; game < 12; game++) {
      TestPos t;
      ASSERT_TRUE(t.set(e.fen, e.chess960)) << e.fen;
      for (int ply = 0; ply < 120; ply++) {
        std::vector<Move> moves = legal_moves(t.pos);
        if (moves.empty())
          break;
        // Try every move once for its undo and check facts, then play one.
        for (Move m : moves) {
          BoardImage im = image(t.pos);
          Stack saved = *t->st;
          Stack *st = t->st;
          // Both predictions need the position before the move, so they are taken ahead of
          // do_move.
          bool gc = gives_check(t.pos, t->st, m);
          Key predicted = key_after(t.pos, m);
          // Passes 1 instead of gc, so that the checkers found after the move do not depend on the
          // prediction they are about to be compared with.
          do_move(t.pos, m, 1);
          ASSERT_EQ(board_inconsistency(t.pos), "") << e.fen << " ply " << ply << " move " << m;
          ASSERT_EQ(gc, t->st->checkers != 0) << t.fen() << " after " << m;
          // After a promotion the target square no longer holds a pawn, so the move type is asked
          // as well.
          bool pawn = type_of(piece_on(t.pos, to_sq(m))) == PAWN || move_type(m) == PROMOTION;
          bool capture = t->st->captured_piece != NO_PIECE;
          EXPECT_EQ(t->st->rule50, pawn || capture ? 0 : saved.rule50 + 1);
          // The predicted key is held to the real one only where nothing but a piece's square, a
          // capture and the side to move can change it. Promotions, castling, en passant squares
          // and lost rights are left out.
          if (move_type(m) == NORMAL && !saved.ep_square && !t->st->ep_square &&
              saved.castling_rights == t->st->castling_rights) {
            EXPECT_EQ(predicted, t->st->key);
          }
          undo_move(t.pos, m);
          ASSERT_EQ(t->st, st);
          // Compares images rather than the whole Pos, since undoing a capture may leave the piece
          // lists in another order.
          ASSERT_TRUE(image(t.pos) == im) << e.fen << " move " << m;
          ASSERT_EQ(std::memcmp(&saved, t->st, sizeof(Stack)), 0);
          ASSERT_EQ(board_inconsistency(t.pos), "");
          checked++;
        }
        // A null move is not allowed in check. Testing the low bits of rng tries it at roughly one
        // position in eight without drawing a number, so the course of the game is unaffected.
        if (!t->st->checkers && (rng & 7) == 0) {
          Stack saved = *t->st;
          do_null_move(t.pos);
          ASSERT_EQ(board_inconsistency(t.pos), "");
          undo_null_move(t.pos);
          ASSERT_EQ(std::memcmp(&saved, t->st, sizeof(Stack)), 0);
        }
        Move m = moves[prng_rand(&rng) % moves.size()];
        // Unlike the trial moves above, this one goes through play, which hands do_move the result
        // of gives_check. Both ways of calling it are therefore exercised.
        t.make(m);
        // Leaves room for the trial moves, which write one record above the current one. Starting
        // from record 10, 120 plies reach only 130 of 600, so this matters once the ply limit is
        // raised a lot.
        if (t->st - t.stack >= TestPos::RECORDS - 2)
          break;
      }
    }
  // Makes sure that the loops really did work: a file with very few usable positions would
  // otherwise pass with hardly any move tried.
  EXPECT_GT(checked, 10000);
}

}  // namespace
