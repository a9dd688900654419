/*
 * Scores endgames with few pieces by rules of their own, and answers king and pawn against king
 * from a table of solved positions. Callers reach the functions through endgame_funcs, indexed by
 * the EG_ codes. The first group returns a value, turned to the side to move by signed_result; the
 * second returns a scale factor, or SF_NONE when its rule does not apply. Rules that depend on the
 * pawn's place first turn the board with normalize. bitbases_init has to run before EvaluateKPK or
 * ScaleKPKP is used, since both probe the shared KPKBitbase, which is not written afterwards.
 */
#include "eval/endgame.h"

#include <cstdio>
#include <cstdlib>

#include "movegen/movegen.h"

// The order must match the EG_ enum in the header, because the codes are used as plain indexes.
// Entry 0 is null, so a caller tests the code for EG_NONE before calling through the table.
const EndgameFn endgame_funcs[EG_COUNT] = {
    nullptr,      EvaluateKPK,  EvaluateKNNK, EvaluateKBNK, EvaluateKRKP, EvaluateKRKB,
    EvaluateKRKN, EvaluateKQKP, EvaluateKQKR, EvaluateKXK,  ScaleKNPK,    ScaleKNPKB,
    ScaleKRPKR,   ScaleKRPKB,   ScaleKBPKB,   ScaleKBPKN,   ScaleKBPPKB,  ScaleKRPPKRP,
    ScaleKBPsK,   ScaleKQKRPs,  ScaleKPsK,    ScaleKPKP,
};

namespace {

// Drive the weak king to the edge.
const int PushToEdges[64] = {
    100, 90, 80, 70, 70, 80, 90, 100, 90, 70, 60, 50, 50,  60, 70, 90, 80, 60, 40, 30,  30, 40,
    60,  80, 70, 50, 30, 20, 20, 30,  50, 70, 70, 50, 30,  20, 20, 30, 50, 70, 80, 60,  40, 30,
    30,  40, 60, 80, 90, 70, 60, 50,  50, 60, 70, 90, 100, 90, 80, 70, 70, 80, 90, 100,
};

// Drive the weak king towards a1 or h8 (the corners a dark bishop covers).
const int PushToCorners[64] = {
    200, 190, 180, 170, 160, 150, 140, 130, 190, 180, 170, 160, 150, 140, 130, 140,
    180, 170, 155, 140, 140, 125, 140, 150, 170, 160, 140, 120, 110, 140, 150, 160,
    160, 150, 140, 110, 120, 140, 160, 170, 150, 140, 125, 140, 140, 155, 170, 180,
    140, 130, 140, 150, 160, 170, 180, 190, 130, 140, 150, 160, 170, 180, 190, 200,
};

// By the distance between the kings (PushClose) or between the weak king and
// its knight (PushAway).
const int PushClose[8] = {0, 0, 100, 80, 60, 40, 20, 10};
const int PushAway[8] = {0, 5, 20, 40, 60, 80, 90, 100};
// By the relative rank of the more advanced strong pawn.
const int KRPPKRPScaleFactors[8] = {0, 9, 10, 14, 21, 44, 0, 0};

// Results of the endgame rules below.
// KXK: the known-win bonus is added while the result stays below
// VALUE_MATE_IN_MAX_PLY - 1; past that the result is that bound.
constexpr int KXKBonusLimit = 21742;
// KRKP: the defending king shelters its pawn, or the kings race to it.
constexpr int KRKPShelteredPawn = 80;
constexpr int KRKPRace = 200;
constexpr int KRKPPerKingDistance = 8;
// KRPKB with a rook pawn: on the fifth rank, the defending king near the
// promotion path or not; on the sixth, the bishop guarding its square.
constexpr int KRPKBBlockedScale = 24;
constexpr int KRPKBFifthRankScale = 48;
constexpr int KRPKBSixthRankScale = 8;
// KRPKR: the escort rules lose this much per square of king or pawn
// distance; the low-pawn rules' factors.
constexpr int KRPKRPerKingDistance = 2;
constexpr int KRPKRPerPawnDistance = 8;
constexpr int KRPKRKingOnFileScale = 10;
constexpr int KRPKRKingBesideScale = 24;
constexpr int KRPKRKingBesidePerDistance = 2;

// Bit 0 is a1, a dark square, so the lowest byte 0x55 marks a1, c1, e1 and g1.
constexpr Bitboard DarkSquares = 0xAA55AA55AA55AA55ULL;

// Shifting by a square brings its colour bit to the bottom; the XOR is 1 when the two differ. For
// a1 (bit set) and h1 (bit clear) the result is true.
inline bool opposite_colors(Square a, Square b) {
  return ((DarkSquares >> a) ^ (DarkSquares >> b)) & 1;
}

// The rules compute from the strong side's point of view; this negates the result when the weak
// side is to move.
inline int signed_result(const Pos *pos, Color strongSide, int result) {
  return stm(pos) == strongSide ? result : -result;
}

// Mirror so that strongSide plays White with its pawn on files a-d.
inline Square normalize(const Pos *pos, Color strongSide, Square sq) {
  // The test looks at the pawn's file on the real board, not at sq, so the squares of one position
  // are all mirrored or all left alone. With a g-pawn, file 6 becomes 6 ^ 7 = 1, the b-file.
  // strongSide must have a pawn.
  if (file_of(square_of(pos, strongSide, PAWN)) >= FILE_E)
    sq ^= 7;
  return relative_square(strongSide, sq);
}

// One bit per kpk_index, set when the pawn side wins.
uint32_t KPKBitbase[6144];

// us: side to move; wksq, psq: the pawn side's king and pawn (as White, pawn
// on files a-d); bksq: the lone king.
inline unsigned kpk_index(Color us, Square bksq, Square wksq, Square psq) {
  // Packs the position into 18 bits: white king 0-5, black king 6-11, side to move 12, pawn file
  // 13-14, and the pawn's distance from rank 7 in 15-17. A pawn on a2 with kings on a1 and a8,
  // White to move, gives 64 * 56 + 32768 * 5 = 167424. A pawn on rank 1 or 8 has no valid index.
  return unsigned(wksq + 64 * bksq + 4096 * us + 8192 * file_of(psq) +
                  32768 * (RANK_7 - rank_of(psq)));
}

// Separate bits let the results of several successors be ORed together. An invalid position is 0,
// so an illegal move adds nothing to that union.
enum : uint8_t { KPK_INVALID = 0, KPK_UNKNOWN = 1, KPK_DRAW = 2, KPK_WIN = 4 };

// Settles the positions that can be judged without looking at successors; kpk_classify_step works
// outwards from these.
uint8_t kpk_classify_initial(unsigned idx) {
  // Undoes the packing of kpk_index; the two must change together.
  Square wk = idx & 63, bk = (idx >> 6) & 63,
         psq = make_square((idx >> 13) & 3, RANK_7 - (idx >> 15));
  Color us = (idx >> 12) & 1;
  const Bitboard *kingSteps = StepAttacksBB[W_KING];
  // Unreachable placings: kings touching, a king on the pawn's square, or the lone king attacked
  // by the pawn when it is not its turn.
  if (distance(wk, bk) <= 1 || wk == psq || bk == psq ||
      (us == WHITE && (StepAttacksBB[W_PAWN][psq] & sq_bb(bk))))
    return KPK_INVALID;
  // The pawn promotes at once and the new queen cannot be taken: the lone king is more than one
  // step from the promotion square, or the white king guards it.
  if (us == WHITE && rank_of(psq) == RANK_7 && wk != psq + 8 &&
      (distance(bk, psq + 8) > 1 || (kingSteps[wk] & sq_bb(psq + 8))))
    return KPK_WIN;
  // The lone king draws if it has no square to go to, or if it can take an unguarded pawn. With
  // pawn a7, white king a6 and black king a8, the squares a7, b7 and b8 are all covered, so the
  // position is a draw.
  if (us == BLACK && (!(kingSteps[bk] & ~(kingSteps[wk] | StepAttacksBB[W_PAWN][psq])) ||
                      (kingSteps[bk] & sq_bb(psq) & ~kingSteps[wk])))
    return KPK_DRAW;
  return KPK_UNKNOWN;
}

// Derives one position from its successors, in which the other side is to move. One good successor
// is enough for the mover; a bad verdict needs every legal successor to be known and bad.
uint8_t kpk_classify_step(const uint8_t *db, unsigned idx) {
  Square wk = idx & 63, bk = (idx >> 6) & 63,
         psq = make_square((idx >> 13) & 3, RANK_7 - (idx >> 15));
  Color us = (idx >> 12) & 1;
  uint8_t r = 0;
  if (us == WHITE) {
    for (Bitboard b = StepAttacksBB[W_KING][wk]; b;)
      r |= db[kpk_index(BLACK, bk, pop_lsb(&b), psq)];
    // A push onto a king lands on an invalid entry and adds nothing. The rank test keeps the index
    // in range, since a pawn on rank 8 cannot be encoded.
    if (rank_of(psq) < RANK_7)
      r |= db[kpk_index(BLACK, bk, wk, psq + 8)];
    // The square passed over must be tested here, because the entry for the position after the
    // double push only shows whether the target square is taken.
    if (rank_of(psq) == RANK_2 && psq + 8 != wk && psq + 8 != bk)
      r |= db[kpk_index(BLACK, bk, wk, psq + 16)];
  } else {
    for (Bitboard b = StepAttacksBB[W_KING][bk]; b;)
      r |= db[kpk_index(WHITE, pop_lsb(&b), wk, psq)];
  }
  uint8_t good = us == WHITE ? KPK_WIN : KPK_DRAW;
  uint8_t bad = us == WHITE ? KPK_DRAW : KPK_WIN;
  // Good is tested before unknown, so a position can be settled while some of its successors are
  // still open.
  if (r & good)
    return good;
  // If r stays 0 there was no legal move. For White that gives a draw; the matching black
  // positions were already drawn by kpk_classify_initial.
  return (r & KPK_UNKNOWN) ? uint8_t(KPK_UNKNOWN) : bad;
}

}  // namespace

// Solves king and pawn against king by repeated passes over a byte table and keeps one bit per
// position. The bits are cleared first, so a second call starts afresh.
void bitbases_init() {
  // 64 * 64 king squares * 2 sides * 4 files * 6 ranks = 196608 positions, which is also 6144
  // words of 32 bits.
  constexpr unsigned N = 196608;
  for (unsigned i = 0; i < 6144; i++)
    KPKBitbase[i] = 0;
  uint8_t *db = static_cast<uint8_t *>(malloc(N));
  if (!db) {
    // Without the bitbase every KPK position reads as a draw.
    fprintf(stderr, "Unable to allocate the KPK bitbase work area\n");
    return;
  }
  for (unsigned i = 0; i < N; i++)
    db[i] = kpk_classify_initial(i);
  // Passes repeat until one changes nothing. This must end, because a pass sets changed only by
  // settling an unknown entry, and a settled entry is not visited again. Results are written in
  // place, so later entries in a pass already use them.
  for (bool changed = true; changed;) {
    changed = false;
    for (unsigned i = 0; i < N; i++)
      if (db[i] == KPK_UNKNOWN && (db[i] = kpk_classify_step(db, i)) != KPK_UNKNOWN)
        changed = true;
  }
  // Entries still unknown after the last pass get no bit: White could not force a win from them,
  // so they read as draws.
  for (unsigned i = 0; i < N; i++)
    if (db[i] == KPK_WIN)
      KPKBitbase[i / 32] |= 1u << (i % 32);
  free(db);
}

// Returns true if the pawn side wins. The squares must already be normalised, with the pawn on
// files a-d and ranks 2-7, and us is WHITE when the pawn side is to move.
bool bitbases_probe(Square wksq, Square psq, Square bksq, Color us) {
  unsigned idx = kpk_index(us, bksq, wksq, psq);
  return KPKBitbase[idx / 32] & (1u << (idx % 32));
}

// ---- Evaluation functions ----

int EvaluateKXK(const Pos *pos, Color strongSide) {
  Color weakSide = strongSide ^ 1;
  if (stm(pos) == weakSide) {
    ScoredMove list[MAX_MOVES];
    // generate_legal returns the end of the list, so an end equal to the start means the weak side
    // has no legal move, and the score is a draw whatever the material.
    if (generate_legal(pos, list) == list)
      return VALUE_DRAW;
  }
  Square winnerK = king_square(pos, strongSide), loserK = king_square(pos, weakSide);
  // Besides material, the score rises as the weak king nears the edge and the kings approach,
  // which gives the search a gradient towards mate. A king in the corner with the other two
  // squares away adds 100 + 100.
  int result = non_pawn_material_c(pos, strongSide) +
               PawnValueEg * piece_count(pos, strongSide, PAWN) + PushToEdges[loserK] +
               PushClose[distance(winnerK, loserK)];
  // The known-win bonus needs a force that can mate: a queen or rook, bishop and knight, or
  // bishops on both colours. Two bishops on the same colour do not qualify.
  Bitboard bishops = pieces_cp(pos, strongSide, BISHOP);
  if (pieces_cpp(pos, strongSide, QUEEN, ROOK) ||
      (bishops && (pieces_cp(pos, strongSide, KNIGHT) ||
                   ((bishops & DarkSquares) && (bishops & ~DarkSquares)))))
    result = result <= KXKBonusLimit ? result + VALUE_KNOWN_WIN : VALUE_MATE_IN_MAX_PLY - 1;
  return signed_result(pos, strongSide, result);
}

int EvaluateKBNK(const Pos *pos, Color strongSide) {
  Square winnerK = king_square(pos, strongSide);
  Square loserK = king_square(pos, strongSide ^ 1);
  // PushToCorners favours a1 and h8, which a dark bishop covers. For a light bishop both kings are
  // flipped top to bottom, so a8 (56) becomes a1 (0) and scores 200. The distance between the
  // kings is unchanged by the flip.
  if (!(DarkSquares & sq_bb(square_of(pos, strongSide, BISHOP)))) {
    winnerK ^= 56;
    loserK ^= 56;
  }
  int result = VALUE_KNOWN_WIN + PushClose[distance(winnerK, loserK)] + PushToCorners[loserK];
  return signed_result(pos, strongSide, result);
}

int EvaluateKPK(const Pos *pos, Color strongSide) {
  Square wksq = normalize(pos, strongSide, king_square(pos, strongSide));
  Square bksq = normalize(pos, strongSide, king_square(pos, strongSide ^ 1));
  Square psq = normalize(pos, strongSide, square_of(pos, strongSide, PAWN));
  // The bitbase knows the pawn side as White, so us says whether that side is to move, not its
  // real colour.
  Color us = stm(pos) == strongSide ? WHITE : BLACK;
  if (!bitbases_probe(wksq, psq, bksq, us))
    return VALUE_DRAW;
  // Adding the pawn's rank makes a won position with the pawn further up score higher, so the
  // search prefers to advance it.
  return signed_result(pos, strongSide, int(VALUE_KNOWN_WIN) + int(PawnValueEg) + rank_of(psq));
}

int EvaluateKRKP(const Pos *pos, Color strongSide) {
  Color weakSide = strongSide ^ 1;
  Square wk = relative_square(strongSide, king_square(pos, strongSide));
  Square bk = relative_square(strongSide, king_square(pos, weakSide));
  Square rsq = relative_square(strongSide, square_of(pos, strongSide, ROOK));
  Square psq = relative_square(strongSide, square_of(pos, weakSide, PAWN));
  // Seen with the strong side as White, the weak pawn runs down the board and promotes on rank 1.
  Square queeningSq = make_square(file_of(psq), RANK_1);
  int result;
  // A king on the pawn's file with a smaller square number stands in front of it, which counts as
  // nearly a whole rook. The next test gives the same value when the weak king is too far from
  // both pawn and rook, asking one more square if it is to move. Otherwise a sheltered pawn gives
  // 80 - 8 * distance, 40 at distance 5. The race formula gives 200 - 8 * (4 - 1 - 3) = 200 for
  // king distances 4 and 1 and a pawn three steps from promotion.
  if (wk < psq && file_of(wk) == file_of(psq))
    result = RookValueEg - distance(wk, psq);
  else if (distance(bk, psq) >= 3 + (stm(pos) == weakSide) && distance(bk, rsq) >= 3)
    result = RookValueEg - distance(wk, psq);
  else if (rank_of(bk) <= RANK_3 && distance(bk, psq) == 1 && rank_of(wk) >= RANK_4 &&
           distance(wk, psq) > 2 + (stm(pos) == strongSide))
    result = KRKPShelteredPawn - KRKPPerKingDistance * distance(wk, psq);
  else
    result = KRKPRace - KRKPPerKingDistance * (distance(wk, psq - 8) - distance(bk, psq - 8) -
                                               distance(psq, queeningSq));
  return signed_result(pos, strongSide, result);
}

int EvaluateKRKB(const Pos *pos, Color strongSide) {
  // No material is counted, so the ending stays close to a draw and merely rewards driving the
  // king to the edge.
  return signed_result(pos, strongSide, PushToEdges[king_square(pos, strongSide ^ 1)]);
}

// As with the bishop, no rook value is added. A knight cut off from its king raises the score: a
// king on h8 with its knight four squares away gives 100 + 60 = 160.
int EvaluateKRKN(const Pos *pos, Color strongSide) {
  Square bk = king_square(pos, strongSide ^ 1);
  Square bn = square_of(pos, strongSide ^ 1, KNIGHT);
  return signed_result(pos, strongSide, PushToEdges[bk] + PushAway[distance(bk, bn)]);
}

int EvaluateKQKP(const Pos *pos, Color strongSide) {
  Color weakSide = strongSide ^ 1;
  Square winnerK = king_square(pos, strongSide), loserK = king_square(pos, weakSide);
  Square psq = square_of(pos, weakSide, PAWN);
  int result = PushClose[distance(winnerK, loserK)];
  // A rook or bishop pawn one step from promotion, backed by its king,
  // holds the draw.
  File f = file_of(psq);
  // In the drawn set-up just the king distance term is left, for example 40 with the kings five
  // squares apart. Failing one of the conditions adds the queen's value less the pawn's.
  if (relative_rank_s(weakSide, psq) != RANK_7 || distance(loserK, psq) != 1 ||
      !(f == FILE_A || f == FILE_C || f == FILE_F || f == FILE_H))
    result += QueenValueEg - PawnValueEg;
  return signed_result(pos, strongSide, result);
}

int EvaluateKQKR(const Pos *pos, Color strongSide) {
  Square winnerK = king_square(pos, strongSide), loserK = king_square(pos, strongSide ^ 1);
  int result =
      QueenValueEg - RookValueEg + PushToEdges[loserK] + PushClose[distance(winnerK, loserK)];
  return signed_result(pos, strongSide, result);
}

// Two knights cannot force mate against a lone king, so the position is not looked at.
int EvaluateKNNK(const Pos *, Color) { return VALUE_DRAW; }

// ---- Scaling functions ----

int ScaleKBPsK(const Pos *pos, Color strongSide) {
  Color weakSide = strongSide ^ 1;
  Bitboard pawns = pieces_cp(pos, strongSide, PAWN);
  // The lowest pawn names the file; the tests below then require that no pawn stands off it. At
  // least one pawn must exist.
  File f = file_of(lsb(pawns));

  // Rook pawns with a bishop that cannot cover the promotion square are drawn once the defending
  // king reaches that corner. White h-pawns promote on dark h8, so a light bishop against a king
  // on g8 gives SF_DRAW.
  if ((f == FILE_A || f == FILE_H) && !(pawns & ~FileBB[f])) {
    Square bsq = square_of(pos, strongSide, BISHOP);
    Square queeningSq = relative_square(strongSide, make_square(f, RANK_8));
    if (opposite_colors(queeningSq, bsq) && distance(queeningSq, king_square(pos, weakSide)) <= 1)
      return SF_DRAW;
  }

  // The other drawn case: every pawn on the board is on one knight file, and the weak side has at
  // least one pawn and no pieces.
  if ((f == FILE_B || f == FILE_G) && !(pieces_p(pos, PAWN) & ~FileBB[f]) &&
      !non_pawn_material_c(pos, weakSide) && piece_count(pos, weakSide, PAWN) >= 1) {
    Bitboard wp = pieces_cp(pos, weakSide, PAWN);
    // Picks the weak side's pawn nearest its own back rank, which is the lowest square for White
    // and the highest for Black.
    Square weakPawn = weakSide == WHITE ? lsb(wp) : msb(wp);
    Square strongK = king_square(pos, strongSide), weakK = king_square(pos, weakSide);
    Square bsq = square_of(pos, strongSide, BISHOP);
    // The weak pawn must be on its starting rank with a strong pawn directly before it, as with b6
    // against b7. The bishop must be unable to attack it, or the strong side must have no second
    // pawn to follow up.
    if (relative_rank_s(strongSide, weakPawn) == RANK_7 &&
        (pawns & sq_bb(weakPawn + pawn_push(weakSide))) &&
        (opposite_colors(bsq, weakPawn) || piece_count(pos, strongSide, PAWN) == 1)) {
      int dS = distance(weakPawn, strongK), dW = distance(weakPawn, weakK);
      if (relative_rank_s(strongSide, weakK) >= RANK_7 && dW <= 2 && dW <= dS)
        return SF_DRAW;
    }
  }
  return SF_NONE;
}

int ScaleKQKRPs(const Pos *pos, Color strongSide) {
  Color weakSide = strongSide ^ 1;
  Square ksq = king_square(pos, weakSide);
  Square rsq = square_of(pos, weakSide, ROOK);
  // A fortress: the weak king on its first two ranks, the strong king kept beyond the third, and a
  // rook on the third rank defended by a pawn next to the king. Reading a strong pawn's attacks
  // from the rook's square gives the squares from which a weak pawn defends it.
  if (relative_rank_s(weakSide, ksq) <= RANK_2 &&
      relative_rank_s(weakSide, king_square(pos, strongSide)) >= RANK_4 &&
      relative_rank_s(weakSide, rsq) == RANK_3 &&
      (pieces_cp(pos, weakSide, PAWN) & StepAttacksBB[W_KING][ksq] &
       StepAttacksBB[make_piece(strongSide, PAWN)][rsq]))
    return SF_DRAW;
  return SF_NONE;
}

int ScaleKPsK(const Pos *pos, Color strongSide) {
  Color weakSide = strongSide ^ 1;
  Square ksq = king_square(pos, weakSide);
  Bitboard pawns = pieces_cp(pos, strongSide, PAWN);
  // Drawn when the weak king is ahead of all the pawns, they share one rook file, and the king is
  // at most one file away. The middle test fails as soon as there are pawns off the a-file and
  // pawns off the h-file.
  if (!(pawns & ~InFrontBB[weakSide][rank_of(ksq)]) &&
      !((pawns & ~FileABB) && (pawns & ~FileHBB)) && file_distance(ksq, lsb(pawns)) <= 1)
    return SF_DRAW;
  return SF_NONE;
}

int ScaleKPKP(const Pos *pos, Color strongSide) {
  Square wksq = normalize(pos, strongSide, king_square(pos, strongSide));
  Square bksq = normalize(pos, strongSide, king_square(pos, strongSide ^ 1));
  Square psq = normalize(pos, strongSide, square_of(pos, strongSide, PAWN));
  Color us = stm(pos) == strongSide ? WHITE : BLACK;
  // The probe below leaves out the weak side's pawn. For a strong pawn on the fifth rank or
  // beyond, other than a rook pawn, that simplification is not relied on.
  if (rank_of(psq) >= RANK_5 && file_of(psq) != FILE_A)
    return SF_NONE;
  return bitbases_probe(wksq, psq, bksq, us) ? SF_NONE : SF_DRAW;
}

int ScaleKNPK(const Pos *pos, Color strongSide) {
  Square psq = normalize(pos, strongSide, square_of(pos, strongSide, PAWN));
  Square weakK = normalize(pos, strongSide, king_square(pos, strongSide ^ 1));
  // After normalising, one corner covers both rook files and both colours. The weak king on a8, b8
  // or b7 holds the draw against a pawn on a7.
  if (psq == SQ_A7 && distance(SQ_A8, weakK) <= 1)
    return SF_DRAW;
  return SF_NONE;
}

int ScaleKNPKB(const Pos *pos, Color strongSide) {
  Color weakSide = strongSide ^ 1;
  Square psq = square_of(pos, strongSide, PAWN);
  Square bsq = square_of(pos, weakSide, BISHOP);
  // When the bishop hits a square on the pawn's path, the distance of the weak king from the pawn
  // is itself the factor. A king three squares away gives 3, so a nearer king means a more drawish
  // score.
  if (bishop_attacks(bsq, pieces(pos)) & ForwardBB[strongSide][psq])
    return distance(king_square(pos, weakSide), psq);
  return SF_NONE;
}

namespace {

// The weak king blocks the pawn on a square the strong bishop cannot
// attack, or early enough that the pawn never gets past it.
bool king_blocks_pawn(const Pos *pos, Color strongSide) {
  Square psq = square_of(pos, strongSide, PAWN);
  Square sbsq = square_of(pos, strongSide, BISHOP);
  Square weakK = king_square(pos, strongSide ^ 1);
  // With a light bishop and a pawn on e4, a king on dark e7 blocks for good. With a dark bishop
  // the same king does not count, as it stands beyond the sixth rank and can be driven off.
  return file_of(weakK) == file_of(psq) &&
         relative_rank_s(strongSide, psq) < relative_rank_s(strongSide, weakK) &&
         (opposite_colors(weakK, sbsq) || relative_rank_s(strongSide, weakK) <= RANK_6);
}

}  // namespace

int ScaleKBPKB(const Pos *pos, Color strongSide) {
  if (king_blocks_pawn(pos, strongSide))
    return SF_DRAW;
  Color weakSide = strongSide ^ 1;
  Square psq = square_of(pos, strongSide, PAWN);
  Square sbsq = square_of(pos, strongSide, BISHOP);
  Square wbsq = square_of(pos, weakSide, BISHOP);
  // Bishops on opposite colours cannot contest each other's squares. The pawn is held if it has
  // not passed the fifth rank, if the king stands on its path, or if the weak bishop hits that
  // path from at least three squares away.
  if (opposite_colors(sbsq, wbsq)) {
    if (relative_rank_s(strongSide, psq) <= RANK_5)
      return SF_DRAW;
    Bitboard path = ForwardBB[strongSide][psq];
    if (path & pieces_cp(pos, weakSide, KING))
      return SF_DRAW;
    if ((bishop_attacks(wbsq, pieces(pos)) & path) && distance(wbsq, psq) >= 3)
      return SF_DRAW;
  }
  return SF_NONE;
}

int ScaleKBPKN(const Pos *pos, Color strongSide) {
  return king_blocks_pawn(pos, strongSide) ? SF_DRAW : SF_NONE;
}

int ScaleKBPPKB(const Pos *pos, Color strongSide) {
  Color weakSide = strongSide ^ 1;
  Square wbsq = square_of(pos, strongSide, BISHOP);
  Square bbsq = square_of(pos, weakSide, BISHOP);
  if (!opposite_colors(wbsq, bbsq))
    return SF_NONE;

  Square ksq = king_square(pos, weakSide);
  const uint8_t *ps = piece_squares(pos, strongSide, PAWN);
  Square p1 = ps[0], p2 = ps[1];
  Square block1, block2;
  // block1 is the square before the leading pawn, block2 the square on the other pawn's file level
  // with the leader. White pawns on d5 and e4 give block1 = d6 and block2 = e5.
  if (relative_rank_s(strongSide, p1) > relative_rank_s(strongSide, p2)) {
    block1 = p1 + pawn_push(strongSide);
    block2 = make_square(file_of(p2), rank_of(p1));
  } else {
    block1 = p2 + pawn_push(strongSide);
    block2 = make_square(file_of(p1), rank_of(p2));
  }

  switch (file_distance(p1, p2)) {
  case 0:
    // Doubled pawns are stopped by a king ahead of them on their file, standing on a colour the
    // strong bishop cannot attack.
    if (file_of(ksq) == file_of(block1) &&
        relative_rank_s(strongSide, ksq) >= relative_rank_s(strongSide, block1) &&
        opposite_colors(ksq, wbsq))
      return SF_DRAW;
    return SF_NONE;
  // On neighbouring files king and bishop share the work: the king holds one blocking square and
  // the bishop occupies or attacks the other. With the king on block1, a gap of two ranks between
  // the pawns also suffices.
  case 1: {
    Bitboard battacks = bishop_attacks(bbsq, pieces(pos));
    if (ksq == block1 && opposite_colors(ksq, wbsq) &&
        (bbsq == block2 || (battacks & sq_bb(block2)) || rank_distance(p1, p2) >= 2))
      return SF_DRAW;
    if (ksq == block2 && opposite_colors(ksq, wbsq) &&
        (bbsq == block1 || (battacks & sq_bb(block1))))
      return SF_DRAW;
    return SF_NONE;
  }
  default: return SF_NONE;
  }
}

int ScaleKRPPKRP(const Pos *pos, Color strongSide) {
  Color weakSide = strongSide ^ 1;
  const uint8_t *ps = piece_squares(pos, strongSide, PAWN);
  Square p1 = ps[0], p2 = ps[1];
  Square bksq = king_square(pos, weakSide);
  Bitboard weakPawns = pieces_cp(pos, weakSide, PAWN);
  // Each strong pawn must have a weak pawn ahead of it on its own or a neighbouring file. That
  // also keeps both at or below the sixth rank, so the zero entries at the end of the factor table
  // are not reached.
  if (!(weakPawns & PassedPawnMask[strongSide][p1]) ||
      !(weakPawns & PassedPawnMask[strongSide][p2]))
    return SF_NONE;
  int r1 = relative_rank_s(strongSide, p1), r2 = relative_rank_s(strongSide, p2);
  int r = r1 > r2 ? r1 : r2;
  // The weak king must be within one file of both pawns and ahead of the leader. Ranks count from
  // 0, so a leader on the fourth rank reads entry 3, factor 14.
  if (file_distance(bksq, p1) <= 1 && file_distance(bksq, p2) <= 1 &&
      relative_rank_s(strongSide, bksq) > r)
    return KRPPKRPScaleFactors[r];
  return SF_NONE;
}

int ScaleKRPKB(const Pos *pos, Color strongSide) {
  if (!(pieces_p(pos, PAWN) & (FileABB | FileHBB)))
    return SF_NONE;
  Color weakSide = strongSide ^ 1;
  Square ksq = king_square(pos, weakSide);
  Square bsq = square_of(pos, weakSide, BISHOP);
  Square psq = square_of(pos, strongSide, PAWN);
  Rank rk = relative_rank_s(strongSide, psq);
  int push = pawn_push(strongSide);

  // Three pushes from the fifth rank is the promotion square. A king within two squares of it
  // gives 24, for instance on b7 against a pawn on a5. The exception is a king in the corner with
  // the strong king two ranks straight below, which gets 48.
  if (rk == RANK_5 && !opposite_colors(bsq, psq)) {
    int d = distance(psq + 3 * push, ksq);
    if (d <= 2 && !(d == 0 && ksq == king_square(pos, strongSide) + 2 * push))
      return KRPKBBlockedScale;
    return KRPKBFifthRankScale;
  }
  // PseudoAttacks ignores the pieces in between: what counts is that the bishop is on a diagonal
  // through the square before the pawn, at least two files away.
  if (rk == RANK_6 && distance(psq + 2 * push, ksq) <= 1 &&
      (PseudoAttacks[BISHOP][bsq] & sq_bb(psq + push)) && file_distance(bsq, psq) >= 2)
    return KRPKBSixthRankScale;
  return SF_NONE;
}

int ScaleKRPKR(const Pos *pos, Color strongSide) {
  Color weakSide = strongSide ^ 1;
  // w: the strong side, b: the weak side, after normalising.
  Square wk = normalize(pos, strongSide, king_square(pos, strongSide));
  Square bk = normalize(pos, strongSide, king_square(pos, weakSide));
  Square wr = normalize(pos, strongSide, square_of(pos, strongSide, ROOK));
  Square br = normalize(pos, strongSide, square_of(pos, weakSide, ROOK));
  Square wp = normalize(pos, strongSide, square_of(pos, strongSide, PAWN));
  // Worth one king move in the comparisons below, 1 when the strong side is to move.
  int tempo = stm(pos) == strongSide;
  File f = file_of(wp);
  Rank r = rank_of(wp);
  Square q = make_square(f, RANK_8);

  // Defending king in front of the pawn, rook cutting off from the side
  // or from behind (the Philidor and back-rank set-ups).
  if (r <= RANK_5 && distance(bk, q) <= 1 && wk <= SQ_H5 &&
      (rank_of(br) == RANK_6 || (r <= RANK_3 && rank_of(wr) != RANK_6)))
    return SF_DRAW;
  // With the strong side to move its king may be no higher than the fifth rank, since it could
  // step to the sixth. The weak rook must be ready to check from the first rank, or from at least
  // three files away if it moves first.
  if (r == RANK_6 && distance(bk, q) <= 1 && rank_of(wk) + tempo <= RANK_6 &&
      (rank_of(br) == RANK_1 || (!tempo && file_distance(br, wp) >= 3)))
    return SF_DRAW;
  // The king sits on the promotion square and the rook checks from the first rank. With the strong
  // side to move, this needs its king at least two squares from the pawn.
  if (r >= RANK_6 && bk == q && rank_of(br) == RANK_1 && (!tempo || distance(wk, wp) >= 2))
    return SF_DRAW;
  // The strong rook is stuck in front of its own pawn: if it leaves, the rook on the a-file takes
  // on a7. The weak king waits on g7 or h7.
  if (wp == SQ_A7 && wr == SQ_A8 && (bk == SQ_H7 || bk == SQ_G7) && file_of(br) == FILE_A &&
      (rank_of(br) <= RANK_3 || file_of(wk) >= FILE_D || rank_of(wk) <= RANK_5))
    return SF_DRAW;
  // The king directly before the pawn draws if the strong king, even after using its move, cannot
  // be next to the pawn or the weak rook.
  if (r <= RANK_5 && bk == wp + 8 && distance(wk, wp) - tempo >= 2 && distance(wk, br) - tempo >= 2)
    return SF_DRAW;

  // The attacking king escorts a far-advanced pawn with the rook behind it.
  if (r == RANK_7 && f != FILE_A && file_of(wr) == f && wr != q &&
      distance(wk, q) < distance(bk, q) - 2 + tempo && distance(wk, q) < distance(bk, wr) + tempo)
    return SF_MAX - KRPKRPerKingDistance * distance(wk, q);
  // The general escort: the strong king must win the race to the promotion square and to the
  // square before the pawn, with its rook behind. A pawn three steps from promotion and a king two
  // steps away give SF_MAX - 24 - 4.
  if (f != FILE_A && file_of(wr) == f && wr < wp && distance(wk, q) < distance(bk, q) - 2 + tempo &&
      distance(wk, wp + 8) < distance(bk, wp + 8) - 2 + tempo &&
      (distance(bk, wr) + tempo >= 3 || (distance(wk, q) < distance(bk, wr) + tempo &&
                                         distance(wk, wp + 8) < distance(bk, wr) + tempo)))
    return SF_MAX - KRPKRPerPawnDistance * distance(wp, q) - KRPKRPerKingDistance * distance(wk, q);

  // A low pawn with the defending king in front of it.
  if (r <= RANK_4 && bk > wp) {
    // A defender on the pawn's own file gives the fixed factor 10, wherever the strong king
    // stands.
    if (file_of(bk) == file_of(wp))
      return KRPKRKingOnFileScale;
    // Kings more than two squares apart are at distance 3 to 7, so the factor runs from 24 - 6 =
    // 18 down to 24 - 14 = 10.
    if (file_distance(bk, wp) == 1 && distance(wk, bk) > 2)
      return KRPKRKingBesideScale - KRPKRKingBesidePerDistance * distance(wk, bk);
  }
  return SF_NONE;
}
