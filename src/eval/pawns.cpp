/*
 * Fills a PawnEntry when pawn_probe misses: pawn_entry_fill resets the entry, then pawn_side walks
 * one colour's pawns, marking the entry's masks and summing a score. King shelter is left for
 * do_king_safety, since it also depends on the king's square and castling rights, which are stored
 * beside the result. The weights in Connected stay zero until pawn_init has run. Templates on the
 * colour let both sides share one logic, with ranks counted from their own end.
 */
#include "eval/pawns.h"

Score Connected[2][2][2][8];

namespace {

// S(mg, eg): one Score holding a midgame and an endgame value.
#define S(mg, eg) make_score(mg, eg)

// Isolated and Backward by [opposed]; LeverBonus by relative rank.
const Score Isolated[2] = {S(45, 40), S(30, 27)};
const Score Backward[2] = {S(56, 33), S(41, 19)};
const Score UnsupportedPawn = S(17, 8);
const Score DoubledPawn = S(18, 38);
const Score LeverBonus[8] = {S(0, 0),   S(0, 0),   S(0, 0), S(0, 0),
                             S(17, 16), S(33, 32), S(0, 0), S(0, 0)};

#undef S

// Midgame bonus of a connected pawn by relative rank, from which pawn_init
// derives Connected: a phalanx adds ConnectedPhalanxShare of the step to the
// next rank, an opposed pawn counts half, a pawn supported twice
// 1 + 1/ConnectedTwiceShare times; the endgame half is
// mg * (rank - ConnectedEgRankOffset) / ConnectedEgDivisor.
const int Seed[8] = {0, 8, 19, 13, 71, 94, 169, 324};
constexpr int ConnectedPhalanxShare = 2;
constexpr int ConnectedTwiceShare = 2;
constexpr int ConnectedEgRankOffset = 2;
constexpr int ConnectedEgDivisor = 4;

constexpr int ShelterBase = 258;
// Endgame penalty per square of distance from the king to its nearest pawn.
constexpr int KingPawnDistance = 16;

// Weakness of the own pawn shield by [edge distance][relative rank], 0 = no pawn.
const int ShelterWeakness[4][8] = {
    {100, 20, 10, 46, 82, 86, 98, 0},
    {116, 4, 28, 87, 94, 108, 104, 0},
    {109, 1, 59, 87, 62, 91, 116, 0},
    {75, 12, 43, 59, 90, 84, 112, 0},
};

// First index of StormDanger, so the order must match its rows. shelter_value takes the first kind
// that fits: a pawn stopped by the king counts as such even with no own pawn on the file.
enum { STORM_KING_BLOCKED, STORM_NO_OWN_PAWN, STORM_PAWN_BLOCKED, STORM_FREE };

// Danger of an enemy pawn storm by [kind][edge distance][relative rank], 0 = no pawn.
const int StormDanger[4][4][8] = {
    {{0, -290, -274, 57, 41}, {0, 60, 144, 39, 13}, {0, 65, 141, 41, 34}, {0, 53, 127, 56, 14}},
    {{4, 73, 132, 46, 31}, {1, 64, 143, 26, 13}, {1, 47, 110, 44, 24}, {0, 72, 127, 50, 31}},
    {{0, 0, 79, 23, 1}, {0, 0, 148, 27, 2}, {0, 0, 161, 16, 1}, {0, 0, 171, 22, 15}},
    {{22, 45, 104, 62, 6}, {31, 30, 99, 39, 19}, {23, 29, 96, 41, 15}, {21, 23, 116, 41, 15}},
};

constexpr Bitboard DarkSquares = 0xAA55AA55AA55AA55ULL;

template <Color Us> Bitboard pawn_attacks_of(Bitboard b) {
  return Us == WHITE ? shift_bb<7>(b) | shift_bb<9>(b) : shift_bb<-9>(b) | shift_bb<-7>(b);
}

// Square of b nearest to c's first rank.
inline Square backmost(Color c, Bitboard b) { return c == WHITE ? lsb(b) : msb(b); }

// Scores from Us's own view. The loop only clears bits in semiopen and sets them in passed and
// attack_span, so these must be reset beforehand.
template <Color Us> Score pawn_side(const Pos *pos, PawnEntry *e) {
  constexpr Color Them = Us ^ 1;
  constexpr int Up = Us == WHITE ? 8 : -8;
  const Bitboard ourPawns = pieces_cp(pos, Us, PAWN);
  const Bitboard theirPawns = pieces_cp(pos, Them, PAWN);
  const Bitboard *pawnSteps = StepAttacksBB[make_piece(Us, PAWN)];

  e->pawn_attacks[Us] = pawn_attacks_of<Us>(ourPawns);
  int dark = popcount(ourPawns & DarkSquares);
  e->pawns_on_colour[Us][1] = uint8_t(dark);
  e->pawns_on_colour[Us][0] = uint8_t(popcount(ourPawns) - dark);

  Score score = 0;
  for (const uint8_t *sp = piece_squares(pos, Us, PAWN); *sp != 64; sp++) {
    Square s = *sp;
    File f = file_of(s);
    Rank rr = relative_rank_s(Us, s);

    e->semiopen[Us] &= uint8_t(~(1 << f));
    e->attack_span[Us] |= PawnAttackSpan[Us][s];

    int opposed = (theirPawns & ForwardBB[Us][s]) != 0;
    Bitboard stoppers = theirPawns & PassedPawnMask[Us][s];
    Bitboard lever = theirPawns & pawnSteps[s];
    Bitboard leverPush = theirPawns & pawnSteps[s + Up];
    bool doubled = ourPawns & sq_bb(s + Up);
    Bitboard neighbours = ourPawns & AdjacentFilesBB[f];
    Bitboard phalanx = neighbours & RankBB[rank_of(s)];
    Bitboard supported = neighbours & RankBB[rank_of(s - Up)];

    bool backward = false;
    if (neighbours && !lever && rr < RANK_5) {
      // Backward when it cannot safely reach the rearmost rank of its
      // neighbours and stoppers.
      Bitboard b = RankBB[rank_of(backmost(Us, neighbours | stoppers))];
      // White d3 and e4 against c5: the rearmost rank is the 4th, ahead covers c5 and e5, and c5
      // makes d3 backward. With the neighbour on e2 instead, ranks 2 and 3 hold no stopper and d3
      // is fine.
      Bitboard ahead = b & AdjacentFilesBB[f];
      ahead = Us == WHITE ? ahead << 8 : ahead >> 8;
      backward = (b | ahead) & stoppers;
    }

    // The xor is empty when each stopper is attacked now (lever) or after one push (leverPush).
    // Those must be matched by supporters and phalanx pawns: White d5 against a lone e7 needs a
    // pawn on c5 or e5. Of doubled pawns just the front one qualifies.
    if (!(stoppers ^ lever ^ leverPush) && !(ourPawns & ForwardBB[Us][s]) &&
        popcount(supported) >= popcount(lever) && popcount(phalanx) >= popcount(leverPush))
      e->passed[Us] |= sq_bb(s);

    // At most one of these penalties applies. A phalanx pawn with nothing behind it is still
    // unsupported, yet also earns the Connected bonus below.
    if (!neighbours)
      score -= Isolated[opposed];
    else if (backward)
      score -= Backward[opposed];
    else if (!supported)
      score -= UnsupportedPawn;

    if (supported | phalanx)
      score += Connected[opposed][phalanx != 0][more_than_one(supported)][rr];
    if (doubled)
      score -= DoubledPawn;
    if (lever)
      score += LeverBonus[rr];
  }
  return score;
}

// Midgame value of the pawn shelter and storm in front of a king on ksq.
template <Color Us> int shelter_value(const Pos *pos, Square ksq) {
  constexpr Color Them = Us ^ 1;
  // Drops pawns behind the king; those level with it still count.
  Bitboard b = pieces_p(pos, PAWN) & ~InFrontBB[Them][rank_of(ksq)];
  Bitboard ours = b & pieces_c(pos, Us);
  Bitboard theirs = b & pieces_c(pos, Them);
  int value = ShelterBase;
  // Clamped to the b to g files so that the three files looked at stay on the board: a king on h1
  // is judged by f, g and h.
  File center = file_of(ksq) < FILE_B ? FILE_B : file_of(ksq) > FILE_G ? FILE_G : file_of(ksq);
  Rank kr = relative_rank_s(Us, ksq);

  for (File f = center - 1; f <= center + 1; f++) {
    Bitboard o = ours & FileBB[f];
    int rkUs = o ? relative_rank_s(Us, backmost(Us, o)) : 0;
    Bitboard t = theirs & FileBB[f];
    // Backmost from Us's side, so this is the enemy pawn that has come closest to Us's first rank.
    int rkThem = t ? relative_rank_s(Us, backmost(Us, t)) : 0;
    int d = f < 7 - f ? f : 7 - f;
    int kind = (f == file_of(ksq) && rkThem == kr + 1) ? STORM_KING_BLOCKED
               : rkUs == 0                             ? STORM_NO_OWN_PAWN
               : rkThem == rkUs + 1                    ? STORM_PAWN_BLOCKED
                                                       : STORM_FREE;
    // King g1, pawns f2, g2, h2 and no enemy pawns: the files cost 1 + 23, 4 + 31 and 20 + 22,
    // leaving 258 - 101 = 157. A negative storm entry raises the value.
    value -= ShelterWeakness[d][rkUs] + StormDanger[kind][d][rkThem];
  }
  return value;
}

template <Color Us> Score do_king_safety(const Pos *pos, PawnEntry *e, Square ksq) {
  constexpr int OO = Us == WHITE ? WHITE_OO : BLACK_OO;
  constexpr int OOO = Us == WHITE ? WHITE_OOO : BLACK_OOO;
  const int rights = pos->st->castling_rights;
  e->king_square[Us] = uint8_t(ksq);
  e->castling[Us] = uint8_t(rights & (OO | OOO));

  int dist = 0;
  Bitboard pawns = pieces_cp(pos, Us, PAWN);
  // The increment follows the ring lookup, so a pawn in ring 0 gives dist 1 and costs 16. Without
  // pawns the search would find no end, hence the test; dist then stays 0.
  if (pawns)
    while (!(DistanceRingBB[ksq][dist++] & pawns)) {
    }

  int bonus = shelter_value<Us>(pos, ksq);
  // A king that may still castle gets the best shelter among its present square and the castled
  // ones. The right alone counts, not whether castling is possible now.
  if (rights & OO) {
    int v = shelter_value<Us>(pos, relative_square(Us, SQ_G1));
    bonus = v > bonus ? v : bonus;
  }
  if (rights & OOO) {
    int v = shelter_value<Us>(pos, relative_square(Us, SQ_C1));
    bonus = v > bonus ? v : bonus;
  }
  return e->shelter[Us] = make_score(bonus, -KingPawnDistance * dist);
}

}  // namespace

void pawn_init() {
  for (int opposed = 0; opposed <= 1; opposed++)
    for (int phalanx = 0; phalanx <= 1; phalanx++)
      for (int twice = 0; twice <= 1; twice++)
        for (int r = 1; r <= 6; r++) {
          // For r = 3 with a phalanx: 13 + (71 - 13) / 2 = 42, halved to 21 if opposed, then 31 if
          // supported twice, with endgame half 31 * 1 / 4 = 7. Seed[7] serves just as the next
          // step for r = 6.
          int v = (Seed[r] + (phalanx ? (Seed[r + 1] - Seed[r]) / ConnectedPhalanxShare : 0)) >>
                  opposed;
          v += twice ? v / ConnectedTwiceShare : 0;
          Connected[opposed][phalanx][twice][r] =
              make_score(v, v * (r - ConnectedEgRankOffset) / ConnectedEgDivisor);
        }
}

void pawn_entry_fill(const Pos *pos, PawnEntry *e) {
  e->key = pos->st->pawn_key;
  // 64 matches no real square, so the shelter left from the entry's former position cannot pass
  // for a current one.
  e->king_square[WHITE] = e->king_square[BLACK] = 64;
  e->passed[WHITE] = e->passed[BLACK] = 0;
  e->attack_span[WHITE] = e->attack_span[BLACK] = 0;
  e->semiopen[WHITE] = e->semiopen[BLACK] = 0xFF;
  e->score = pawn_side<WHITE>(pos, e) - pawn_side<BLACK>(pos, e);
  // Files lacking a pawn of exactly one side; the next line counts those lacking both.
  e->asymmetric_files = uint8_t(popcount(e->semiopen[WHITE] ^ e->semiopen[BLACK]));
  e->open_files = uint8_t(popcount(e->semiopen[WHITE] & e->semiopen[BLACK]));
}

int shelter_value(const Pos *pos, Color c, Square ksq) {
  return c == WHITE ? shelter_value<WHITE>(pos, ksq) : shelter_value<BLACK>(pos, ksq);
}

Score do_king_safety_white(const Pos *pos, PawnEntry *e, Square ksq) {
  return do_king_safety<WHITE>(pos, e, ksq);
}

Score do_king_safety_black(const Pos *pos, PawnEntry *e, Square ksq) {
  return do_king_safety<BLACK>(pos, e, ksq);
}
