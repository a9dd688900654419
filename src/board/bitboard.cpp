/*
 * Defines the global attack and geometry tables and fills them in bitboards_init. The order of the
 * fill matters: single squares and distances come first because the ray walk and the step attacks
 * test them, then the slider tables, then the empty-board attacks read through those tables, and
 * last the line and between sets. Tables filled with |= rely on globals starting at zero.
 */
#include "board/bitboard.h"

#include <algorithm>

Bitboard SquareBB[64];
Bitboard FileBB[8];
Bitboard RankBB[8];
Bitboard AdjacentFilesBB[8];
Bitboard InFrontBB[2][8];
Bitboard ForwardBB[2][64];
Bitboard PawnAttackSpan[2][64];
Bitboard PassedPawnMask[2][64];
int SquareDistance[64][64];
Bitboard DistanceRingBB[64][8];
Bitboard StepAttacksBB[16][64];
Bitboard PseudoAttacks[8][64];
Bitboard LineBB[64][64];
Bitboard BetweenBB[64][64];
Bitboard RookMasks[64];
Bitboard BishopMasks[64];
Bitboard *RookAttacks[64];
Bitboard *BishopAttacks[64];
Bitboard RookTable[102400];
Bitboard BishopTable[5248];
const int RookDeltas[4] = {8, 1, -8, -1};
const int BishopDeltas[4] = {9, -7, -9, 7};

// An xorshift generator with a final multiplication. The state must not be zero, since shifts and
// xors of zero give zero for ever.
uint64_t prng_rand(uint64_t *state) {
  uint64_t s = *state;
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  *state = s;
  return s * 0x2545F4914F6CDD1DULL;
}

// Ray walk used to build the tables; the distance test stops a ray at the
// board edge instead of wrapping to the other side.
Bitboard sliding_attacks(Square s, Bitboard occupied, const int deltas[4]) {
  Bitboard attacks = 0;
  for (int i = 0; i < 4; i++) {
    for (Square t = s + deltas[i]; t >= 0 && t < 64 && SquareDistance[t - deltas[i]][t] == 1;
         t += deltas[i]) {
      // Added before the occupancy test, so the first blocker, of either colour, belongs to the
      // attacks.
      attacks |= SquareBB[t];
      if (occupied & SquareBB[t])
        break;
    }
  }
  return attacks;
}

#if !TARVIK_PEXT
unsigned RookShifts[64];
unsigned BishopShifts[64];
#endif

namespace {

typedef unsigned (*IndexFn)(Square, Bitboard);

void init_sliders(Bitboard table[], Bitboard *attacks[], Bitboard masks[], unsigned shifts[],
                  const int deltas[4], IndexFn index) {
  Bitboard *slice = table;
  for (Square s = 0; s < 64; s++) {
    // A piece on a ray's last square cannot change the attacks, so edge squares are left out,
    // except along an edge s itself stands on.
    Bitboard edges =
        ((Rank1BB | Rank8BB) & ~RankBB[rank_of(s)]) | ((FileABB | FileHBB) & ~FileBB[file_of(s)]);
    attacks[s] = slice;
    // Mask and shift are stored before the loop because index reads them. For a rook on a1 the
    // mask drops a8 and h1, leaving 12 squares, a shift of 52 and a slice of 4096 entries.
    masks[s] = sliding_attacks(s, 0, deltas) & ~edges;
    if (shifts)
      shifts[s] = unsigned(64 - popcount(masks[s]));
    Bitboard b = 0;
    do {
      attacks[s][index(s, b)] = sliding_attacks(s, b, deltas);
      slice++;
      // Steps to the next subset of the mask, returning to zero after the full mask: for binary
      // 101, b runs 000, 001, 100, 101, 000.
      b = (b - masks[s]) & masks[s];
    } while (b);
  }
}

void init_step_attacks() {
  static const int pawn[2] = {7, 9};
  static const int knight[8] = {17, 15, 10, 6, -6, -10, -15, -17};
  static const int king[8] = {9, 7, -7, -9, 8, 1, -1, -8};
  for (Color c = WHITE; c <= BLACK; c++)
    for (PieceType pt : {PAWN, KNIGHT, KING}) {
      const int *d = pt == PAWN ? pawn : pt == KNIGHT ? knight : king;
      int n = pt == PAWN ? 2 : 8;
      for (Square s = 0; s < 64; s++)
        for (int i = 0; i < n; i++) {
          Square to = c == WHITE ? s + d[i] : s - d[i];
          // Drops steps that wrap round the board: a knight on h1 plus 10 lands on b3, six files
          // away.
          if (to >= 0 && to < 64 && SquareDistance[s][to] <= 2)
            StepAttacksBB[make_piece(c, pt)][s] |= SquareBB[to];
        }
    }
}

}  // namespace

void bitboards_init() {
  for (Square s = 0; s < 64; s++)
    SquareBB[s] = 1ULL << s;
  for (int i = 0; i < 8; i++) {
    FileBB[i] = FileABB << i;
    RankBB[i] = Rank1BB << (8 * i);
  }
  for (File f = FILE_A; f <= FILE_H; f++)
    AdjacentFilesBB[f] = (f > FILE_A ? FileBB[f - 1] : 0) | (f < FILE_H ? FileBB[f + 1] : 0);

  InFrontBB[BLACK][0] = InFrontBB[WHITE][7] = 0;
  for (Rank r = RANK_1; r < RANK_8; r++) {
    InFrontBB[BLACK][r + 1] = InFrontBB[BLACK][r] | RankBB[r];
    InFrontBB[WHITE][r] = ~InFrontBB[BLACK][r + 1];
  }

  for (Color c = WHITE; c <= BLACK; c++)
    for (Square s = 0; s < 64; s++) {
      Bitboard ahead = InFrontBB[c][rank_of(s)];
      ForwardBB[c][s] = ahead & FileBB[file_of(s)];
      PawnAttackSpan[c][s] = ahead & AdjacentFilesBB[file_of(s)];
      PassedPawnMask[c][s] = ahead & (FileBB[file_of(s)] | AdjacentFilesBB[file_of(s)]);
    }

  for (Square a = 0; a < 64; a++)
    for (Square b = 0; b < 64; b++) {
      int d = std::max(file_distance(a, b), rank_distance(a, b));
      SquareDistance[a][b] = d;
      // Ring 0 holds the adjacent squares; distance zero would index -1.
      if (d)
        DistanceRingBB[a][d - 1] |= SquareBB[b];
    }

  init_step_attacks();

#if TARVIK_PEXT
  unsigned *rook_shifts = nullptr, *bishop_shifts = nullptr;
#else
  unsigned *rook_shifts = RookShifts, *bishop_shifts = BishopShifts;
#endif
  init_sliders(RookTable, RookAttacks, RookMasks, rook_shifts, RookDeltas, rook_index);
  init_sliders(BishopTable, BishopAttacks, BishopMasks, bishop_shifts, BishopDeltas, bishop_index);

  for (Square s1 = 0; s1 < 64; s1++) {
    PseudoAttacks[BISHOP][s1] = bishop_attacks(s1, 0);
    PseudoAttacks[ROOK][s1] = rook_attacks(s1, 0);
    PseudoAttacks[QUEEN][s1] = PseudoAttacks[BISHOP][s1] | PseudoAttacks[ROOK][s1];
    for (PieceType pt : {BISHOP, ROOK})
      for (Square s2 = 0; s2 < 64; s2++) {
        // Unaligned pairs keep zero entries, so aligned() is false for them.
        if (!(PseudoAttacks[pt][s1] & SquareBB[s2]))
          continue;
        LineBB[s1][s2] =
            (attacks_bb(pt, s1, 0) & attacks_bb(pt, s2, 0)) | SquareBB[s1] | SquareBB[s2];
        // Each slider is blocked by the other's square, so only squares strictly between remain:
        // a1 and a4 give a2 and a3.
        BetweenBB[s1][s2] = attacks_bb(pt, s1, SquareBB[s2]) & attacks_bb(pt, s2, SquareBB[s1]);
      }
  }
}
