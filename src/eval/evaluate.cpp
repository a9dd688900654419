/*
 * Scores a position for the side to move, either with the network or with a sum of handcrafted
 * terms. Both routes probe the material table first and hand recognised endgames to endgame_funcs.
 * The handcrafted route adds the stored square, material and pawn scores, may stop there if the
 * lead is large, and otherwise fills an AttackInfo piece type by piece type. The king, threat,
 * passed pawn and space terms read those attack maps, so they have to run after the piece loops of
 * both colours. Until the last step scores are White minus Black; then midgame and endgame halves
 * are blended and the sign is turned to the side to move.
 */
#include "eval/evaluate.h"

#include "eval/endgame.h"
#include "eval/material.h"
#include "eval/network.h"
#include "eval/pawns.h"

namespace {

// S(mg, eg): one Score holding a midgame and an endgame value.
#define S(mg, eg) make_score(mg, eg)

constexpr int LazyThreshold = 1500;
// Added for the side to move after the sign is turned, so it does not depend on colour.
constexpr int TempoBonus = 20;
constexpr int SpaceMaterialLimit = 12221;

// Evaluation weights outside the tables, grouped by term for tuning.

// Pieces: a minor on an outpost counts its outpost bonus this many times;
// a cornered bishop's penalty grows when its pawn is blocked or doubled.
constexpr int OutpostOccupiedFactor = 2;
constexpr int CorneredBishopBlockedFactor = 4;
constexpr int CorneredBishopDoubledFactor = 2;
// A rook with at most BlockedRookMobility moves, shut in by its king:
// BlockedRook less BlockedRookPerMove per move, doubled once castling is lost.
constexpr int BlockedRookMobility = 3;
// With 0, 1, 2 or 3 moves the penalty is 92, 70, 48 or 26, so it stays positive up to the mobility
// limit.
constexpr int BlockedRook = 92;
constexpr int BlockedRookPerMove = 22;
constexpr int BlockedRookNoCastlingFactor = 2;

// King danger: the attackers' weight (capped), hits next to the king,
// undefended and weak ring squares, the missing queen, the shelter
// (KingDangerShelterNum / KingDangerShelterDen of its midgame value) and
// safe checks by [piece type]. The midgame penalty is danger squared,
// shifted right by KingDangerShift, at most KingDangerPenaltyCap.
constexpr int KingAttackWeightCap = 807;
constexpr int KingAdjacentHitDanger = 101;
constexpr int UndefendedSquareDanger = 235;
constexpr int WeakRingSquareDanger = 134;
constexpr int NoQueenDanger = 717;
constexpr int KingDangerShelterNum = 7;
constexpr int KingDangerShelterDen = 5;
constexpr int KingDangerOffset = 5;
constexpr int SafeCheckDanger[7] = {0, 0, 924, 588, 688, 745, 0};
// A danger of 2000 costs 2000 * 2000 / 4096 = 976 midgame points. The cap of 1628 is reached from
// a danger of 2583.
constexpr int KingDangerShift = 12;
constexpr int KingDangerPenaltyCap = 1628;

// Passed pawns: endgame weights of the king distances to the square in front,
// the path bonuses (free, blocking square safe, all defended, blocking square
// defended) and the bonus per rank for an own piece on the blocking square,
// all multiplied by rr.
constexpr int PassedTheirKingDistance = 5;
constexpr int PassedOurKingDistance = 2;
constexpr int PassedFreePath = 18;
constexpr int PassedSafeBlockSquare = 8;
constexpr int PassedDefendedPath = 6;
constexpr int PassedDefendedBlockSquare = 4;
constexpr int PassedOwnBlockerPerRank = 2;

// Space: the safe squares (behind pawns counting twice) up to SpaceBonusCap,
// weighted by the square of (pieces - SpaceOpenFileWeight * open files).
constexpr int SpaceBonusCap = 16;
constexpr int SpaceOpenFileWeight = 2;
constexpr int SpaceDivisor = 18;

// Initiative: InitiativeUnit * (asymmetric files + king distance -
// InitiativeBase) plus per pawn and for pawns on both flanks.
constexpr int InitiativeUnit = 8;
constexpr int InitiativeBase = 17;
constexpr int InitiativePerPawn = 12;
constexpr int InitiativeBothFlanks = 16;

// Scale factors of drawish endgames: opposite bishops alone with several
// pawns or with one or none, opposite bishops with other pieces; and up to
// PawnsBeforeKingMax pawns that the weak king stands in front of.
constexpr int OppositeBishopsPawnsScale = 31;
constexpr int OppositeBishopsPawnScale = 9;
constexpr int OppositeBishopsPiecesScale = 46;
constexpr int PawnsBeforeKingMax = 2;
constexpr int PawnsBeforeKingScale = 37;
constexpr int PawnsBeforeKingScalePerPawn = 7;

// Rows follow the piece type, columns the number of squares reached within the mobility area. The
// filled lengths 9, 14, 15 and 28 fit the largest possible counts of 8, 13, 14 and 27, so a count
// cannot run past its row.
const Score MobilityBonus[7][28] = {
    {},
    {},
    {S(-75, -76), S(-57, -54), S(-9, -28), S(-2, -10), S(6, 5), S(14, 12), S(22, 26), S(29, 29),
     S(36, 29)},
    {S(-48, -59), S(-20, -23), S(16, -3), S(26, 13), S(38, 24), S(51, 42), S(55, 54), S(63, 57),
     S(63, 65), S(68, 73), S(81, 78), S(81, 86), S(91, 88), S(98, 97)},
    {S(-60, -77), S(-26, -20), S(-11, 27), S(-6, 57), S(-3, 69), S(-1, 82), S(10, 109), S(16, 121),
     S(24, 131), S(25, 143), S(32, 155), S(32, 163), S(43, 167), S(48, 171), S(56, 173)},
    {S(-39, -36), S(-21, -15), S(3, 8),     S(3, 18),    S(14, 34),   S(22, 54),   S(28, 61),
     S(41, 73),   S(43, 79),   S(48, 92),   S(56, 94),   S(60, 104),  S(60, 113),  S(66, 120),
     S(67, 123),  S(70, 126),  S(71, 133),  S(73, 136),  S(79, 140),  S(88, 143),  S(88, 148),
     S(99, 166),  S(102, 170), S(102, 175), S(106, 184), S(109, 191), S(113, 206), S(116, 212)},
};

// By distance from the own king.
const Score Protector[7][8] = {
    {},
    {},
    {S(0, 0), S(7, 9), S(7, 1), S(1, 5), S(-10, -4), S(-1, -4), S(-7, -3), S(-16, -10)},
    {S(0, 0), S(11, 8), S(-7, -1), S(-1, -2), S(-1, -7), S(-11, -3), S(-9, -1), S(-16, -1)},
    {S(0, 0), S(10, 0), S(-2, 2), S(-5, 4), S(-6, 2), S(-14, -3), S(-2, -9), S(-12, -7)},
    {S(0, 0), S(3, -5), S(2, -5), S(-4, 0), S(-9, -6), S(-4, 7), S(-13, -7), S(-10, -7)},
};

// [knight 0 / bishop 1][protected by an own pawn]
const Score Outpost[2][2] = {{S(22, 6), S(33, 9)}, {S(9, 2), S(14, 4)}};
// [semi-open 0 / open 1]
const Score RookOnFile[2] = {S(20, 7), S(45, 20)};
// By the type of a piece that attacks the enemy king zone.
const int KingAttackerWeight[7] = {0, 0, 78, 56, 45, 11, 0};

const Score MinorPawnShield = S(16, 0);
const Score BishopSameColorPawn = S(8, 12);
const Score CorneredBishop = S(50, 50);
const Score RookPawnPressure = S(8, 24);
const Score QueenPinRisk = S(50, 10);
const Score UnsafeCheck = S(10, 10);
const Score FlankAttack = S(7, 0);
const Score EmptyKingFlank = S(20, 80);

// By the type of the attacked piece.
const Score ThreatByMinor[7] = {S(0, 0),    S(0, 33),   S(45, 43), S(46, 47),
                                S(72, 107), S(48, 118), S(0, 0)};
const Score ThreatByRook[7] = {S(0, 0),  S(0, 25),  S(40, 62), S(40, 59),
                               S(0, 34), S(35, 48), S(0, 0)};
// [one target 0 / several 1]
const Score ThreatByKing[2] = {S(3, 62), S(9, 138)};
const Score SafePawnThreat = S(182, 175);
const Score UnsafePawnThreat = S(71, 61);
const Score ThreatRankBonus = S(16, 3);
const Score UndefendedTarget = S(48, 27);
const Score PawnPushThreat = S(38, 22);

// Passed pawn bonus by relative rank - 1, midgame and endgame halves.
const int PassedMg[8] = {5, 5, 31, 73, 166, 252, 0, 0};
// The index is 0 for a pawn on its second rank and 5 on its seventh; the last two entries just pad
// the array.
const int PassedEg[8] = {7, 14, 38, 73, 166, 252, 0, 0};
// By file a..h.
const Score PassedFile[8] = {S(9, 10),    S(2, 10), S(1, -8), S(-20, -12),
                             S(-20, -12), S(1, -8), S(2, 10), S(9, 10)};
const Score PasserPathHindered = S(7, 0);

#undef S

constexpr Bitboard DarkSquares = 0xAA55AA55AA55AA55ULL;
constexpr Bitboard FileCDEF = (FileABB << 2) | (FileABB << 3) | (FileABB << 4) | (FileABB << 5);
constexpr Bitboard QueenSide = FileABB | (FileABB << 1) | (FileABB << 2) | (FileABB << 3);
constexpr Bitboard KingSide = ~QueenSide;
// Mask of the ranks from..to, both included; it is empty if from is above to. Being constexpr, it
// can build the tables and the per-colour constants.
constexpr Bitboard ranks(int from, int to) {
  Bitboard b = 0;
  for (int r = from; r <= to; r++)
    b |= Rank1BB << (8 * r);
  return b;
}
constexpr Bitboard Flank[3] = {QueenSide, FileCDEF, KingSide};
// Kings on files a-c use the four queenside files, kings on d and e the centre files c-f, and
// kings on f-h the kingside.
constexpr int FlankOfFile[8] = {0, 0, 0, 1, 1, 2, 2, 2};
// Five ranks from each side's own edge. The two camps overlap on ranks 4 and 5 and together cover
// the board, which eval_king uses to get the whole flank.
constexpr Bitboard CampRanks[2] = {ranks(RANK_1, RANK_5), ranks(RANK_4, RANK_8)};

inline Bitboard king_flank(Color c, File f) { return Flank[FlankOfFile[f]] & CampRanks[c]; }

// Attack maps and king pressure for both colours. init_attacks must run for both colours before
// the piece loops, which then add to the maps. king_zone is indexed by the king's owner, while the
// three counters are indexed by the attacker.
struct AttackInfo {
  Bitboard attacks[2][7];  // [colour][0 = any piece, else piece type]
  // Squares hit from at least two sources. Pawn attacks enter as one combined map, so two pawns
  // hitting the same square do not mark it here.
  Bitboard double_attacks[2];
  // Squares that count for mobility, fixed before the piece loops start.
  Bitboard mobility_area[2];
  Bitboard king_zone[2];
  int zone_attackers[2];
  // Sum of KingAttackerWeight over the pieces that reach the zone. Pawns raise zone_attackers but
  // add nothing here.
  int zone_attack_weight[2];
  int king_adjacent_hits[2];
};

// Moves a set one rank forward as seen by Us; squares leaving the board drop off the end of the
// word.
template <Color Us> constexpr Bitboard shift_up(Bitboard b) {
  return Us == WHITE ? b << 8 : b >> 8;
}
template <Color Us> constexpr Bitboard shift_down(Bitboard b) {
  return Us == WHITE ? b >> 8 : b << 8;
}
template <Color Us> Bitboard pawn_attacks_of(Bitboard b) {
  return Us == WHITE ? shift_bb<7>(b) | shift_bb<9>(b) : shift_bb<-9>(b) | shift_bb<-7>(b);
}

// Starts the maps of Us with king and pawn attacks, and sets up the zone around the other side's
// king. One call fills just half the fields: king_zone[Us] comes from the call for the other
// colour.
template <Color Us> void init_attacks(const Pos *pos, const PawnEntry *pe, AttackInfo *ai) {
  constexpr Color Them = Us ^ 1;
  constexpr Bitboard LowRanks = Us == WHITE ? ranks(RANK_2, RANK_3) : ranks(RANK_6, RANK_7);
  const Square ksq = king_square(pos, Us);
  const Bitboard ourPawns = pieces_cp(pos, Us, PAWN);

  ai->attacks[Us][KING] = StepAttacksBB[W_KING][ksq];
  ai->attacks[Us][PAWN] = pe->pawn_attacks[Us];
  ai->attacks[Us][0] = ai->attacks[Us][KING] | ai->attacks[Us][PAWN];
  // Has to be taken from king and pawns before the other pieces are merged in; eval_pieces extends
  // it from there.
  ai->double_attacks[Us] = ai->attacks[Us][KING] & ai->attacks[Us][PAWN];
  ai->attacks[Us][KNIGHT] = ai->attacks[Us][BISHOP] = 0;
  ai->attacks[Us][ROOK] = ai->attacks[Us][QUEEN] = 0;

  // Own pawns with a piece directly in front, or still on their second or third rank. Such pawns
  // will not soon clear their square, so it is left out of the mobility area.
  Bitboard lowOrBlocked = ourPawns & (shift_down<Us>(pieces(pos)) | LowRanks);
  ai->mobility_area[Us] = ~(lowOrBlocked | sq_bb(ksq) | pe->pawn_attacks[Them]);

  // Without at least a queen's worth of material an attack on the king is ignored. The empty zone
  // keeps zone_attackers at 0, and eval_king then skips the danger calculation.
  if (non_pawn_material_c(pos, Us) >= QueenValueMg) {
    // For a black king on g8 this gives f8, h8, f7, g7 and h7; the shifted copy adds f6, g6 and
    // h6, and g7 is in both.
    Bitboard around = StepAttacksBB[W_KING][king_square(pos, Them)];
    ai->king_zone[Them] = around | shift_up<Them>(around);  // one rank towards Us
    // Counts the squares next to the king that pawns attack, not the pawns themselves.
    ai->zone_attackers[Us] = popcount(around & pe->pawn_attacks[Us]);
  } else {
    ai->king_zone[Them] = 0;
    ai->zone_attackers[Us] = 0;
  }
  ai->zone_attack_weight[Us] = 0;
  ai->king_adjacent_hits[Us] = 0;
}

// Scores the pieces of one type and colour, merging their attacks into ai along the way. Mobility
// is added to *mobility rather than returned, so that the trace can show it apart.
template <Color Us, PieceType Pt>
Score eval_pieces(const Pos *pos, const PawnEntry *pe, AttackInfo *ai, Score *mobility) {
  constexpr Color Them = Us ^ 1;
  constexpr int Up = Us == WHITE ? 8 : -8;
  constexpr Bitboard OutpostRanks = Us == WHITE ? ranks(RANK_4, RANK_6) : ranks(RANK_3, RANK_5);
  const Square ksq = king_square(pos, Us);
  const Bitboard occ = pieces(pos);
  const Bitboard pinned = pinned_pieces(pos, Us);
  const Bitboard outposts = OutpostRanks & ~pe->attack_span[Them];
  Score score = 0;

  // The square list ends with the value 64.
  for (const uint8_t *sp = piece_squares(pos, Us, Pt); *sp != 64; sp++) {
    const Square s = *sp;
    // Own queens are removed from the occupancy for bishops, and own rooks and queens for rooks,
    // so that pieces lined up behind each other support the same squares.
    Bitboard b = Pt == BISHOP  ? bishop_attacks(s, occ ^ pieces_cp(pos, Us, QUEEN))
                 : Pt == ROOK  ? rook_attacks(s, occ ^ pieces_cpp(pos, Us, ROOK, QUEEN))
                 : Pt == QUEEN ? queen_attacks(s, occ)
                               : StepAttacksBB[W_KNIGHT][s];
    // A pinned piece can move just along the line through its king, so attacks off that line are
    // dropped before they reach the maps.
    if (pinned & sq_bb(s))
      b &= LineBB[ksq][s];

    // This must come before b is merged into attacks[Us][0]; afterwards every square of b would
    // look doubly attacked.
    ai->double_attacks[Us] |= ai->attacks[Us][0] & b;
    ai->attacks[Us][Pt] |= b;
    ai->attacks[Us][0] |= b;

    // A piece counts once as an attacker, however many zone squares it reaches. The squares right
    // next to the king are also added up one by one.
    if (b & ai->king_zone[Them]) {
      ai->zone_attackers[Us]++;
      ai->zone_attack_weight[Us] += KingAttackerWeight[Pt];
      ai->king_adjacent_hits[Us] += popcount(b & ai->attacks[Them][KING]);
    }

    int mob = popcount(b & ai->mobility_area[Us]);
    *mobility += MobilityBonus[Pt][mob];
    score += Protector[Pt][distance(s, ksq)];

    if (Pt == KNIGHT || Pt == BISHOP) {
      constexpr int k = Pt == BISHOP;
      // Outposts lie on the fourth to sixth rank outside the enemy pawns' attack span. A knight on
      // one, backed by a pawn, gets 2 * S(33, 9) = S(66, 18).
      if (outposts & sq_bb(s)) {
        score += OutpostOccupiedFactor * Outpost[k][(pe->pawn_attacks[Us] & sq_bb(s)) != 0];
      } else {
        // A piece not yet on an outpost gets the single bonus if it can move to one that is free
        // of own pieces. It is given once, with the higher value if a pawn guards one of those
        // squares.
        Bitboard reach = b & outposts & ~pieces_c(pos, Us);
        if (reach)
          score += Outpost[k][(reach & pe->pawn_attacks[Us]) != 0];
      }
      // The pawn in front may be of either colour. The rank test comes first, so s + Up stays on
      // the board.
      if (relative_rank_s(Us, s) < RANK_5 && (pieces_p(pos, PAWN) & sq_bb(s + Up)))
        score += MinorPawnShield;

      if (Pt == BISHOP) {
        // The index is the colour of the bishop's square, 1 for dark, so the count covers the own
        // pawns standing on squares of that colour.
        score -= BishopSameColorPawn * pe->pawns_on_colour[Us][(DarkSquares >> s) & 1];
        // A bishop shut in its corner by an own pawn (Chess960 only).
        if (is_chess960(pos) &&
            (s == relative_square(Us, SQ_A1) || s == relative_square(Us, SQ_H1))) {
          // One diagonal step out of the corner: from a1 it is 9 (b2), from h1 it is 7 (g2), from
          // a8 it is -7 (b7). With an own pawn on b2, a piece on b3 makes the penalty fourfold, an
          // own pawn on c3 twofold.
          const int d = Up + (file_of(s) == FILE_A ? 1 : -1);
          const Bitboard ourPawns = pieces_cp(pos, Us, PAWN);
          if (ourPawns & sq_bb(s + d))
            score -= !is_empty(pos, s + d + Up)      ? CorneredBishopBlockedFactor * CorneredBishop
                     : (ourPawns & sq_bb(s + 2 * d)) ? CorneredBishopDoubledFactor * CorneredBishop
                                                     : CorneredBishop;
        }
      }
    }

    if (Pt == ROOK) {
      // PseudoAttacks is taken on an empty board, so enemy pawns on the rook's rank and file count
      // even with something in between.
      if (relative_rank_s(Us, s) >= RANK_5)
        score += RookPawnPressure * popcount(pieces_cp(pos, Them, PAWN) & PseudoAttacks[ROOK][s]);
      const File f = file_of(s);
      if (pe->semiopen[Us] & (1 << f)) {
        // The file has no own pawn here; if the enemy has none on it either, index 1 selects the
        // open-file bonus.
        score += RookOnFile[(pe->semiopen[Them] >> f) & 1];
      } else if (mob <= BlockedRookMobility) {
        // A rook shut in by its own uncastled king.
        const File kf = file_of(ksq);
        const bool left = f < kf;
        // True if the king is on the same wing as the rook and nearer the centre or level: the
        // rook to its left with the king on a-d, or not to its left with the king on e-h.
        if ((kf < FILE_E) == left) {
          // Files on the rook's side of the king, as bits. For a king on the g-file it is 0xFF &
          // ~0x7F = 0x80, the h-file. One semi-open file there gives the rook a way out and
          // cancels the penalty.
          const int side = left ? (1 << kf) - 1 : 0xFF & ~((2 << kf) - 1);
          if (!(pe->semiopen[Us] & side))
            score -= make_score(BlockedRook - BlockedRookPerMove * mob, 0) *
                     (can_castle_c(pos, Us) ? 1 : BlockedRookNoCastlingFactor);
        }
      }
    }

    if (Pt == QUEEN) {
      // Enemy bishops and rooks that would hit the queen on an empty board.
      Bitboard snipers = (pieces_cp(pos, Them, BISHOP) & PseudoAttacks[BISHOP][s]) |
                         (pieces_cp(pos, Them, ROOK) & PseudoAttacks[ROOK][s]);
      while (snipers) {
        // Exactly one piece in between means a pin or a possible discovered attack. A direct
        // attack, with nothing in between, is not counted, and one such line is enough, hence the
        // break.
        Bitboard between = BetweenBB[s][pop_lsb(&snipers)] & occ;
        if (between && !more_than_one(between)) {
          score -= QueenPinRisk;
          break;
        }
      }
    }
  }
  return score;
}

// Scores the king of Us from its pawn shelter and the pressure the other side has put into ai. It
// needs the finished maps of both colours.
template <Color Us> Score eval_king(const Pos *pos, PawnEntry *pe, const AttackInfo *ai) {
  constexpr Color Them = Us ^ 1;
  const Square ksq = king_square(pos, Us);
  // The two low bits are White's castling rights, the next two Black's.
  const int rights = pos->st->castling_rights & (Us == WHITE ? 3 : 12);

  Score score;
  // The shelter kept in the pawn entry holds for one king square and one set of castling rights,
  // so both must match before it is reused.
  if (pe->king_square[Us] == ksq && pe->castling[Us] == rights)
    score = pe->shelter[Us];
  else
    score = Us == WHITE ? do_king_safety_white(pos, pe, ksq) : do_king_safety_black(pos, pe, ksq);

  if (ai->zone_attackers[Them] > 0) {
    const Bitboard theirPieces = pieces_c(pos, Them);
    // Squares next to the king that the enemy attacks and that nothing but the king defends.
    Bitboard undefended = ai->attacks[Them][0] & ai->attacks[Us][KING] & ~ai->double_attacks[Us];
    // Zone squares the enemy attacks and we do not defend at all, leaving out those an enemy piece
    // already stands on.
    Bitboard ring = ai->king_zone[Us] & ~ai->attacks[Us][0] & ai->attacks[Them][0] & ~theirPieces;
    // The number of attackers multiplies their weights, so joint attacks count more: a knight and
    // a queen give 2 * (78 + 11) = 178. Pawn attackers alone give 0.
    int weight = ai->zone_attackers[Them] * ai->zone_attack_weight[Them];
    int kingDanger = (weight < KingAttackWeightCap ? weight : KingAttackWeightCap) +
                     KingAdjacentHitDanger * ai->king_adjacent_hits[Them] +
                     UndefendedSquareDanger * popcount(undefended) +
                     WeakRingSquareDanger * (popcount(ring) + (pinned_pieces(pos, Us) != 0)) -
                     NoQueenDanger * !pieces_cp(pos, Them, QUEEN) -
                     KingDangerShelterNum * mg_value(score) / KingDangerShelterDen -
                     KingDangerOffset;

    // Squares a checking piece can use without being taken for nothing: either we do not attack
    // them, or just our king does and a second enemy piece backs them up.
    Bitboard safe = ~theirPieces & (~ai->attacks[Us][0] | (undefended & ai->double_attacks[Them]));
    // Squares from which an unsafe check still counts: not covered by our
    // pawns and not occupied by their blocked pawns.
    Bitboard blocked = pieces_cp(pos, Them, PAWN) & shift_down<Them>(pieces_p(pos, PAWN));
    Bitboard other = ~(ai->attacks[Us][PAWN] | blocked);

    const Bitboard occ = pieces(pos);
    // Attacks are symmetric, so the squares a rook, bishop or knight would reach from the king's
    // square are those from which it would give check.
    const Bitboard R = rook_attacks(ksq, occ), B = bishop_attacks(ksq, occ);
    const Bitboard N = StepAttacksBB[W_KNIGHT][ksq];

    if ((R | B) & ai->attacks[Them][QUEEN] & safe)
      kingDanger += SafeCheckDanger[QUEEN];
    // Widens the set with squares that our queen alone defends and the enemy attacks twice. It
    // must follow the queen test above, which uses the narrower set.
    safe |=
        ai->double_attacks[Them] & ~(ai->double_attacks[Us] | theirPieces) & ai->attacks[Us][QUEEN];

    // A piece type adds its danger once, however many such checks it has. The small UnsafeCheck
    // penalty applies just when no square in safe was found for it.
    if (R & ai->attacks[Them][ROOK] & safe)
      kingDanger += SafeCheckDanger[ROOK];
    else if (R & ai->attacks[Them][ROOK] & other)
      score -= UnsafeCheck;
    if (B & ai->attacks[Them][BISHOP] & safe)
      kingDanger += SafeCheckDanger[BISHOP];
    else if (B & ai->attacks[Them][BISHOP] & other)
      score -= UnsafeCheck;
    if (N & ai->attacks[Them][KNIGHT] & safe)
      kingDanger += SafeCheckDanger[KNIGHT];
    else if (N & ai->attacks[Them][KNIGHT] & other)
      score -= UnsafeCheck;

    // Danger can be negative, for example without an enemy queen. Squaring would turn that into a
    // penalty, so it is left out here.
    if (kingDanger > 0) {
      int penalty = kingDanger * kingDanger >> KingDangerShift;
      score -= make_score(penalty < KingDangerPenaltyCap ? penalty : KingDangerPenaltyCap, 0);
    }
  }

  const File kf = file_of(ksq);
  Bitboard b = ai->attacks[Them][0] & king_flank(Us, kf);
  // A square in the king's camp counts twice if the enemy attacks it twice and no pawn of ours
  // covers it.
  score -=
      FlankAttack * (popcount(b) + popcount(b & ai->double_attacks[Them] & ~ai->attacks[Us][PAWN]));
  // The camps of both colours together span all eight ranks, so this asks whether the flank files
  // hold no pawn of either side.
  if (!(pieces_p(pos, PAWN) & (king_flank(WHITE, kf) | king_flank(BLACK, kf))))
    score -= EmptyKingFlank;
  return score;
}

// Threats by one kind of attacker on the pieces of colour Them in b, by the
// victim's type; a piece victim counts more the further it has advanced.
template <Color Them> inline Score threats_on(const Pos *pos, Bitboard b, const Score *by_victim) {
  Score score = 0;
  while (b) {
    Square s = pop_lsb(&b);
    PieceType pt = type_of(piece_on(pos, s));
    score += by_victim[pt];
    // Ranks count from 0 on the victim's own side, so a piece on its fourth rank adds 3 * S(16, 3)
    // = S(48, 9).
    if (pt != PAWN)
      score += ThreatRankBonus * relative_rank_s(Them, s);
  }
  return score;
}

template <Color Us> Score eval_threats(const Pos *pos, const AttackInfo *ai) {
  constexpr Color Them = Us ^ 1;
  constexpr Bitboard Rank7 = Us == WHITE ? ranks(RANK_7, RANK_7) : ranks(RANK_2, RANK_2);
  constexpr Bitboard Rank2 = Us == WHITE ? ranks(RANK_2, RANK_2) : ranks(RANK_7, RANK_7);
  const Bitboard theirPieces = pieces_c(pos, Them);
  const Bitboard theirNonPawns = theirPieces & ~pieces_p(pos, PAWN);
  const Bitboard ourPawns = pieces_cp(pos, Us, PAWN);
  Score score = 0;

  Bitboard weak = theirNonPawns & ai->attacks[Us][PAWN];
  if (weak) {
    // Pawns that are defended, or that the enemy does not attack, can carry out their threat.
    Bitboard safePawns = ourPawns & (ai->attacks[Us][0] | ~ai->attacks[Them][0]);
    Bitboard hit = pawn_attacks_of<Us>(safePawns) & weak;
    score += SafePawnThreat * popcount(hit);
    // Given once if some piece is threatened just by pawns outside safePawns, whatever the number
    // of such pieces.
    if (hit != weak)
      score += UnsafePawnThreat;
  }

  Bitboard strong = ai->attacks[Them][PAWN] | (ai->double_attacks[Them] & ai->double_attacks[Us]);
  Bitboard defended = theirNonPawns & strong;
  Bitboard target = theirPieces & ~strong & ai->attacks[Us][0];

  if (defended | target) {
    Bitboard minor_hits = (defended | target) & (ai->attacks[Us][KNIGHT] | ai->attacks[Us][BISHOP]);
    score += threats_on<Them>(pos, minor_hits, ThreatByMinor);
    // An enemy queen counts for the rook even when well defended, since the exchange still gains;
    // other pieces must be in target.
    Bitboard rook_hits = (pieces_cp(pos, Them, QUEEN) | target) & ai->attacks[Us][ROOK];
    score += threats_on<Them>(pos, rook_hits, ThreatByRook);
    score += UndefendedTarget * popcount(target & ~ai->attacks[Them][0]);
    Bitboard b = target & ai->attacks[Us][KING];
    if (b)
      score += ThreatByKing[more_than_one(b)];
  }

  // Pawn pushes that would attack an enemy piece.
  Bitboard push = ourPawns & ~Rank7;
  // Pawns on the second rank with a free square ahead are first copied to the third, and then
  // everything moves up one. One shift thus yields single and double pushes together.
  push = shift_up<Us>(push | (shift_up<Us>(push & Rank2) & ~pieces(pos)));
  // A push is kept if the square is empty, no enemy pawn hits it, and it is defended or not
  // attacked at all.
  push &= ~pieces(pos) & ~ai->attacks[Them][PAWN] & (ai->attacks[Us][0] | ~ai->attacks[Them][0]);
  // Counts the enemy pieces hit, not the pushes, and leaves out those our pawns already attack.
  score +=
      PawnPushThreat * popcount(pawn_attacks_of<Us>(push) & theirPieces & ~ai->attacks[Us][PAWN]);
  return score;
}

// Adds up the passed pawns listed in the pawn entry. The pawn entry knows just the pawns, so king
// distances, blockers and attacks on the path are worked out here.
template <Color Us> Score eval_passed(const Pos *pos, const PawnEntry *pe, const AttackInfo *ai) {
  constexpr Color Them = Us ^ 1;
  constexpr int Up = Us == WHITE ? 8 : -8;
  const Square ourKing = king_square(pos, Us), theirKing = king_square(pos, Them);
  const Bitboard occ = pieces(pos);
  Score score = 0;

  for (Bitboard bb = pe->passed[Us]; bb;) {
    const Square s = pop_lsb(&bb);
    // Squares ahead of the pawn that the enemy attacks or occupies; each costs PasserPathHindered.
    const int hindered = popcount(ForwardBB[Us][s] & (ai->attacks[Them][0] | pieces_c(pos, Them)));
    const int r = relative_rank_s(Us, s) - 1;
    // Grows with the square of the rank: 0 up to the third rank, then 2, 6, 12, 20.
    const int rr = r * (r - 1);
    int mbonus = PassedMg[r], ebonus = PassedEg[r];  // midgame and endgame halves

    // Pawns on the second and third rank have rr = 0 and get just the table values.
    if (rr) {
      const Square blockSq = s + Up;
      // On the sixth rank rr is 12; with their king four squares from the blocking square and ours
      // one, this adds (5 * 4 - 2 * 1) * 12 = 216.
      ebonus += (PassedTheirKingDistance * distance(theirKing, blockSq) -
                 PassedOurKingDistance * distance(ourKing, blockSq)) *
                rr;
      // The distance to the second square ahead counts too, unless the pawn promotes on the next
      // step, when that square would be off the board.
      if (relative_rank_s(Us, blockSq) != RANK_8)
        ebonus -= distance(ourKing, blockSq + Up) * rr;

      if (is_empty(pos, blockSq)) {
        const Bitboard path = ForwardBB[Us][s];
        // Rooks and queens behind the pawn with a clear line to it. One of ours supports the whole
        // path, one of theirs makes the whole path unsafe, because the line opens as the pawn
        // advances.
        const Bitboard behind =
            ForwardBB[Them][s] & pieces_pp(pos, ROOK, QUEEN) & rook_attacks(s, occ);
        Bitboard defended = (pieces_c(pos, Us) & behind) ? path : path & ai->attacks[Us][0];
        Bitboard unsafe = (pieces_c(pos, Them) & behind)
                              ? path
                              : path & (ai->attacks[Them][0] | pieces_c(pos, Them));
        // k is at most 18 + 6 = 24, for a path that is free of danger and fully defended. On the
        // seventh rank that is worth 24 * 20 = 480 in each half.
        int k = !unsafe ? PassedFreePath : !(unsafe & sq_bb(blockSq)) ? PassedSafeBlockSquare : 0;
        k += defended == path              ? PassedDefendedPath
             : (defended & sq_bb(blockSq)) ? PassedDefendedBlockSquare
                                           : 0;
        mbonus += k * rr;
        ebonus += k * rr;
      } else if (pieces_c(pos, Us) & sq_bb(blockSq)) {
        // An own piece in the way can step aside, so a smaller bonus remains: 12 + 2 * 4 = 20 on
        // the sixth rank.
        mbonus += rr + PassedOwnBlockerPerRank * r;
        ebonus += rr + PassedOwnBlockerPerRank * r;
      }
    }

    // A candidate that still faces a lever counts half.
    if (pieces_cp(pos, Them, PAWN) & PassedPawnMask[Us][s + Up]) {
      // Rank and path bonuses are halved; the hindrance penalty and the file bonus below are not.
      mbonus /= 2;
      ebonus /= 2;
    }
    score += make_score(mbonus, ebonus) - PasserPathHindered * hindered + PassedFile[file_of(s)];
  }
  return score;
}

// Rewards room behind the own pawns on files c-f, midgame only. do_evaluate calls it just when
// plenty of pieces are left.
template <Color Us> Score eval_space(const Pos *pos, const PawnEntry *pe, const AttackInfo *ai) {
  constexpr Color Them = Us ^ 1;
  constexpr Bitboard SpaceZone =
      FileCDEF & (Us == WHITE ? ranks(RANK_2, RANK_4) : ranks(RANK_5, RANK_7));
  const Bitboard ourPawns = pieces_cp(pos, Us, PAWN);
  Bitboard safe = SpaceZone & ~ourPawns & ~ai->attacks[Them][PAWN] &
                  (ai->attacks[Us][0] | ~ai->attacks[Them][0]);
  Bitboard behind = ourPawns;
  // The two steps smear the pawns over the three ranks behind them: first one rank, then that
  // result by two more.
  behind |= shift_down<Us>(behind);
  behind |= Us == WHITE ? behind >> 16 : behind << 16;
  int bonus = popcount(safe) + popcount(safe & behind);
  bonus = bonus < SpaceBonusCap ? bonus : SpaceBonusCap;
  int weight = popcount(pieces_c(pos, Us)) - SpaceOpenFileWeight * pe->open_files;
  // With 12 squares, 14 men and one open file the weight is 14 - 2 = 12, and the bonus 12 * 144 /
  // 18 = 96. The count of men includes pawns and the king.
  return make_score(bonus * weight * weight / SpaceDivisor, 0);
}

int initiative(const Pos *pos, int asymmetricFiles, int eg) {
  const Square wk = king_square(pos, WHITE), bk = king_square(pos, BLACK);
  // Kings far apart by file make play for both sides, kings far apart by rank less so; the
  // difference can be negative.
  const int kingDistance = file_distance(wk, bk) - rank_distance(wk, bk);
  const Bitboard pawns = pieces_p(pos, PAWN);
  const int bothFlanks = (pawns & QueenSide) && (pawns & KingSide);
  // Two asymmetric files, king distance 3 and ten pawns on both flanks give 8 * (2 + 3 - 17) + 120
  // + 16 = 40.
  const int v = InitiativeUnit * (asymmetricFiles + kingDistance - InitiativeBase) +
                InitiativePerPawn * popcount(pawns) + InitiativeBothFlanks * bothFlanks;
  return eval_apply_initiative(eg, v);
}

// Chooses the factor for the side that the endgame score favours; a score of 0 is treated as
// Black's.
int scale_factor(const Pos *pos, const MaterialEntry *me, int eg) {
  const Color strong = eg > 0 ? WHITE : BLACK;
  int sf = SF_NONE;
  if (me->scale_fn[strong])
    sf = endgame_funcs[me->scale_fn[strong]](pos, strong);
  // SF_NONE means that no special rule applied, so the factor stored with the material is used.
  if (sf == SF_NONE)
    sf = me->factor[strong];

  // Factors already set by a special rule or by the material are kept; just the two ordinary
  // values are refined further.
  if (sf == SF_NORMAL || sf == SF_ONE_PAWN) {
    if (opposite_bishops(pos)) {
      // Opposite bishops alone are very drawish, less so with more pieces.
      if (non_pawn_material_c(pos, WHITE) == BishopValueMg &&
          non_pawn_material_c(pos, BLACK) == BishopValueMg)
        sf = more_than_one(pieces_p(pos, PAWN)) ? OppositeBishopsPawnsScale
                                                : OppositeBishopsPawnScale;
      else
        sf = OppositeBishopsPiecesScale;
    } else {
      const Color weak = strong ^ 1;
      const int abs_eg = eg < 0 ? -eg : eg;
      const int pawns = piece_count(pos, strong, PAWN);
      // For a small lead with one or two pawns, a weak king ahead of one of them lowers the factor
      // to 37 + 7 = 44 or 37 + 14 = 51.
      if (abs_eg <= BishopValueEg && pawns <= PawnsBeforeKingMax &&
          (pieces_cp(pos, strong, PAWN) & PassedPawnMask[weak][king_square(pos, weak)]))
        sf = PawnsBeforeKingScale + PawnsBeforeKingScalePerPawn * pawns;
    }
  }
  return sf;
}

// The handcrafted evaluation. Trace is a template parameter, so the plain version does not touch
// trace, which may then be null.
template <bool Trace> Value do_evaluate(Pos *pos, EvalCaches *caches, EvalTrace *trace) {
  MaterialEntry *me = material_probe(pos, caches);
  if (me->eval_fn) {
    if (Trace)
      trace->endgame_fn = me->eval_fn;
    // The endgame functions already answer for the side to move, so no sign change or tempo bonus
    // follows.
    return endgame_funcs[me->eval_fn](pos, me->eval_side);
  }

  PawnEntry *pe = pawn_probe(pos, caches);
  Score score = pos->st->psq + make_score(me->value, me->value) + pe->score;
  if (Trace)
    trace->base = score;

  // If the average of both halves is beyond the threshold, the remaining terms are skipped: 1700
  // and 1500 average 1600, which is more than 1500. This exit adds no tempo bonus.
  const int lazy = (mg_value(score) + eg_value(score)) / 2;
  if (lazy > LazyThreshold || lazy < -LazyThreshold) {
    if (Trace)
      trace->lazy = 1;
    return stm(pos) == WHITE ? lazy : -lazy;
  }

  AttackInfo ai;
  init_attacks<WHITE>(pos, pe, &ai);
  init_attacks<BLACK>(pos, pe, &ai);

  Score mobility[2] = {0, 0};
  Score pieces[2];
  // Both colours go through one piece type before the next. The returned scores read just the
  // enemy's king and pawn maps, which init_attacks has already filled.
  pieces[WHITE] = eval_pieces<WHITE, KNIGHT>(pos, pe, &ai, &mobility[WHITE]);
  pieces[BLACK] = eval_pieces<BLACK, KNIGHT>(pos, pe, &ai, &mobility[BLACK]);
  pieces[WHITE] += eval_pieces<WHITE, BISHOP>(pos, pe, &ai, &mobility[WHITE]);
  pieces[BLACK] += eval_pieces<BLACK, BISHOP>(pos, pe, &ai, &mobility[BLACK]);
  pieces[WHITE] += eval_pieces<WHITE, ROOK>(pos, pe, &ai, &mobility[WHITE]);
  pieces[BLACK] += eval_pieces<BLACK, ROOK>(pos, pe, &ai, &mobility[BLACK]);
  pieces[WHITE] += eval_pieces<WHITE, QUEEN>(pos, pe, &ai, &mobility[WHITE]);
  pieces[BLACK] += eval_pieces<BLACK, QUEEN>(pos, pe, &ai, &mobility[BLACK]);

  // From here on the maps are complete, and these terms depend on that.
  const Score king[2] = {eval_king<WHITE>(pos, pe, &ai), eval_king<BLACK>(pos, pe, &ai)};
  const Score threats[2] = {eval_threats<WHITE>(pos, &ai), eval_threats<BLACK>(pos, &ai)};
  const Score passed[2] = {eval_passed<WHITE>(pos, pe, &ai), eval_passed<BLACK>(pos, pe, &ai)};

  score += pieces[WHITE] - pieces[BLACK] + mobility[WHITE] - mobility[BLACK] + king[WHITE] -
           king[BLACK] + threats[WHITE] - threats[BLACK] + passed[WHITE] - passed[BLACK];

  Score space[2] = {0, 0};
  if (non_pawn_material(pos) > SpaceMaterialLimit) {
    space[WHITE] = eval_space<WHITE>(pos, pe, &ai);
    space[BLACK] = eval_space<BLACK>(pos, pe, &ai);
    score += space[WHITE] - space[BLACK];
  }

  const int mg = mg_value(score);
  // The initiative goes in before the scale factor is chosen, because scale_factor looks at the
  // sign and size of the endgame value.
  const int eg = initiative(pos, pe->asymmetric_files, eg_value(score));
  const int sf = scale_factor(pos, me, eg);
  const int phase = me->phase;
  const Value v = eval_blend(mg, eg, phase, sf);

  if (Trace) {
    for (Color c = WHITE; c <= BLACK; c++) {
      trace->pieces[c] = pieces[c];
      trace->mobility[c] = mobility[c];
      trace->king[c] = king[c];
      trace->threats[c] = threats[c];
      trace->passed[c] = passed[c];
      trace->space[c] = space[c];
    }
    trace->mg = mg;
    trace->eg = eg;
    trace->scale = sf;
    trace->phase = phase;
  }
  // v is from White's side: for v = 100 White to move gets 120 and Black to move 20 - 100 = -80.
  return stm(pos) == WHITE ? v + TempoBonus : TempoBonus - v;
}

}  // namespace

// The network answers everything but the endgames with an evaluation of
// their own, which know more than it learnt.
static Value evaluate_with_network(Pos *pos, EvalCaches *caches) {
  // The material probe is needed with the network too, as it tells whether an endgame function
  // covers the position.
  MaterialEntry *me = material_probe(pos, caches);
  if (me->eval_fn)
    return endgame_funcs[me->eval_fn](pos, me->eval_side);
  return net_evaluate(pos, caches->net);
}

Value evaluate(Pos *pos, EvalCaches *caches) {
  if (eval_settings.use_network)
    return evaluate_with_network(pos, caches);
  return do_evaluate<false>(pos, caches, nullptr);
}

// Ignores the use_network setting, for callers that want the handcrafted score in either case.
Value evaluate_handcrafted(Pos *pos, EvalCaches *caches) {
  return do_evaluate<false>(pos, caches, nullptr);
}

Value evaluate_trace(Pos *pos, EvalCaches *caches, EvalTrace *trace) {
  *trace = EvalTrace{};
  // Traces the handcrafted terms whatever the setting. After an endgame or lazy exit the later
  // fields keep the values from the reset above.
  return do_evaluate<true>(pos, caches, trace);
}
