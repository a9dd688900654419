// Precomputed bitboard tables and the slider lookup.
#pragma once

#include "board/types.h"
#include "platform/arch.h"

#if TARVIK_PEXT
#include <immintrin.h>
#endif

constexpr Bitboard FileABB = 0x0101010101010101ULL;
constexpr Bitboard FileHBB = FileABB << 7;
constexpr Bitboard Rank1BB = 0xFFULL;
constexpr Bitboard Rank8BB = Rank1BB << 56;

extern Bitboard SquareBB[64];
extern Bitboard FileBB[8];
extern Bitboard RankBB[8];
extern Bitboard AdjacentFilesBB[8];
extern Bitboard InFrontBB[2][8];
extern Bitboard ForwardBB[2][64];
extern Bitboard PawnAttackSpan[2][64];
extern Bitboard PassedPawnMask[2][64];
extern int SquareDistance[64][64];
extern Bitboard DistanceRingBB[64][8];
extern Bitboard StepAttacksBB[16][64];
extern Bitboard PseudoAttacks[8][64];
extern Bitboard LineBB[64][64];
extern Bitboard BetweenBB[64][64];
extern Bitboard RookMasks[64];
extern Bitboard BishopMasks[64];
extern Bitboard *RookAttacks[64];
extern Bitboard *BishopAttacks[64];
extern Bitboard RookTable[102400];
extern Bitboard BishopTable[5248];
extern const int RookDeltas[4];
extern const int BishopDeltas[4];

void bitboards_init();
uint64_t prng_rand(uint64_t *state);
// Attacks of a slider on s by walking its rays: the reference the lookup
// tables are built from. deltas is RookDeltas or BishopDeltas.
Bitboard sliding_attacks(Square s, Bitboard occupied, const int deltas[4]);

// Index of an occupancy into the attack slice of s. With the parallel bit
// extract instruction the index is the masked bits packed together;
// without it, a multiplication by a per-square constant gathers them into
// the top bits (any collisions it makes join occupancies with equal attacks).
#if TARVIK_PEXT
inline unsigned rook_index(Square s, Bitboard occupied) {
  return unsigned(_pext_u64(occupied, RookMasks[s]));
}
inline unsigned bishop_index(Square s, Bitboard occupied) {
  return unsigned(_pext_u64(occupied, BishopMasks[s]));
}
#else
extern const Bitboard RookMagics[64];
extern const Bitboard BishopMagics[64];
extern unsigned RookShifts[64];
extern unsigned BishopShifts[64];
inline unsigned rook_index(Square s, Bitboard occupied) {
  return unsigned(((occupied & RookMasks[s]) * RookMagics[s]) >> RookShifts[s]);
}
inline unsigned bishop_index(Square s, Bitboard occupied) {
  return unsigned(((occupied & BishopMasks[s]) * BishopMagics[s]) >> BishopShifts[s]);
}
#endif

inline Bitboard rook_attacks(Square s, Bitboard occupied) {
  return RookAttacks[s][rook_index(s, occupied)];
}
inline Bitboard bishop_attacks(Square s, Bitboard occupied) {
  return BishopAttacks[s][bishop_index(s, occupied)];
}
inline Bitboard queen_attacks(Square s, Bitboard occupied) {
  return rook_attacks(s, occupied) | bishop_attacks(s, occupied);
}
// Attacks of a piece type from s under the given occupancy (not pawns).
inline Bitboard attacks_bb(PieceType pt, Square s, Bitboard occupied) {
  switch (pt) {
  case BISHOP: return bishop_attacks(s, occupied);
  case ROOK: return rook_attacks(s, occupied);
  case QUEEN: return queen_attacks(s, occupied);
  default: return StepAttacksBB[pt][s];
  }
}

inline Square lsb(Bitboard b) { return __builtin_ctzll(b); }
inline Square msb(Bitboard b) { return 63 ^ __builtin_clzll(b); }
inline Square pop_lsb(Bitboard *b) {
  Square s = lsb(*b);
  *b &= *b - 1;
  return s;
}
inline bool more_than_one(Bitboard b) { return (b & (b - 1)) != 0; }

constexpr Bitboard sq_bb(Square s) { return Bitboard(1) << s; }
inline int distance(Square a, Square b) { return SquareDistance[a][b]; }
inline int file_distance(Square a, Square b) { return std::abs(file_of(a) - file_of(b)); }
inline int rank_distance(Square a, Square b) { return std::abs(rank_of(a) - rank_of(b)); }
inline bool aligned(Square a, Square b, Square c) { return (LineBB[a][b] & SquareBB[c]) != 0; }

// Shift a bitboard one step in a direction, dropping what leaves the board.
template <int D> constexpr Bitboard shift_bb(Bitboard b) {
  return D == 8    ? b << 8
         : D == -8 ? b >> 8
         : D == 9  ? (b & ~FileHBB) << 9
         : D == 7  ? (b & ~FileABB) << 7
         : D == -7 ? (b & ~FileHBB) >> 7
         : D == -9 ? (b & ~FileABB) >> 9
                   : 0;
}
