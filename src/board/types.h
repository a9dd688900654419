// Small value types shared by every subsystem: squares, pieces, moves,
// values, packed midgame/endgame scores.
#pragma once

#include <cstdint>
#include <cstdlib>

typedef uint64_t Bitboard;
typedef uint64_t Key;
typedef int Square;
typedef int File;
typedef int Rank;
typedef int Color;
typedef int PieceType;
typedef int Piece;
typedef int Value;
typedef int Depth;
// Both halves add and subtract in one integer operation, which is why sums such as psq are kept in
// this form.
typedef int32_t Score;
// A move needs 16 bits; it is kept in 32-bit slots wherever it is stored
// next to a score or in a table so that loads stay aligned.
typedef uint32_t Move;

enum : int { WHITE = 0, BLACK = 1 };
enum : int { NO_PIECE_TYPE = 0, PAWN = 1, KNIGHT, BISHOP, ROOK, QUEEN, KING };
// Colour * 8 + type: the black codes start at 9, so that the low three bits are the type and the
// next bit the colour.
enum : int {
  NO_PIECE = 0,
  W_PAWN = 1,
  W_KNIGHT,
  W_BISHOP,
  W_ROOK,
  W_QUEEN,
  W_KING,
  B_PAWN = 9,
  B_KNIGHT,
  B_BISHOP,
  B_ROOK,
  B_QUEEN,
  B_KING
};

// Rank * 8 + file, so a step up the board is +8 and a step towards the h-file +1.
enum : int {
  SQ_A1,
  SQ_B1,
  SQ_C1,
  SQ_D1,
  SQ_E1,
  SQ_F1,
  SQ_G1,
  SQ_H1,
  SQ_A2,
  SQ_B2,
  SQ_C2,
  SQ_D2,
  SQ_E2,
  SQ_F2,
  SQ_G2,
  SQ_H2,
  SQ_A3,
  SQ_B3,
  SQ_C3,
  SQ_D3,
  SQ_E3,
  SQ_F3,
  SQ_G3,
  SQ_H3,
  SQ_A4,
  SQ_B4,
  SQ_C4,
  SQ_D4,
  SQ_E4,
  SQ_F4,
  SQ_G4,
  SQ_H4,
  SQ_A5,
  SQ_B5,
  SQ_C5,
  SQ_D5,
  SQ_E5,
  SQ_F5,
  SQ_G5,
  SQ_H5,
  SQ_A6,
  SQ_B6,
  SQ_C6,
  SQ_D6,
  SQ_E6,
  SQ_F6,
  SQ_G6,
  SQ_H6,
  SQ_A7,
  SQ_B7,
  SQ_C7,
  SQ_D7,
  SQ_E7,
  SQ_F7,
  SQ_G7,
  SQ_H7,
  SQ_A8,
  SQ_B8,
  SQ_C8,
  SQ_D8,
  SQ_E8,
  SQ_F8,
  SQ_G8,
  SQ_H8
};
enum : int { FILE_A, FILE_B, FILE_C, FILE_D, FILE_E, FILE_F, FILE_G, FILE_H };
enum : int { RANK_1, RANK_2, RANK_3, RANK_4, RANK_5, RANK_6, RANK_7, RANK_8 };

// One bit for each right; 15 serves both as the mask and as the largest valid value.
enum : int { WHITE_OO = 1, WHITE_OOO = 2, BLACK_OO = 4, BLACK_OOO = 8, ANY_CASTLING = 15 };

enum : int { NORMAL = 0, PROMOTION = 1, ENPASSANT = 2, CASTLING = 3 };
// Both have equal origin and destination (65 is 1 << 6 | 1, b1 to b1), so move_is_ok refuses them
// and no real move can collide with them.
enum : Move { MOVE_NONE = 0, MOVE_NULL = 65 };

// Mate scores within reach of the search lie beyond 32000 - 256 = 31744. The largest value, 32002,
// still fits a signed 16-bit field.
enum : int {
  VALUE_ZERO = 0,
  VALUE_DRAW = 0,
  VALUE_KNOWN_WIN = 10000,
  VALUE_MATE = 32000,
  VALUE_INFINITE = 32001,
  VALUE_NONE = 32002,
  MAX_PLY = 128,
  VALUE_MATE_IN_MAX_PLY = VALUE_MATE - 2 * MAX_PLY,
  VALUE_MATED_IN_MAX_PLY = -VALUE_MATE_IN_MAX_PLY,
};

enum : int {
  PawnValueMg = 188,
  PawnValueEg = 248,
  KnightValueMg = 753,
  KnightValueEg = 832,
  BishopValueMg = 814,
  BishopValueEg = 890,
  RookValueMg = 1285,
  RookValueEg = 1371,
  QueenValueMg = 2513,
  QueenValueEg = 2648,
};
enum : int { MG = 0, EG = 1 };

// Scale factors of the evaluation (endgame scaling).
enum : int { SF_DRAW = 0, SF_ONE_PAWN = 48, SF_NORMAL = 64, SF_MAX = 128, SF_NONE = 255 };

// A move with its ordering score; move lists are arrays of these.
struct ScoredMove {
  Move move;
  int value;
};

extern int PieceValue[2][16];
extern int NonPawnPieceValue[16];

constexpr inline File file_of(Square s) { return s & 7; }
constexpr inline Rank rank_of(Square s) { return s >> 3; }
constexpr inline Square make_square(File f, Rank r) { return r * 8 + f; }
// XOR with 56 flips the three rank bits and keeps the file: for Black e2 (12) becomes e7 (52).
constexpr inline Square relative_square(Color c, Square s) { return s ^ (c * 56); }
constexpr inline Rank relative_rank(Color c, Rank r) { return r ^ (c * 7); }
constexpr inline Rank relative_rank_s(Color c, Square s) { return relative_rank(c, rank_of(s)); }
constexpr inline int pawn_push(Color c) { return c == WHITE ? 8 : -8; }

// An empty square gives 0, the same as WHITE, so test for NO_PIECE before asking for a colour.
constexpr inline Color color_of(Piece pc) { return pc >> 3; }
constexpr inline PieceType type_of(Piece pc) { return pc & 7; }
constexpr inline Piece make_piece(Color c, PieceType pt) { return c * 8 + pt; }

// Layout from the low end: 6 bits destination, 6 bits origin, 2 bits promotion piece, 2 bits move
// type.
constexpr inline Square from_sq(Move m) { return (m >> 6) & 63; }
constexpr inline Square to_sq(Move m) { return m & 63; }
constexpr inline int from_to(Move m) { return m & 4095; }
constexpr inline int move_type(Move m) { return (m >> 14) & 3; }
// Gives KNIGHT for moves that do not promote, whose two bits are 0; look at move_type first.
constexpr inline PieceType promotion_type(Move m) { return ((m >> 12) & 3) + KNIGHT; }
// The type bits stay 0, which is NORMAL: e2e4 is 12 << 6 | 28 = 796.
constexpr inline Move make_move(Square from, Square to) { return Move(to | (from << 6)); }
// promo must be KNIGHT to QUEEN, or its offset spills into the type bits. e7e8 with a queen is 60
// + 3328 + 16384 + 12288 = 32060.
constexpr inline Move make_special(int type, Square from, Square to, PieceType promo = KNIGHT) {
  return Move(to | (from << 6) | (type << 14) | ((promo - KNIGHT) << 12));
}
constexpr inline Move make_promotion(Square from, Square to, PieceType pt) {
  return make_special(PROMOTION, from, to, pt);
}
// A real move never has the same origin and destination.
constexpr inline bool move_is_ok(Move m) { return from_sq(m) != to_sq(m); }

// Subtracting the ply makes a nearer mate score higher: 31997 at ply 3 against 31995 at ply 5.
constexpr inline Value mate_in(int ply) { return VALUE_MATE - ply; }
constexpr inline Value mated_in(int ply) { return ply - VALUE_MATE; }

// Score: eg * 65536 + mg in one 32-bit integer.
constexpr inline Score make_score(int mg, int eg) { return Score(uint32_t(eg) << 16) + mg; }
constexpr inline Value mg_value(Score s) { return int16_t(uint16_t(uint32_t(s))); }
// Adding 32768 first undoes the borrow of a negative mg: 1310710 + 32768 shifted down gives 20,
// where a bare shift would give 19.
constexpr inline Value eg_value(Score s) { return int16_t(uint16_t(uint32_t(s + 32768) >> 16)); }
