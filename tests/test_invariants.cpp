// The position's consistency test, and the invariant checks of the builds
// that have them: each check fires on a fault planted for it, so it cannot
// drop out of such a build unnoticed.
#include <gtest/gtest.h>

#include "search/tt.h"
#include "test_pos.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces these sanitizers by predefined macros, Clang through __has_feature. The feature
// query sits in a nested #if so that a preprocessor without __has_feature does not have to parse
// it.
#define SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZER_BUILD 1
#endif
#endif

namespace {

const char *const Kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// One fault planted in a consistent position, and the name the consistency
// test must give it: every form it compares against the board.
TEST(Consistency, NamesEachPlantedFault) {
  // The lambdas capture nothing, which lets them convert to plain function pointers. The fault
  // text must match exactly, since it is compared as a whole string.
  struct Case {
    const char *fen;
    void (*plant)(Pos *);
    const char *fault;
  } cases[] = {
      {StartFEN, [](Pos *p) { p->board[SQ_E4] = 7; }, "piece code on the board"},
      {StartFEN, [](Pos *p) { p->piece_index[SQ_B1] = p->piece_index[SQ_G1]; },
       "piece list entry of a square"},
      {StartFEN, [](Pos *p) { p->by_type_bb[KNIGHT] ^= sq_bb(SQ_B1); }, "bitboard of a piece type"},
      {StartFEN, [](Pos *p) { p->by_color_bb[BLACK] ^= sq_bb(SQ_B1); }, "bitboard of a colour"},
      {StartFEN, [](Pos *p) { p->piece_count[W_QUEEN]++; }, "piece count"},
      {StartFEN, [](Pos *p) { p->st->key ^= 1; }, "position key"},
      {StartFEN, [](Pos *p) { p->st->pawn_key ^= 1; }, "pawn key"},
      {StartFEN, [](Pos *p) { p->st->material_key += mat_key[W_QUEEN]; }, "material key"},
      {Kiwipete, [](Pos *p) { p->st->psq += 1; }, "piece-square sum"},
      {Kiwipete, [](Pos *p) { p->st->non_pawn -= uint32_t(NonPawnPieceValue[W_KNIGHT]); },
       "non-pawn material"},
      {StartFEN, [](Pos *p) { p->side_to_move = 2; }, "side to move"},
      {StartFEN,
       [](Pos *p) {
         // The key gets the matching en-passant term, so that the impossible square is the fault
         // reported and not a stale position key.
         p->st->ep_square = SQ_E6;  // the black pawn has not left e7
         p->st->key ^= zob.enpassant[FILE_E];
       },
       "en-passant square"},
      {"4k3/8/8/8/8/8/8/4R1K1 b - - 0 1",
       [](Pos *p) {
         // Handing the move to White leaves the black king on e8 attacked by the e1 rook. The key
         // is changed along with it for the same reason as above.
         p->side_to_move = WHITE;
         p->st->key ^= zob.side;
       },
       "side not to move in check"},
      {"4k3/8/8/8/8/8/8/4R1K1 b - - 0 1", [](Pos *p) { p->st->checkers = 0; }, "checkers"},
      {"4k3/4n3/8/8/8/8/8/4R1K1 w - - 0 1", [](Pos *p) { p->st->pinners_for_king[BLACK] = 0; },
       "pinned pieces"},
      {Kiwipete, [](Pos *p) { p->st->check_squares[KNIGHT] ^= sq_bb(SQ_A1); }, "checking squares"},
  };
  // A fresh board for each case keeps one planted fault from reaching the next. The check before
  // planting proves that the name reported afterwards comes from the plant.
  for (const Case &c : cases) {
    TestPos t;
    ASSERT_TRUE(t.set(c.fen)) << c.fen;
    ASSERT_EQ(pos_inconsistency(t.pos), nullptr) << c.fen;
    c.plant(t.pos);
    const char *fault = pos_inconsistency(t.pos);
    EXPECT_STREQ(fault ? fault : "none", c.fault) << c.fen;
  }
}

#ifdef TARVIK_ASSERTS

// What a check must stop, and the text it dies with.
TEST(InvariantChecks, FireOnPlantedFaults) {
  // In this style the child process runs the test program again from its start instead of carrying
  // on from a bare fork, which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_DEATH searches the child's error output for message as a regular expression, so a part
  // of the text is enough.
  struct Case {
    const char *what;
    void (*run)();
    const char *message;
  } cases[] = {
      {"a key spoilt before a move",
       [] {
         TestPos t;
         t.set(StartFEN);
         t->st->key ^= 1;
         t.make(mv("e2e4"));
       },
       "inconsistent position: position key"},
      {"a bitboard spoilt before an undo",
       [] {
         TestPos t;
         t.set(StartFEN);
         t.make(mv("g1f3"));
         // The move is made while the board is still consistent, so the failure has to come from
         // the undo. The knight's move does not touch b1, and taking it back cannot repair the
         // spoilt bit.
         t->by_type_bb[KNIGHT] ^= sq_bb(SQ_B1);
         undo_move(t.pos, mv("g1f3"));
       },
       "inconsistent position: bitboard of a piece type"},
      {"a move the piece cannot make",
       [] {
         TestPos t;
         t.set(StartFEN);
         do_move(t.pos, mv("e2e5"), 0);
       },
       "check failed: is_pseudo_legal"},
      {"a pinned piece leaving its line",
       [] {
         TestPos t;
         // The knight step to c3 is pseudo-legal; only the pin by the e7 rook forbids it, so the
         // legality check is the one that must fire.
         t.set("4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1");
         do_move(t.pos, mv("e2c3"), 0);
       },
       "is_legal"},
      {"a null move in check",
       [] {
         TestPos t;
         t.set("4k3/8/8/8/8/8/8/4R1K1 b - - 0 1");
         do_null_move(t.pos);
       },
       "check failed: !checkers"},
      {"a stored score beyond mate",
       [] {
         // One above VALUE_MATE is the smallest score beyond the bound.
         TTEntry e{};
         tte_save(&e, 1, VALUE_MATE + 1, BOUND_EXACT, 1, 0, 0, 0);
       },
       "check failed: value == VALUE_NONE"},
  };
  for (const Case &c : cases)
    EXPECT_DEATH(c.run(), c.message) << c.what;
}

#else

// The same test name exists in builds without the checks, so their absence shows up as a skip
// rather than as a test that silently vanished.
TEST(InvariantChecks, FireOnPlantedFaults) {
#ifdef SANITIZER_BUILD
  // A sanitizer build is expected to define TARVIK_ASSERTS as well, so there the absence is a
  // failure.
  FAIL() << "a sanitizer build must have the invariant checks";
#else
  GTEST_SKIP() << "built without the invariant checks";
#endif
}

#endif

}  // namespace
