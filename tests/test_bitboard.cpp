/*
 * Checks the bitboard tables, slider attacks, bit count, packed scores, random numbers, hash keys
 * and piece tables against values written out by hand or worked out a slower way. Expected sets
 * come from squares, and expected slider attacks from walk, which steps along each ray and reads
 * no lookup table. Tests on BitboardTest find the tables filled by its SetUp; plain tests that
 * read tables call test_tables_init themselves. Cheap checks use EXPECT so that one run shows all
 * failures, while the large loops use ASSERT and stop at the first mismatch.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "board/bitboard.h"
#include "board_consistency.h"

namespace {

// Square s is bit s, counted from a1 = 0, so squares({SQ_A1, SQ_C1}) is 5.
Bitboard squares(std::initializer_list<Square> list) {
  Bitboard b = 0;
  for (Square s : list)
    b |= 1ULL << s;
  return b;
}

// Straightforward ray walk, independent of the tables under test.
Bitboard walk(Square s, Bitboard occ, const int (*dirs)[2]) {
  Bitboard b = 0;
  for (int i = 0; i < 4; i++) {
    // The ray starts one step away from s, so s itself is not part of the result.
    int f = file_of(s) + dirs[i][0], r = rank_of(s) + dirs[i][1];
    for (; f >= 0 && f < 8 && r >= 0 && r < 8; f += dirs[i][0], r += dirs[i][1]) {
      // The square is added before the blocker test, so the first occupied square counts as
      // attacked and those behind it do not. A rook on a1 with a piece on a4 gets a2, a3 and a4 on
      // that file.
      b |= 1ULL << make_square(f, r);
      if (occ & (1ULL << make_square(f, r)))
        break;
    }
  }
  return b;
}
// Each step is {file, rank}; walk relies on there being exactly four.
const int RookDirs[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
const int BishopDirs[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};

class BitboardTest : public ::testing::Test {
protected:
  void SetUp() override { test_tables_init(); }
};

TEST_F(BitboardTest, TableFacts) {
  // The cases read the tables while the array is being built. It is a local, so that happens after
  // SetUp; at namespace scope the reads would come before the tables are filled.
  struct Case {
    const char *what;
    Bitboard actual, expected;
  } cases[] = {
      {"LineBB same square", LineBB[SQ_E4][SQ_E4], 0},
      {"BetweenBB same square", BetweenBB[SQ_E4][SQ_E4], 0},
      {"BetweenBB neighbours", BetweenBB[SQ_E4][SQ_F5], 0},
      {"LineBB unaligned", LineBB[SQ_A1][SQ_B3], 0},
      {"BetweenBB unaligned", BetweenBB[SQ_A1][SQ_B3], 0},
      {"LineBB a1 c3", LineBB[SQ_A1][SQ_C3], 0x8040201008040201ULL},
      {"LineBB b1 b5", LineBB[SQ_B1][SQ_B5], FileBB[FILE_B]},
      {"LineBB h3 d7", LineBB[SQ_H3][SQ_D7], squares({SQ_H3, SQ_G4, SQ_F5, SQ_E6, SQ_D7, SQ_C8})},
      {"BetweenBB a1 h8", BetweenBB[SQ_A1][SQ_H8],
       squares({SQ_B2, SQ_C3, SQ_D4, SQ_E5, SQ_F6, SQ_G7})},
      {"BetweenBB h1 a1", BetweenBB[SQ_H1][SQ_A1], Rank1BB & ~squares({SQ_A1, SQ_H1})},
      {"white pawn h2", StepAttacksBB[W_PAWN][SQ_H2], squares({SQ_G3})},
      {"white pawn a8", StepAttacksBB[W_PAWN][SQ_A8], 0},
      {"black pawn a7", StepAttacksBB[B_PAWN][SQ_A7], squares({SQ_B6})},
      {"black pawn e1", StepAttacksBB[B_PAWN][SQ_E1], 0},
      {"knight a1", StepAttacksBB[W_KNIGHT][SQ_A1], squares({SQ_B3, SQ_C2})},
      {"black knight h8", StepAttacksBB[B_KNIGHT][SQ_H8], squares({SQ_G6, SQ_F7})},
      {"king h1", StepAttacksBB[B_KING][SQ_H1], squares({SQ_G1, SQ_G2, SQ_H2})},
      {"in front white rank 8", InFrontBB[WHITE][RANK_8], 0},
      {"in front black rank 1", InFrontBB[BLACK][RANK_1], 0},
      {"in front white rank 6", InFrontBB[WHITE][RANK_6], RankBB[RANK_7] | RankBB[RANK_8]},
      {"in front black rank 2", InFrontBB[BLACK][RANK_2], RankBB[RANK_1]},
      {"passed mask e2", PassedPawnMask[WHITE][SQ_E2],
       (FileBB[FILE_D] | FileBB[FILE_E] | FileBB[FILE_F]) & ~(RankBB[RANK_1] | RankBB[RANK_2])},
      {"passed mask black a7", PassedPawnMask[BLACK][SQ_A7],
       (FileBB[FILE_A] | FileBB[FILE_B]) & ~(RankBB[RANK_7] | RankBB[RANK_8])},
      {"forward black e5", ForwardBB[BLACK][SQ_E5], squares({SQ_E4, SQ_E3, SQ_E2, SQ_E1})},
      {"attack span white h3", PawnAttackSpan[WHITE][SQ_H3],
       FileBB[FILE_G] & ~(Rank1BB | RankBB[1] | RankBB[2])},
      {"adjacent files a", AdjacentFilesBB[FILE_A], FileBB[FILE_B]},
      {"adjacent files h", AdjacentFilesBB[FILE_H], FileBB[FILE_G]},
      {"rook a1 with a4 c1", rook_attacks(SQ_A1, squares({SQ_A4, SQ_C1})),
       squares({SQ_A2, SQ_A3, SQ_A4, SQ_B1, SQ_C1})},
      {"bishop d4 blocked f6", bishop_attacks(SQ_D4, squares({SQ_F6, SQ_B2})),
       squares({SQ_E5, SQ_F6, SQ_C3, SQ_B2, SQ_C5, SQ_B6, SQ_A7, SQ_E3, SQ_F2, SQ_G1})},
      {"pseudo knight row", PseudoAttacks[KNIGHT][SQ_E4], 0},
      {"pseudo king row", PseudoAttacks[KING][SQ_E4], 0},
      {"pseudo queen a1", PseudoAttacks[QUEEN][SQ_A1],
       (Rank1BB | FileABB | 0x8040201008040201ULL) & ~squares({SQ_A1})},
      {"distance ring 1 of a1", DistanceRingBB[SQ_A1][0], squares({SQ_A2, SQ_B1, SQ_B2})},
      {"distance ring 8 empty", DistanceRingBB[SQ_D4][7], 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.actual, c.expected) << c.what;
  EXPECT_EQ(SquareDistance[SQ_A1][SQ_H8], 7);
  // Distance is the larger of the file and rank differences: b2 to d3 is two files and one rank,
  // so 2.
  EXPECT_EQ(SquareDistance[SQ_B2][SQ_D3], 2);
  EXPECT_EQ(SquareDistance[SQ_E4][SQ_E4], 0);
}

TEST_F(BitboardTest, DistanceRingsPartitionTheBoard) {
  for (Square s = 0; s < 64; s++) {
    Bitboard all = 0;
    // Ring d is stored at index d - 1. The rings must not overlap, must hold squares at exactly
    // distance d, and together must cover the board except s itself.
    for (int d = 1; d <= 7; d++) {
      EXPECT_EQ(all & DistanceRingBB[s][d - 1], 0u);
      all |= DistanceRingBB[s][d - 1];
      // pop_lsb clears the bit it returns, which is what ends this loop.
      for (Bitboard b = DistanceRingBB[s][d - 1]; b;)
        EXPECT_EQ(SquareDistance[s][pop_lsb(&b)], d);
    }
    EXPECT_EQ(all, ~sq_bb(s));
  }
}

// Whatever index this build uses (bit extract or multiplication): every
// occupancy of each square's relevant squares, then random boards, whose
// bits off the rays and on the edges must not change the answer.
TEST_F(BitboardTest, SliderLookupMatchesRayWalk) {
  for (Square s = 0; s < 64; s++)
    for (bool bishop : {false, true}) {
      Bitboard mask = bishop ? BishopMasks[s] : RookMasks[s];
      const int(*dirs)[2] = bishop ? BishopDirs : RookDirs;
      Bitboard b = 0;
      // The empty occupancy is both the first subset and the sign that all have been visited, so
      // the test has to come after the body.
      do {
        ASSERT_EQ(bishop ? bishop_attacks(s, b) : rook_attacks(s, b), walk(s, b, dirs))
            << (bishop ? "bishop " : "rook ") << s << " occupancy " << b;
        // Steps to the next subset of mask: the subtraction carries through the bits outside mask,
        // and the AND drops them again. With mask 5 the values run 0, 1, 4, 5 and back to 0.
        // Twelve relevant squares thus give 4096 rounds.
        b = (b - mask) & mask;
      } while (b);
    }

  uint64_t state = 12345;
  for (Square s = 0; s < 64; s++)
    for (int i = 0; i < 2000; i++) {
      // Sparse and dense occupancies both matter for the blocker logic.
      Bitboard occ = prng_rand(&state) & prng_rand(&state);
      // The AND of two random words sets about a quarter of the bits, some 16 squares; OR with a
      // third raises that to about 40.
      if (i & 1)
        occ |= prng_rand(&state);
      ASSERT_EQ(rook_attacks(s, occ), walk(s, occ, RookDirs)) << "rook " << s;
      ASSERT_EQ(bishop_attacks(s, occ), walk(s, occ, BishopDirs)) << "bishop " << s;
      ASSERT_EQ(queen_attacks(s, occ), walk(s, occ, RookDirs) | walk(s, occ, BishopDirs));
    }
}

TEST(BitCount, MatchesCountingBitByBit) {
  uint64_t state = 99;
  std::vector<Bitboard> values = {
      0, ~0ULL, 1, 1ULL << 63, 0x8000000000000001ULL, 0x5555555555555555ULL, 0xFF00FF00FF00FF00ULL};
  // Every third value is the AND of two draws, so that sparse words are counted as well as
  // half-full ones.
  for (int i = 0; i < 1000; i++)
    values.push_back(i % 3 ? prng_rand(&state) : prng_rand(&state) & prng_rand(&state));
  for (Bitboard b : values) {
    int n = 0;
    for (int i = 0; i < 64; i++)
      n += (b >> i) & 1;
    ASSERT_EQ(popcount(b), n) << b;
  }
}

TEST_F(BitboardTest, SliderSlicesFillTheirTables) {
  // Each square owns a slice of 2^n entries, n being the bits in its mask. The first slice must
  // start the table and the last must end exactly at its size, so a wrong mask or a gap between
  // slices shows up here.
  EXPECT_EQ(RookAttacks[0], RookTable);
  EXPECT_EQ(BishopAttacks[0], BishopTable);
  EXPECT_EQ(RookAttacks[63] + (1 << popcount(RookMasks[63])), RookTable + 102400);
  EXPECT_EQ(BishopAttacks[63] + (1 << popcount(BishopMasks[63])), BishopTable + 5248);
  // The last square of a ray is left out of the mask, as a piece there has nothing behind it to
  // hide. For a1 that drops a8 and h1 but keeps the rest of the a-file and first rank, although
  // they are edge squares too.
  EXPECT_EQ(RookMasks[SQ_A1], (FileABB | Rank1BB) & ~squares({SQ_A1, SQ_A8, SQ_H1}));
  EXPECT_EQ(BishopMasks[SQ_E4],
            PseudoAttacks[BISHOP][SQ_E4] & ~(Rank1BB | Rank8BB | FileABB | FileHBB));
}

TEST_F(BitboardTest, LineAndBetweenAgreeWithRays) {
  for (Square a = 0; a < 64; a++)
    for (Square b = 0; b < 64; b++) {
      if (a == b)
        continue;
      // On an empty board a queen reaches exactly the squares aligned with her own, so this
      // decides whether a line should exist.
      bool on_line = PseudoAttacks[QUEEN][a] & sq_bb(b);
      EXPECT_EQ(LineBB[a][b] != 0, on_line);
      if (!on_line)
        continue;
      EXPECT_TRUE(LineBB[a][b] & sq_bb(a) && LineBB[a][b] & sq_bb(b));
      EXPECT_EQ(BetweenBB[a][b], BetweenBB[b][a]);
      // Along a rank, file or diagonal each step adds one to the distance: a1 to h8 is 7, with 6
      // squares between.
      EXPECT_EQ(popcount(BetweenBB[a][b]), distance(a, b) - 1);
      EXPECT_EQ(BetweenBB[a][b] & ~LineBB[a][b], 0u);
    }
}

TEST(ScoreTest, PackingRoundTrips) {
  struct Case {
    // The pairs cover both signs in each half and the 16-bit limits.
    int mg, eg;
  } cases[] = {{0, 0},          {-1, 1},         {1, -1},    {-1, -1},
               {32767, -32768}, {-32768, 32767}, {188, 248}, {-2513, -2648}};
  for (const Case &c : cases) {
    Score s = make_score(c.mg, c.eg);
    EXPECT_EQ(mg_value(s), c.mg) << c.mg << "," << c.eg;
    EXPECT_EQ(eg_value(s), c.eg) << c.mg << "," << c.eg;
  }
  // The endgame half sits in the upper 16 bits and the middlegame half is added to it: 65536 - 1 =
  // 65535. A negative middlegame value therefore borrows one from the upper half, and eg_value has
  // to give it back: a plain shift would read 0 here instead of 1.
  EXPECT_EQ(make_score(-1, 1), 65535);
  // Packed scores add and subtract half by half.
  Score a = make_score(-300, 40), b = make_score(120, -700);
  // -300 + 120 = -180 and 40 - 700 = -660. This works while each half stays within 16 bits.
  EXPECT_EQ(mg_value(a + b), -180);
  EXPECT_EQ(eg_value(a + b), -660);
  EXPECT_EQ(mg_value(a - b), -420);
  EXPECT_EQ(eg_value(a - b), 740);
}

TEST(PrngTest, SequenceAndZobristKeysAreFixed) {
  uint64_t state = 1070372;
  EXPECT_EQ(prng_rand(&state), 0x083610fb1cd7c6a5ULL);
  EXPECT_EQ(prng_rand(&state), 0xa37f944be9dfc323ULL);
  EXPECT_EQ(prng_rand(&state), 0xf6abbe2515a93cbbULL);

  test_tables_init();
  // The copy is taken before a second zob_init. Equal bytes show that each call starts the
  // sequence afresh; keys that changed would no longer match hashes already stored.
  Zobrist first = zob;
  zob_init();
  EXPECT_EQ(std::memcmp(&first, &zob, sizeof(zob)), 0);
  // Draw order: 768 piece keys, 8 file keys, 4 castling bits, side, no_pawns.
  EXPECT_EQ(zob.psq[W_PAWN][SQ_A1], 0x083610fb1cd7c6a5ULL);
  // The first two keys equal the first two draws above, which ties the table to that starting
  // state and to its fill order.
  EXPECT_EQ(zob.psq[W_PAWN][SQ_B1], 0xa37f944be9dfc323ULL);
  EXPECT_EQ(zob.enpassant[FILE_A], 0x7d56d658294a9988ULL);
  EXPECT_EQ(zob.castling[WHITE_OO], 0x67e85e44a0c80f99ULL);
  EXPECT_EQ(zob.castling[BLACK_OOO], 0x5e4fcb4dcee585c3ULL);
  EXPECT_EQ(zob.side, 0x4416f6191e3975a5ULL);
  EXPECT_EQ(zob.no_pawns, 0x0c6f19a61656271dULL);
  EXPECT_EQ(zob.castling[0], 0u);
  // The index is a set of castling rights, and its key is the XOR of the single-right keys. Rights
  // can then be removed from a hash in one step, whatever the combination.
  EXPECT_EQ(zob.castling[15],
            zob.castling[1] ^ zob.castling[2] ^ zob.castling[4] ^ zob.castling[8]);
  EXPECT_EQ(zob.castling[6], zob.castling[2] ^ zob.castling[4]);
  for (Square s = 0; s < 64; s++) {
    // Codes 0, 7 and 8 belong to no piece. Their zero keys leave a hash unchanged when XORed in.
    EXPECT_EQ(zob.psq[NO_PIECE][s], 0u);
    EXPECT_EQ(zob.psq[7][s], 0u);
    EXPECT_EQ(zob.psq[8][s], 0u);
  }
}

TEST(PieceTablesTest, ValuesByCode) {
  test_tables_init();
  // A black piece has the code of the white one plus 8.
  for (PieceType pt = PAWN; pt <= KING; pt++) {
    EXPECT_EQ(PieceValue[MG][pt], PieceValue[MG][pt + 8]);
    EXPECT_EQ(PieceValue[EG][pt], PieceValue[EG][pt + 8]);
    // Black's value lies in the upper 16 bits and White's in the lower, so one sum can carry both
    // sides' material. A queen adds 2513 for White and 2513 << 16 for Black; pawns and kings add
    // nothing.
    EXPECT_EQ(NonPawnPieceValue[pt + 8], pt == PAWN || pt == KING ? 0 : PieceValue[MG][pt] << 16);
    EXPECT_EQ(NonPawnPieceValue[pt], pt == PAWN || pt == KING ? 0 : PieceValue[MG][pt]);
    // Piece types start at 1, hence the leading space in the string.
    EXPECT_EQ(PieceToChar[pt], " PNBRQK"[pt]);
    EXPECT_EQ(PieceToChar[pt + 8], " pnbrqk"[pt]);
  }
  EXPECT_EQ(PieceValue[MG][W_QUEEN], 2513);
  EXPECT_EQ(PieceValue[EG][B_ROOK], 1371);
  EXPECT_EQ(PieceValue[MG][B_KING], 0);
}

}  // namespace
