// Evaluation driver, material table and pawn table: worked examples.
#include <algorithm>

#include "eval_positions.h"

namespace {

const char *const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(Eval, StartPositionIsTheTempoBonusForEitherSide) {
  TestPos p(WITH_EVAL_TABLES);
  ASSERT_TRUE(p.set(START));
  EXPECT_EQ(evaluate(p.pos, &p.caches), 20);
  ASSERT_TRUE(p.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"));
  EXPECT_EQ(evaluate(p.pos, &p.caches), 20);
}

TEST(Eval, PsqtMirrorsBlackAndAddsMaterial) {
  test_tables_init();
  EXPECT_EQ(psqt[W_PAWN][SQ_E4], make_score(188 + 35, 248 - 3));
  EXPECT_EQ(psqt[B_PAWN][SQ_E5], -psqt[W_PAWN][SQ_E4]);
  EXPECT_EQ(psqt[W_KNIGHT][SQ_A8], make_score(753 - 194, 832 - 109));
  EXPECT_EQ(psqt[W_KING][SQ_G1], make_score(320, 48));
  EXPECT_EQ(psqt[B_KING][SQ_G8], -make_score(320, 48));
  EXPECT_EQ(psqt[W_QUEEN][SQ_H1], psqt[W_QUEEN][SQ_A1]);
  EXPECT_EQ(PieceValue[EG][B_ROOK], 1371);
  EXPECT_EQ(psqt[7][SQ_E4], 0);
}

TEST(Eval, BlendByPhase) {
  struct {
    int mg, eg, phase, sf, v;
  } cases[] = {
      {100, 50, 64, 64, 75},     // (6400 + 50 * 64) / 128
      {100, 50, 128, 64, 100},   // midgame alone
      {100, 50, 0, 64, 50},      // endgame alone
      {100, 80, 0, 32, 40},      // scaled endgame
      {-100, -50, 64, 64, -75},  // truncation toward zero on both sides
      {3, -3, 1, 64, -2},        // (3 - 381) / 128
      {0, 255, 0, 9, 35},        // 255 * 128 * 9 / 64 / 128 = 35.86
  };
  for (auto &c : cases)
    EXPECT_EQ(eval_blend(c.mg, c.eg, c.phase, c.sf), c.v) << c.mg << " " << c.eg << " " << c.phase;
}

TEST(Eval, InitiativeNeverCrossesZero) {
  struct {
    int eg, initiative, result;
  } cases[] = {
      {0, 100, 0},  {0, -100, 0},   {30, -50, 0},   {-30, -50, 0},
      {30, 20, 50}, {-30, 20, -50}, {100, -40, 60}, {-100, -40, -60},
  };
  for (auto &c : cases)
    EXPECT_EQ(eval_apply_initiative(c.eg, c.initiative), c.result) << c.eg << " " << c.initiative;
}

TEST(Eval, GamePhaseFromNonPawnMaterial) {
  test_tables_init();
  struct {
    int npm, phase;
  } cases[] = {
      {0, 0}, {3915, 0}, {3916, 0}, {9586, 63}, {15257, 127}, {15258, 128}, {20000, 128},
  };
  for (auto &c : cases)
    EXPECT_EQ(game_phase(c.npm), c.phase) << c.npm;
}

TEST(Eval, LazyExitOnlyAboveThreshold) {
  struct {
    const char *fen;
    int lazy;
    Value v;
  } cases[] = {
      // (mg + eg) / 2 of psq, imbalance and pawns is exactly 1501: plain average, no tempo.
      {"B3k3/ppppp3/8/8/8/1P6/1PPPPPPP/4K3 w - - 0 1", 1, 1501},
      {"B3k3/ppppp3/8/8/8/1P6/1PPPPPPP/4K3 b - - 0 1", 1, -1501},
      // Exactly 1500: the full evaluation runs.
      {"4k3/ppppp3/8/8/8/6P1/PPPPPPP1/B3K3 w - - 0 1", 0, VALUE_NONE},
  };
  TestPos p(WITH_EVAL_TABLES);
  for (auto &c : cases) {
    ASSERT_TRUE(p.set(c.fen));
    EvalTrace t;
    Value v = evaluate_trace(p.pos, &p.caches, &t);
    EXPECT_EQ((mg_value(t.base) + eg_value(t.base)) / 2, c.lazy ? 1501 : 1500) << c.fen;
    EXPECT_EQ(t.lazy, c.lazy) << c.fen;
    if (c.lazy) {
      EXPECT_EQ(v, c.v) << c.fen;
    } else {
      EXPECT_NE(t.scale, 0) << c.fen;  // reached the blend
    }
  }
}

TEST(Eval, SpecialisedEndgameAnswersWithoutTempo) {
  TestPos p(WITH_EVAL_TABLES);
  ASSERT_TRUE(p.set("8/8/8/3k4/8/8/8/R3K3 w - - 0 1"));
  EvalTrace t;
  Value v = evaluate_trace(p.pos, &p.caches, &t);
  EXPECT_EQ(t.endgame_fn, EG_KXK);
  EXPECT_EQ(v, EvaluateKXK(p.pos, WHITE));
  // rook 1285 + PushToEdges[d5] 20 + PushClose[distance 4] 60 + known win.
  EXPECT_EQ(v, 1285 + 20 + 60 + 10000);
  ASSERT_TRUE(p.set("8/8/8/3k4/8/8/8/R3K3 b - - 0 1"));
  EXPECT_EQ(evaluate(p.pos, &p.caches), -(1285 + 20 + 60 + 10000));
}

TEST(Eval, ScaleFactors) {
  struct {
    const char *fen;
    int scale;
    bool small_edge;  // the case needs a white endgame edge of at most 890
  } cases[] = {
      // Lone opposite bishops with several pawns.
      {"4k3/5p2/4b3/8/8/8/1PP5/2B1K3 w - - 0 1", 31, false},
      // With one pawn (the bishop ending default of 48 applies first).
      {"8/8/4P3/8/8/8/k7/2B3Kb w - - 0 1", 9, false},
      // Rooks beside the opposite bishops.
      {"r3k3/5p2/4b3/8/8/8/1PP5/2B1K2R w - - 0 1", 46, false},
      // Knight and two pawns against knight: the normal factor becomes
      // 37 + 7 * pawns when a strong pawn stands in front of the weak king.
      {"7k/8/8/8/P6P/8/8/KN2n3 w - - 0 1", 51, true},
      {"7k/8/8/8/PP6/8/8/KN2n3 w - - 0 1", 64, true},
  };
  TestPos p(WITH_EVAL_TABLES);
  for (auto &c : cases) {
    ASSERT_TRUE(p.set(c.fen));
    EvalTrace t;
    evaluate_trace(p.pos, &p.caches, &t);
    ASSERT_FALSE(t.lazy || t.endgame_fn) << c.fen;
    if (c.small_edge) {
      ASSERT_GT(t.eg, 0) << c.fen;
      ASSERT_LE(t.eg, 890) << c.fen;
    }
    EXPECT_EQ(t.scale, c.scale) << c.fen;
  }
}

// ---- Material table ----

Key key_of(const char *code) {
  static const char letters[] = " PNBRQK  pnbrqk";
  Key k = 0;
  for (const char *c = code; *c; c++)
    for (int pc = 0; pc < 16; pc++)
      if (letters[pc] == *c)
        k += mat_key[pc];
  return k;
}

TEST(Material, ImbalanceFromPieceCounts) {
  test_tables_init();
  struct {
    const char *code;
    int value;
  } cases[] = {
      {"Kk", 0},                      // PawnsSet[0] on both sides cancels
      {"KBBk", 104},                  // (24 + 1667 - 24) / 16
      {"Kkbb", -104}, {"KQkrb", 28},  // (433 - (-20)) / 16
      {"KRBkq", -28}, {"KBk", 0},     // one bishop: no pair, own bishop term is 0 * 0
      {"KNPk", 12},                   // (-32 + 255 - 3 - 24) / 16
  };
  for (auto &c : cases)
    EXPECT_EQ(material_imbalance(key_of(c.code)), c.value) << c.code;
}

TEST(Material, EntryRecognisesEndgames) {
  // named: a specialised function ends the fill early and value stays 0;
  // otherwise value is the imbalance.
  struct Case {
    const char *fen;
    int eval_fn, eval_side, scale_w, scale_b, factor_w, factor_b, named;
  } cases[] = {
      // K v K: nothing special, both sides drawn by default.
      {"8/8/3k4/8/8/3K4/8/8 w - - 0 1", 0, 0, 0, 0, 0, 0, 0},
      {"8/8/3k4/8/8/3K4/8/R7 w - - 0 1", EG_KXK, WHITE, 0, 0, 64, 64, 1},
      {"r7/8/3k4/8/8/3K4/8/8 w - - 0 1", EG_KXK, BLACK, 0, 0, 64, 64, 1},
      {"8/8/3k4/8/8/3K4/8/N7 w - - 0 1", 0, 0, 0, 0, 0, 0, 0},
      // KBNK is named before the lone-king rule.
      {"8/8/3k4/8/8/3K4/8/NB6 w - - 0 1", EG_KBNK, WHITE, 0, 0, 64, 64, 1},
      {"8/8/3k4/8/8/3K4/8/nb6 w - - 0 1", EG_KBNK, BLACK, 0, 0, 64, 64, 1},
      {"8/8/3k4/8/8/3K4/P7/8 w - - 0 1", EG_KPK, WHITE, 0, 0, 64, 64, 1},
      {"8/8/3k4/8/8/3K4/8/1R4b1 w - - 0 1", EG_KRKB, WHITE, 0, 0, 64, 64, 1},
      // Scaling endgames keep value 0 and the normal factors.
      {"r7/8/3k4/8/8/3K4/P7/7R w - - 0 1", 0, 0, EG_SCALE_KRPKR, 0, 64, 64, 1},
      {"R7/8/3k4/8/8/3K4/p7/7r w - - 0 1", 0, 0, 0, EG_SCALE_KRPKR, 64, 64, 1},
      // Queen against rook and pawn: generic queen scaling for the queen side.
      {"8/8/3k4/3p4/8/3K4/8/Q6r w - - 0 1", 0, 0, EG_SCALE_KQKRPS, 0, 64, 48, 0},
      // Pawn endings.
      {"8/8/3k4/3p4/8/3K4/3P4/8 w - - 0 1", 0, 0, EG_SCALE_KPKP, EG_SCALE_KPKP, 48, 48, 0},
      {"8/8/3k4/8/8/3K4/2PP4/8 w - - 0 1", 0, 0, EG_SCALE_KPSK, 0, 64, 0, 0},
      {"8/8/3k4/2pp4/8/3K4/2PP4/8 w - - 0 1", 0, 0, 0, 0, 64, 64, 0},
      // Bishop and pawns.
      {"8/8/3k4/8/8/3K4/2PP4/5B2 w - - 0 1", 0, 0, EG_SCALE_KBPSK, 0, 64, 0, 0},
  };
  TestPos p(WITH_EVAL_TABLES);
  for (auto &c : cases) {
    ASSERT_TRUE(p.set(c.fen));
    MaterialEntry *e = material_probe(p.pos, &p.caches);
    SCOPED_TRACE(c.fen);
    EXPECT_EQ(e->key, p.pos->st->material_key);
    EXPECT_EQ(e->phase, 0);
    EXPECT_EQ(e->eval_fn, c.eval_fn);
    if (c.eval_fn) {
      EXPECT_EQ(e->eval_side, c.eval_side);
    }
    EXPECT_EQ(e->scale_fn[WHITE], c.scale_w);
    EXPECT_EQ(e->scale_fn[BLACK], c.scale_b);
    EXPECT_EQ(e->factor[WHITE], c.factor_w);
    EXPECT_EQ(e->factor[BLACK], c.factor_b);
    EXPECT_EQ(e->value, c.named ? 0 : material_imbalance(p.pos->st->material_key));
  }
}

TEST(Material, DefaultFactorsWithoutPawns) {
  struct {
    const char *fen;
    int factor_w;
  } cases[] = {
      {"8/8/3k4/8/8/3K4/8/1B6 w - - 0 1", 0},       // a minor piece alone
      {"8/8/3k4/8/8/3K4/p7/1R4b1 w - - 0 1", 4},    // rook against bishop and pawn
      {"8/8/3k4/8/8/3K4/8/1RB3r1 w - - 0 1", 14},   // rook and bishop against rook
      {"8/8/3k4/8/8/3K4/8/RR4n1 w - - 0 1", 64},    // edge above a bishop
      {"8/8/3k4/p7/8/3K4/P7/1B4n1 w - - 0 1", 48},  // one pawn
  };
  TestPos p(WITH_EVAL_TABLES);
  for (auto &c : cases) {
    ASSERT_TRUE(p.set(c.fen));
    EXPECT_EQ(material_probe(p.pos, &p.caches)->factor[WHITE], c.factor_w) << c.fen;
  }
}

TEST(Material, ProbeRefillsOnlyOnKeyChange) {
  TestPos p(WITH_EVAL_TABLES);
  ASSERT_TRUE(p.set(START));
  MaterialEntry *e = material_probe(p.pos, &p.caches);
  EXPECT_EQ(e->phase, 128);
  e->value = 12345;  // a stale value survives while the key matches
  EXPECT_EQ(material_probe(p.pos, &p.caches)->value, 12345);
  e->key ^= 1;
  EXPECT_EQ(material_probe(p.pos, &p.caches)->value, 0);
  EXPECT_EQ(material_entry_slot(&p.caches, p.pos->st->material_key),
            &p.caches.material_table[p.pos->st->material_key >> 51]);
}

// ---- Pawn table ----

TEST(Pawns, ConnectedTable) {
  test_tables_init();
  const int plain[7][2] = {{}, {8, -2}, {19, 0}, {13, 3}, {71, 35}, {94, 70}, {169, 169}};
  const int all[7][2] = {{}, {9, -2}, {12, 0}, {31, 7}, {61, 30}, {97, 72}, {184, 184}};
  for (int r = 1; r <= 6; r++) {
    EXPECT_EQ(Connected[0][0][0][r], make_score(plain[r][0], plain[r][1])) << r;
    EXPECT_EQ(Connected[1][1][1][r], make_score(all[r][0], all[r][1])) << r;
  }
  EXPECT_EQ(Connected[0][1][0][0], 0);
  EXPECT_EQ(Connected[0][1][0][7], 0);
}

TEST(Pawns, StructureTerms) {
  const Score iso = make_score(45, 40), isoOpp = make_score(30, 27);
  const Score unsupported = make_score(17, 8), doubled = make_score(18, 38);
  struct {
    const char *fen;
    Score score;
    Bitboard passed_w, passed_b;
    uint8_t semiopen_w;
  } cases[] = {
      {START, 0, 0, 0, 0},
      // Lone isolated, unopposed e4 pawn: a candidate passed pawn.
      {"4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", -iso, 1ULL << SQ_E4, 0, 0xEF},
      // Doubled e2/e3: e2 is doubled and not a candidate; both isolated.
      {"4k3/8/8/8/8/4P3/4P3/4K3 w - - 0 1", -2 * iso - doubled, 1ULL << SQ_E3, 0, 0xEF},
      // d4 supported by e3: connected (13, 3); e3 unsupported.
      {"4k3/8/8/8/3P4/4P3/8/4K3 w - - 0 1", make_score(13, 3) - unsupported,
       (1ULL << SQ_D4) | (1ULL << SQ_E3), 0, 0xE7},
      // Opposed isolated pawns on the same file.
      {"4k3/4p3/8/8/4P3/8/8/4K3 w - - 0 1", -isoOpp + isoOpp, 0, 0, 0xEF},
  };
  TestPos p(WITH_EVAL_TABLES);
  for (auto &c : cases) {
    ASSERT_TRUE(p.set(c.fen));
    PawnEntry *e = pawn_probe(p.pos, &p.caches);
    SCOPED_TRACE(c.fen);
    EXPECT_EQ(e->score, c.score);
    EXPECT_EQ(e->passed[WHITE], c.passed_w);
    EXPECT_EQ(e->passed[BLACK], c.passed_b);
    EXPECT_EQ(e->semiopen[WHITE], c.semiopen_w);
    EXPECT_EQ(e->king_square[WHITE], 64);
  }
}

TEST(Pawns, CandidateWithLeverAndSupport) {
  // d5 supported by c4, only stopper e6 is also the lever: a candidate.
  TestPos p(WITH_EVAL_TABLES);
  ASSERT_TRUE(p.set("4k3/8/4p3/3P4/2P5/8/8/4K3 w - - 0 1"));
  PawnEntry *e = pawn_probe(p.pos, &p.caches);
  EXPECT_TRUE(e->passed[WHITE] & (1ULL << SQ_D5));
  // Without the supporter it is no candidate.
  ASSERT_TRUE(p.set("4k3/8/4p3/3P4/8/8/8/4K3 w - - 0 1"));
  EXPECT_FALSE(pawn_probe(p.pos, &p.caches)->passed[WHITE] & (1ULL << SQ_D5));
}

TEST(Pawns, FileAndColourStatistics) {
  TestPos p(WITH_EVAL_TABLES);
  ASSERT_TRUE(p.set("4k3/pp6/8/8/8/8/1PP5/4K3 w - - 0 1"));
  PawnEntry *e = pawn_probe(p.pos, &p.caches);
  EXPECT_EQ(e->semiopen[WHITE], 0xF9);
  EXPECT_EQ(e->semiopen[BLACK], 0xFC);
  EXPECT_EQ(e->asymmetric_files, 2);  // a and c
  EXPECT_EQ(e->open_files, 5);
  EXPECT_EQ(e->pawns_on_colour[WHITE][1], 1);  // c2... b2 is dark
  EXPECT_EQ(e->pawn_attacks[WHITE],
            (1ULL << SQ_A3) | (1ULL << SQ_C3) | (1ULL << SQ_B3) | (1ULL << SQ_D3));
  EXPECT_EQ(e->attack_span[BLACK], PawnAttackSpan[BLACK][SQ_A7] | PawnAttackSpan[BLACK][SQ_B7]);
}

TEST(Pawns, ShelterUsesThreeFilesAndCastlingSquares) {
  TestPos p(WITH_EVAL_TABLES);
  // King a1 behind a2 b2 c2: files a, b, c; no enemy pawns.
  ASSERT_TRUE(p.set("4k3/8/8/8/8/8/PPP5/K7 w - - 0 1"));
  EXPECT_EQ(shelter_value(p.pos, WHITE, SQ_A1), 258 - (20 + 22) - (4 + 31) - (1 + 23));
  // King h8 for Black with no pawns at all: files f, g, h without pawns.
  ASSERT_TRUE(p.set("7k/8/8/8/8/8/8/K7 b - - 0 1"));
  EXPECT_EQ(shelter_value(p.pos, BLACK, SQ_H8), 258 - (100 + 4) - (116 + 1) - (109 + 1));

  // With both castling rights the shelter is the best of e1, g1 and c1.
  ASSERT_TRUE(p.set("r3k2r/pppppppp/8/8/8/8/PPPPP3/R3K2R w KQkq - 0 1"));
  PawnEntry *e = pawn_probe(p.pos, &p.caches);
  Score s = do_king_safety_white(p.pos, e, SQ_E1);
  int best = std::max({shelter_value(p.pos, WHITE, SQ_E1), shelter_value(p.pos, WHITE, SQ_G1),
                       shelter_value(p.pos, WHITE, SQ_C1)});
  EXPECT_EQ(mg_value(s), best);
  EXPECT_GT(best, shelter_value(p.pos, WHITE, SQ_G1));
  EXPECT_EQ(eg_value(s), -16 * 1);
  EXPECT_EQ(e->king_square[WHITE], SQ_E1);
  EXPECT_EQ(e->castling[WHITE], WHITE_OO | WHITE_OOO);
  // Without pawns the king gets no distance penalty.
  ASSERT_TRUE(p.set("4k3/8/8/8/8/8/8/4K3 w - - 0 1"));
  EXPECT_EQ(eg_value(do_king_safety_white(p.pos, pawn_probe(p.pos, &p.caches), SQ_E1)), 0);
}

}  // namespace
