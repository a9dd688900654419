// Colour symmetry: a position and its colour-flipped mirror evaluate alike,
// term by term.
#include "eval_positions.h"

namespace {

void expect_material_mirrored(const MaterialEntry *a, const MaterialEntry *b) {
  EXPECT_EQ(a->phase, b->phase);
  EXPECT_EQ(a->value, -b->value);
  EXPECT_EQ(a->eval_fn, b->eval_fn);
  if (a->eval_fn) {
    EXPECT_EQ(a->eval_side, b->eval_side ^ 1);
  }
  for (Color c = WHITE; c <= BLACK; c++) {
    EXPECT_EQ(a->scale_fn[c], b->scale_fn[c ^ 1]);
    EXPECT_EQ(a->factor[c], b->factor[c ^ 1]);
  }
}

void expect_pawns_mirrored(const PawnEntry *a, const PawnEntry *b) {
  EXPECT_EQ(a->score, -b->score);
  for (Color c = WHITE; c <= BLACK; c++) {
    EXPECT_EQ(a->passed[c], flip_bb(b->passed[c ^ 1]));
    EXPECT_EQ(a->pawn_attacks[c], flip_bb(b->pawn_attacks[c ^ 1]));
    EXPECT_EQ(a->attack_span[c], flip_bb(b->attack_span[c ^ 1]));
    EXPECT_EQ(a->semiopen[c], b->semiopen[c ^ 1]);
    // Mirroring a rank swaps the colour of every square.
    EXPECT_EQ(a->pawns_on_colour[c][0], b->pawns_on_colour[c ^ 1][1]);
    EXPECT_EQ(a->pawns_on_colour[c][1], b->pawns_on_colour[c ^ 1][0]);
    // The shelter cache depends on which kings were seen before; compare
    // it where both entries hold it for mirrored king squares and rights.
    if (a->king_square[c] != 64 && a->king_square[c] == (b->king_square[c ^ 1] ^ 56) &&
        a->castling[c] == b->castling[c ^ 1] >> (c == WHITE ? 2 : 0) << (c == WHITE ? 0 : 2)) {
      EXPECT_EQ(a->shelter[c], b->shelter[c ^ 1]);
    }
  }
  EXPECT_EQ(a->asymmetric_files, b->asymmetric_files);
  EXPECT_EQ(a->open_files, b->open_files);
}

void expect_terms_mirrored(const EvalTrace &a, const EvalTrace &b) {
  EXPECT_EQ(a.endgame_fn, b.endgame_fn);
  EXPECT_EQ(a.lazy, b.lazy);
  EXPECT_EQ(a.base, -b.base);
  for (Color c = WHITE; c <= BLACK; c++) {
    EXPECT_EQ(a.pieces[c], b.pieces[c ^ 1]);
    EXPECT_EQ(a.mobility[c], b.mobility[c ^ 1]);
    EXPECT_EQ(a.king[c], b.king[c ^ 1]);
    EXPECT_EQ(a.threats[c], b.threats[c ^ 1]);
    EXPECT_EQ(a.passed[c], b.passed[c ^ 1]);
    EXPECT_EQ(a.space[c], b.space[c ^ 1]);
  }
  EXPECT_EQ(a.mg, -b.mg);
  EXPECT_EQ(a.eg, -b.eg);
  EXPECT_EQ(a.phase, b.phase);
}

// The two-pawn bishop ending picks its pawns in piece-list order, which a
// mirror does not preserve when both stand on one rank.
bool order_dependent(const MaterialEntry *me) {
  return me->scale_fn[WHITE] == EG_SCALE_KBPPKB || me->scale_fn[BLACK] == EG_SCALE_KBPPKB;
}

TEST(EvalSymmetry, FlippedPositionsEvaluateAlikeTermByTerm) {
  std::vector<std::string> fens = eval_test_positions(2, 12, 160);
  if (fens.empty())
    return;
  ASSERT_GT(fens.size(), 5000u);
  TestPos a(WITH_EVAL_TABLES), b(WITH_EVAL_TABLES);
  size_t compared = 0, full = 0, specialised = 0;
  for (const std::string &fen : fens) {
    std::string flipped = flip_fen(fen);
    ASSERT_TRUE(a.set(fen)) << fen;
    ASSERT_TRUE(b.set(flipped)) << flipped;
    SCOPED_TRACE(fen);
    EvalTrace ta, tb;
    Value va = evaluate_trace(a.pos, &a.caches, &ta), vb = evaluate_trace(b.pos, &b.caches, &tb);
    EXPECT_EQ(evaluate(a.pos, &a.caches), va);  // the traced and the plain path agree

    MaterialEntry *ma = material_probe(a.pos, &a.caches), *mb = material_probe(b.pos, &b.caches);
    expect_material_mirrored(ma, mb);
    expect_pawns_mirrored(pawn_probe(a.pos, &a.caches), pawn_probe(b.pos, &b.caches));
    if (order_dependent(ma))
      continue;
    expect_terms_mirrored(ta, tb);
    EXPECT_EQ(va, vb);
    if (::testing::Test::HasFailure())
      return;
    compared++;
    full += !ta.lazy && !ta.endgame_fn;
    specialised += ma->eval_fn || ma->scale_fn[WHITE] || ma->scale_fn[BLACK];
  }
  // The collection must exercise every path, not just lazy exits.
  EXPECT_GT(full, 3000u);
  EXPECT_GT(specialised, 20u);
  std::printf("compared %zu positions, %zu fully evaluated, %zu with endgame functions\n", compared,
              full, specialised);
}

TEST(EvalSymmetry, FlipFenMirrorsCastlingAndEnPassant) {
  EXPECT_EQ(flip_fen("r3k2r/8/8/3pP3/8/8/8/R3K1R1 w Qk d6 0 1"),
            "r3k1r1/8/8/8/3Pp3/8/8/R3K2R b qK d3 0 1");
}

}  // namespace
