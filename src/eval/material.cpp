#include "eval/material.h"

#include "eval/endgame.h"

namespace {

// Non-pawn material (both sides, midgame values) at which the game phase is
// pure endgame and pure midgame; the phase is linear in between.
constexpr int PHASE_NPM_LOW = 3915;
constexpr int PHASE_NPM_HIGH = 15258;
// The imbalance polynomial is kept in sixteenths.
constexpr int IMBALANCE_DIVISOR = 16;
// Scale factors of a pawnless side ahead by at most a bishop: against a
// bishop's worth or less, and against more.
constexpr int PAWNLESS_VS_MINOR_SCALE = 4;
constexpr int PAWNLESS_SCALE = 14;

// Material of the specialised endgames: strong side upper case.
const char *const endgame_codes[16] = {
    "KPk",  "KNNk",  "KBNk",  "KRkp",  "KRkb",  "KRkn",  "KQkp",   "KQkr",
    "KNPk", "KNPkb", "KRPkr", "KRPkb", "KBPkb", "KBPkn", "KBPPkb", "KRPPkrp",
};

// [2i] strong side White, [2i + 1] strong side Black.
Key endgame_keys[32];

// Slots: 0 bishop pair, 1 pawns, 2 knights, 3 bishops, 4 rooks, 5 queens.
const int ImbalanceOwn[6][6] = {
    {1667},
    {40, 0},
    {32, 255, -3},
    {0, 104, 4, 0},
    {-26, -2, 47, 105, -149},
    {-185, 24, 122, 137, -134, 0},
};
const int ImbalanceEnemy[6][6] = {
    {0}, {36, 0}, {9, 63, 0}, {59, 65, 42, 0}, {46, 39, 24, -24, 0}, {101, 100, -37, 141, 268, 0},
};
// By the own pawn count.
const int PawnsSet[9] = {24, -32, 107, -51, 117, -9, -126, -21, 31};

int imbalance(const int own[6], const int them[6]) {
  int bonus = PawnsSet[own[1]];
  for (int p1 = 0; p1 < 6; p1++) {
    if (!own[p1])
      continue;
    int v = 0;
    for (int p2 = 0; p2 <= p1; p2++)
      v += ImbalanceOwn[p1][p2] * own[p2] + ImbalanceEnemy[p1][p2] * them[p2];
    bonus += own[p1] * v;
  }
  return bonus;
}

// Piece counts straight from the count fields of the material key.
void key_counts(Key key, Color c, int counts[6]) {
  for (PieceType pt = PAWN; pt <= QUEEN; pt++)
    counts[pt] = int((key >> (8 + 20 * c + 4 * (pt - 1))) & 15);
  counts[0] = counts[BISHOP] > 1;
}

}  // namespace

void endgames_init() {
  static const char letters[] = " PNBRQK  pnbrqk";
  for (int i = 0; i < 16; i++) {
    Key white = 0, black = 0;
    for (const char *p = endgame_codes[i]; *p; p++) {
      int pc = 0;
      while (letters[pc] != *p)
        pc++;
      white += mat_key[pc];
      black += mat_key[pc ^ 8];
    }
    endgame_keys[2 * i] = white;
    endgame_keys[2 * i + 1] = black;
  }
}

int game_phase(int npm) {
  npm = npm < PHASE_NPM_LOW ? PHASE_NPM_LOW : npm > PHASE_NPM_HIGH ? PHASE_NPM_HIGH : npm;
  return (npm - PHASE_NPM_LOW) * PHASE_FULL / (PHASE_NPM_HIGH - PHASE_NPM_LOW);
}

void material_entry_fill(const Pos *pos, MaterialEntry *e) {
  const Key key = pos->st->material_key;
  e->key = key;
  e->phase = game_phase(non_pawn_material(pos));
  e->value = 0;
  e->eval_fn = e->eval_side = 0;
  e->scale_fn[WHITE] = e->scale_fn[BLACK] = 0;
  e->factor[WHITE] = e->factor[BLACK] = SF_NORMAL;

  for (int i = 0; i < 16; i++)
    if (key == endgame_keys[i]) {
      e->eval_fn = uint8_t(EG_KPK + i / 2);
      e->eval_side = uint8_t(i & 1);
      return;
    }

  // Non-pawn material by colour.
  const int npm[2] = {non_pawn_material_c(pos, WHITE), non_pawn_material_c(pos, BLACK)};
  for (Color c = WHITE; c <= BLACK; c++)
    if (popcount(pieces_c(pos, c ^ 1)) == 1 && npm[c] >= RookValueMg) {
      e->eval_fn = EG_KXK;
      e->eval_side = uint8_t(c);
      return;
    }

  for (int i = 16; i < 32; i++)
    if (key == endgame_keys[i]) {
      e->scale_fn[i & 1] = uint8_t(EG_SCALE_KNPK + (i - 16) / 2);
      return;
    }

  for (Color c = WHITE; c <= BLACK; c++) {
    if (npm[c] == BishopValueMg && piece_count(pos, c, BISHOP) && piece_count(pos, c, PAWN))
      e->scale_fn[c] = EG_SCALE_KBPSK;
    else if (!piece_count(pos, c, PAWN) && npm[c] == QueenValueMg && piece_count(pos, c, QUEEN) &&
             piece_count(pos, c ^ 1, ROOK) == 1 && piece_count(pos, c ^ 1, PAWN))
      e->scale_fn[c] = EG_SCALE_KQKRPS;
  }

  const int pawns[2] = {piece_count(pos, WHITE, PAWN), piece_count(pos, BLACK, PAWN)};
  if (npm[WHITE] + npm[BLACK] == 0 && (pawns[WHITE] || pawns[BLACK])) {
    if (!pawns[BLACK])
      e->scale_fn[WHITE] = EG_SCALE_KPSK;
    else if (!pawns[WHITE])
      e->scale_fn[BLACK] = EG_SCALE_KPSK;
    else if (pawns[WHITE] == 1 && pawns[BLACK] == 1)
      e->scale_fn[WHITE] = e->scale_fn[BLACK] = EG_SCALE_KPKP;
  }

  // Without pawns a small material edge is hard to convert.
  for (Color c = WHITE; c <= BLACK; c++) {
    int edge = npm[c] - npm[c ^ 1];
    if (!pawns[c] && edge <= BishopValueMg)
      e->factor[c] = uint8_t(npm[c] < RookValueMg          ? SF_DRAW
                             : npm[c ^ 1] <= BishopValueMg ? PAWNLESS_VS_MINOR_SCALE
                                                           : PAWNLESS_SCALE);
    if (pawns[c] == 1 && edge <= BishopValueMg)
      e->factor[c] = SF_ONE_PAWN;
  }

  e->value = int16_t(material_imbalance(key));
}

int material_imbalance(Key key) {
  int counts[2][6];
  key_counts(key, WHITE, counts[WHITE]);
  key_counts(key, BLACK, counts[BLACK]);
  return (imbalance(counts[WHITE], counts[BLACK]) - imbalance(counts[BLACK], counts[WHITE])) /
         IMBALANCE_DIVISOR;
}
