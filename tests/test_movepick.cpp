// Move picker: stage order on fixture positions, tie-breaks and sorting,
// the quiescence and ProbCut variants, and that every mode yields exactly
// the moves of the generators, each once.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "movegen/movepick.h"
#include "test_pos.h"

namespace {

// One node of a search thread: the fixture's root, whose picker uses the
// move buffer from the start.
struct Node {
  TestPos t;
  SearchPly plies[8] = {};
  SearchPly *ss = plies + 5;  // the search's records beside the board's root
  MoveStats stats{};
  MovePicker mp;

  explicit Node(const char *fen) { EXPECT_TRUE(t.set(fen)) << fen; }
  Pos *p() { return t.pos; }

  std::vector<Move> drain(MovePicker *picker) {
    std::vector<Move> out;
    for (Move m; (m = next_move(picker));) {
      out.push_back(m);
      if (out.size() > 600)
        break;
    }
    // Exhausted pickers keep answering 0.
    EXPECT_EQ(next_move(picker), MOVE_NONE);
    return out;
  }
  std::vector<Move> drain() { return drain(&mp); }
};

Move mv(Square from, Square to) { return make_move(from, to); }

// White: Kg1 Qd1 Pe4. Black: Kg8 Pc7 Pd6 Nf5. exf5 wins a knight, Qxd6 loses
// the queen for a pawn.
const char *MIXED = "6k1/2p5/3p4/5n2/4P3/8/8/3Q2K1 w - - 0 1";

TEST(MovePicker, MainSearchStageOrder) {
  Node n(MIXED);
  Pos *pos = n.p();
  // Distinct quiet scores, so the quiet order is fixed.
  for (Square s = 0; s < 64; s++) {
    n.stats.history[W_QUEEN][s] = 7 * s - 200;
    n.stats.history[W_KING][s] = 300 - s;
  }
  (n.ss - 1)->current_move = mv(SQ_G7, SQ_F5);
  n.stats.counter_moves[B_KNIGHT][SQ_F5] = mv(SQ_D1, SQ_D2);
  n.ss->killers[0] = mv(SQ_G1, SQ_H1);
  n.ss->killers[1] = mv(SQ_D1, SQ_A4);
  Move tt = mv(SQ_E4, SQ_E5);
  mp_init(&n.mp, pos, &n.stats, n.ss, tt, 8);
  EXPECT_EQ(n.mp.stage, STAGE_MAIN_TT);
  EXPECT_EQ(n.mp.countermove, mv(SQ_D1, SQ_D2));

  std::vector<Move> got = n.drain();
  std::vector<Move> head = {tt, mv(SQ_E4, SQ_F5), mv(SQ_G1, SQ_H1), mv(SQ_D1, SQ_A4),
                            mv(SQ_D1, SQ_D2)};
  ASSERT_GT(got.size(), head.size() + 1);
  EXPECT_EQ(std::vector<Move>(got.begin(), got.begin() + 5), head);
  EXPECT_EQ(got.back(), mv(SQ_D1, SQ_D6));  // the losing capture comes last

  // In between: every other quiet move, best history first.
  std::vector<Move> quiets;
  for (Move m : gen_moves(pos, generate_quiets))
    if (std::find(head.begin(), head.end(), m) == head.end())
      quiets.push_back(m);
  auto score = [&](Move m) { return n.stats.history[moved_piece(pos, m)][to_sq(m)]; };
  std::stable_sort(quiets.begin(), quiets.end(),
                   [&](Move a, Move b) { return score(a) > score(b); });
  EXPECT_EQ(std::vector<Move>(got.begin() + 5, got.end() - 1), quiets);
}

TEST(MovePicker, SpecialMovesAreNotRepeated) {
  struct Case {
    Move tt, killer0, killer1, counter;
  } cases[] = {
      // TT move that is also a killer and the counter move.
      {mv(SQ_G1, SQ_H1), mv(SQ_G1, SQ_H1), 0, mv(SQ_G1, SQ_H1)},
      // A killer that captures comes only among the captures.
      {0, mv(SQ_E4, SQ_F5), mv(SQ_D1, SQ_D6), 0},
      // Impossible moves are dropped: an empty origin, an enemy piece.
      {mv(SQ_A1, SQ_A2), mv(SQ_F5, SQ_E3), mv(SQ_H1, SQ_H2), mv(SQ_C7, SQ_C6)},
      // Counter move equal to a killer.
      {0, mv(SQ_D1, SQ_A4), 0, mv(SQ_D1, SQ_A4)},
  };
  for (const Case &c : cases) {
    Node n(MIXED);
    (n.ss - 1)->current_move = mv(SQ_G7, SQ_F5);
    n.stats.counter_moves[B_KNIGHT][SQ_F5] = c.counter;
    n.ss->killers[0] = c.killer0;
    n.ss->killers[1] = c.killer1;
    mp_init(&n.mp, n.p(), &n.stats, n.ss, c.tt, 5);
    std::vector<Move> got = n.drain();
    std::vector<Move> expected = gen_moves(n.p(), generate_non_evasions);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
  }
  // The capturing killer does not jump ahead of the captures' order.
  Node n(MIXED);
  n.ss->killers[0] = mv(SQ_D1, SQ_D6);
  mp_init(&n.mp, n.p(), &n.stats, n.ss, 0, 5);
  EXPECT_EQ(n.mp.stage, STAGE_CAPTURES_INIT);
  std::vector<Move> got = n.drain();
  EXPECT_EQ(got.front(), mv(SQ_E4, SQ_F5));
  EXPECT_EQ(got.back(), mv(SQ_D1, SQ_D6));
}

TEST(MovePicker, EqualCapturesKeepGenerationOrder) {
  // Pawn, knight and bishop can each take the lone rook.
  const char *fen = "7k/8/8/3r4/1N2P3/8/B7/4K3 w - - 0 1";
  std::vector<Move> order = {mv(SQ_E4, SQ_D5), mv(SQ_B4, SQ_D5), mv(SQ_A2, SQ_D5)};
  for (int mode = 0; mode < 3; mode++) {
    Node n(fen);
    if (mode == 0)
      mp_init(&n.mp, n.p(), &n.stats, n.ss, 0, 4);
    else if (mode == 1)
      mp_init_q(&n.mp, n.p(), &n.stats, n.ss, 0, -1);
    else
      mp_init_pc(&n.mp, n.p(), &n.stats, n.ss, 0, 0);
    std::vector<Move> got = n.drain();
    got.resize(std::min(got.size(), size_t(3)));
    EXPECT_EQ(got, order) << "mode " << mode;
  }
}

TEST(MovePicker, CaptureRankCountsFromTheMover) {
  // Black takes a knight on its sixth rank (rank 3) or on its third (rank 6):
  // the capture nearer home comes first although generated later.
  Node n("2r4k/8/2N5/8/4p3/3N4/8/7K b - - 0 1");
  mp_init_q(&n.mp, n.p(), &n.stats, n.ss, 0, -1);
  EXPECT_EQ(n.drain(), std::vector<Move>({mv(SQ_C8, SQ_C6), mv(SQ_E4, SQ_D3)}));
}

TEST(MovePicker, QuietSortDependsOnDepth) {
  // Exactly four quiet moves: a2a3, b2b3, b2b4, Kb1 in generation order.
  const char *fen = "7k/8/8/8/p7/8/PP6/K7 w - - 0 1";
  struct Case {
    Depth depth;
    std::vector<Move> order;
  } cases[] = {
      // Only the positive scores are sorted; the rest stay as partitioned.
      {2, {mv(SQ_A1, SQ_B1), mv(SQ_B2, SQ_B3), mv(SQ_B2, SQ_B4), mv(SQ_A2, SQ_A3)}},
      {1, {mv(SQ_A1, SQ_B1), mv(SQ_B2, SQ_B3), mv(SQ_B2, SQ_B4), mv(SQ_A2, SQ_A3)}},
      {3, {mv(SQ_A1, SQ_B1), mv(SQ_B2, SQ_B3), mv(SQ_A2, SQ_A3), mv(SQ_B2, SQ_B4)}},
  };
  for (const Case &c : cases) {
    Node n(fen);
    Pos *pos = n.p();
    ASSERT_EQ(gen_moves(pos, generate_quiets).size(), 4u);
    n.stats.history[W_PAWN][SQ_A3] = -2;
    n.stats.history[W_PAWN][SQ_B3] = 1;
    n.stats.from_to[WHITE][from_to(mv(SQ_B2, SQ_B3))] = 3;  // from-to counts too
    n.stats.history[W_PAWN][SQ_B4] = -5;
    PieceToHistory row = {};
    row[W_KING][SQ_B1] = 6;  // the previous move's row counts
    (n.ss - 2)->cmh_row = &row;
    mp_init(&n.mp, pos, &n.stats, n.ss, 0, c.depth);
    EXPECT_EQ(n.drain(), c.order) << "depth " << c.depth;
  }
}

TEST(MovePicker, EvasionsCapturesFirstThenHistory) {
  // Nd3 checks; cxd3 (pawn) before Bxd3, then the king moves by history.
  const char *fen = "4k3/8/8/8/8/3n4/2P5/R3KB1R w KQ - 0 1";
  Node n(fen);
  Pos *pos = n.p();
  n.stats.history[W_KING][SQ_D2] = 50;
  n.stats.from_to[WHITE][from_to(mv(SQ_E1, SQ_F2))] = 80;
  n.stats.history[W_KING][SQ_D1] = -10;
  mp_init(&n.mp, pos, &n.stats, n.ss, 0, 6);
  EXPECT_EQ(n.mp.stage, STAGE_EVASIONS_INIT);
  std::vector<Move> got = n.drain();
  std::vector<Move> expected = gen_moves(pos, generate_evasions);
  ASSERT_EQ(got.size(), expected.size());
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[0], mv(SQ_C2, SQ_D3));
  EXPECT_EQ(got[1], mv(SQ_F1, SQ_D3));
  EXPECT_EQ(got[2], mv(SQ_E1, SQ_F2));
  EXPECT_EQ(got[3], mv(SQ_E1, SQ_D2));
  EXPECT_EQ(got.back(), mv(SQ_E1, SQ_D1));

  // A TT move leads and is not repeated.
  Node m(fen);
  mp_init(&m.mp, m.p(), &m.stats, m.ss, mv(SQ_E1, SQ_D1), 6);
  got = m.drain();
  EXPECT_EQ(got.front(), mv(SQ_E1, SQ_D1));
  EXPECT_EQ(std::count(got.begin(), got.end(), mv(SQ_E1, SQ_D1)), 1);
  EXPECT_EQ(got.size(), expected.size());
}

TEST(MovePicker, QuiescenceVariants) {
  std::vector<Move> captures = {mv(SQ_E4, SQ_F5), mv(SQ_D1, SQ_D6)};
  Move tt = mv(SQ_D1, SQ_D6);
  {
    // Depth 0: captures by score, then the quiet checks in generation order.
    Node n(MIXED);
    mp_init_q(&n.mp, n.p(), &n.stats, n.ss, 0, 0);
    EXPECT_EQ(n.mp.stage, STAGE_QS_CHECKS_CAPTURES_INIT);
    std::vector<Move> expected = captures;
    std::vector<Move> checks = gen_moves(n.p(), generate_quiet_checks);
    ASSERT_FALSE(checks.empty());
    expected.insert(expected.end(), checks.begin(), checks.end());
    EXPECT_EQ(n.drain(), expected);
  }
  {
    // Depths -1 to -4: captures only, TT move first.
    for (Depth d : {-1, -4}) {
      Node n(MIXED);
      mp_init_q(&n.mp, n.p(), &n.stats, n.ss, tt, d);
      EXPECT_EQ(n.mp.stage, STAGE_QS_TT);
      EXPECT_EQ(n.drain(), std::vector<Move>({tt, mv(SQ_E4, SQ_F5)}));
    }
  }
  {
    // Below: only recaptures on the previous move's square, TT move unused.
    Node n(MIXED);
    (n.ss - 1)->current_move = mv(SQ_G7, SQ_F5);
    mp_init_q(&n.mp, n.p(), &n.stats, n.ss, tt, -5);
    EXPECT_EQ(n.mp.stage, STAGE_RECAPTURES_INIT);
    EXPECT_EQ(n.mp.recapture_square, SQ_F5);
    EXPECT_EQ(n.drain(), std::vector<Move>({mv(SQ_E4, SQ_F5)}));
  }
  {
    // A TT move that is no longer possible is dropped.
    Node n(MIXED);
    mp_init_q(&n.mp, n.p(), &n.stats, n.ss, mv(SQ_C1, SQ_C8), -2);
    EXPECT_EQ(n.mp.stage, STAGE_QS_CAPTURES_INIT);
    EXPECT_EQ(n.mp.tt_move, MOVE_NONE);
  }
}

TEST(MovePicker, ProbCutThreshold) {
  // exf5 wins exactly a knight (753); Qxd6 loses material.
  struct Case {
    Move tt;
    Value threshold;
    std::vector<Move> expected;
  } cases[] = {
      {0, 0, {mv(SQ_E4, SQ_F5)}},
      {0, 753, {mv(SQ_E4, SQ_F5)}},
      {0, 754, {}},
      {mv(SQ_E4, SQ_F5), 100, {mv(SQ_E4, SQ_F5)}},  // TT move first and once
      {mv(SQ_E4, SQ_E5), 0, {mv(SQ_E4, SQ_F5)}},    // a quiet TT move is not used
      {mv(SQ_D1, SQ_D6), 0, {mv(SQ_E4, SQ_F5)}},    // nor a losing one
      {mv(SQ_D1, SQ_D6), -3000, {mv(SQ_D1, SQ_D6), mv(SQ_E4, SQ_F5)}},
  };
  for (const Case &c : cases) {
    Node n(MIXED);
    mp_init_pc(&n.mp, n.p(), &n.stats, n.ss, c.tt, c.threshold);
    EXPECT_EQ(n.mp.threshold, c.threshold);
    EXPECT_EQ(n.drain(), c.expected) << c.threshold;
  }
}

// A nested search on the node's record (the singular search) runs a picker
// of its own; the node's picker goes on after the TT move, with the counter
// move it took at the start although the table changed meanwhile.
TEST(MovePicker, NestedPickerOnTheSameRecordLeavesTheNodesPickerAlone) {
  Node n(MIXED);
  (n.ss - 1)->current_move = mv(SQ_G7, SQ_F5);
  n.stats.counter_moves[B_KNIGHT][SQ_F5] = mv(SQ_D1, SQ_D2);
  const size_t all = gen_moves(n.p(), generate_non_evasions).size();
  Move tt = mv(SQ_E4, SQ_E5);
  mp_init(&n.mp, n.p(), &n.stats, n.ss, tt, 10);
  EXPECT_EQ(next_move(&n.mp), tt);

  MovePicker nested;
  mp_init(&nested, n.p(), &n.stats, n.ss, 0, 5);
  EXPECT_EQ(n.drain(&nested).size(), all);
  n.stats.counter_moves[B_KNIGHT][SQ_F5] = mv(SQ_D1, SQ_D3);

  std::vector<Move> got = n.drain();
  ASSERT_EQ(got.size() + 1, all);
  EXPECT_EQ(got[0], mv(SQ_E4, SQ_F5));
  EXPECT_EQ(got[1], mv(SQ_D1, SQ_D2));  // no killers: the counter move next
  EXPECT_EQ(std::count(got.begin(), got.end(), tt), 0);
}

// Every mode of the picker returns exactly the generated moves of its kind,
// each once, whatever the TT move, killers, counter move and history.
TEST(MovePicker, YieldsEveryMoveOnceOnManyPositions) {
  const char *fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
      "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
      "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1",
      "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
      "4k3/8/8/8/8/3n4/2P5/R3KB1R w KQ - 0 1",
  };
  uint64_t rng = 0x9E3779B97F4A7C15ULL;
  auto rnd = [&rng]() {
    rng ^= rng >> 12, rng ^= rng << 25, rng ^= rng >> 27;
    return rng * 2685821657736338717ULL;
  };
  int checked = 0;
  for (const char *fen : fens) {
    Node root(fen);
    std::vector<Move> children = gen_moves(root.p(), generate_legal);
    children.insert(children.begin(), MOVE_NONE);  // the root itself
    for (Move child : children) {
      Node n(fen);
      Pos *pos = n.p();
      if (child) {
        play(pos, child);
        n.ss++;
        (pos->st - 1)->end_moves = n.t.moves;
        (n.ss - 1)->current_move = child;
      }
      bool in_check = checkers(pos) != 0;
      std::vector<Move> all = gen_moves(pos, in_check ? generate_evasions : generate_non_evasions);
      std::vector<Move> caps = in_check ? all : gen_moves(pos, generate_captures);
      // Killers and counter moves come from quiet best moves (castling or
      // normal moves), never from promotions or en passant, which the
      // picker's special stages do not expect.
      std::vector<Move> stored;
      for (Move m : all)
        if (move_type(m) == NORMAL || move_type(m) == CASTLING)
          stored.push_back(m);
      auto pick = [&](const std::vector<Move> &from, Move garbage_mask) -> Move {
        switch (rnd() % 4) {
        case 0: return 0;
        case 1: return Move(rnd() & garbage_mask);  // usually impossible
        default: return from.empty() ? 0 : from[rnd() % from.size()];
        }
      };
      for (int i = 0; i < 16; i++)
        for (Square s = 0; s < 64; s++)
          n.stats.history[i][s] = int(rnd() % 2001) - 1000;
      for (int mode = 0; mode < 5; mode++) {
        Move tt = pick(all, 0xFFFF);
        n.ss->killers[0] = pick(stored, 0x3FFF);
        n.ss->killers[1] = pick(stored, 0x3FFF);
        if (n.ss->killers[1] == n.ss->killers[0])  // the update keeps them apart
          n.ss->killers[1] = 0;
        Square prev = to_sq(n.ss[-1].current_move);
        n.stats.counter_moves[piece_on(pos, prev)][prev] = pick(stored, 0x3FFF);
        std::vector<Move> expected;
        if (mode == 0) {
          mp_init(&n.mp, pos, &n.stats, n.ss, tt, int(rnd() % 12) + 1);
          expected = all;
          // In check a TT move may pass the pseudo-legality test without
          // being a generated evasion (left to the legality test).
          if (n.mp.tt_move && std::find(expected.begin(), expected.end(), tt) == expected.end())
            expected.push_back(tt);
        } else if (mode == 1 || mode == 2) {
          // Quiescence at depth 0 (with checks) or -1.
          mp_init_q(&n.mp, pos, &n.stats, n.ss, tt, 1 - mode);
          expected = caps;
          if (!in_check && mode == 1) {
            std::vector<Move> checks = gen_moves(pos, generate_quiet_checks);
            expected.insert(expected.end(), checks.begin(), checks.end());
          }
          if (n.mp.tt_move && std::find(expected.begin(), expected.end(), tt) == expected.end())
            expected.push_back(tt);
        } else if (mode == 3) {
          if (in_check)
            continue;
          mp_init_q(&n.mp, pos, &n.stats, n.ss, tt, -5);
          for (Move m : caps)
            if (to_sq(m) == prev)
              expected.push_back(m);
        } else {
          if (in_check)
            continue;
          Value threshold = int(rnd() % 1200) - 400;
          mp_init_pc(&n.mp, pos, &n.stats, n.ss, tt, threshold);
          for (Move m : caps)
            if (see_test(pos, m, threshold))
              expected.push_back(m);
          if (n.mp.tt_move && std::find(expected.begin(), expected.end(), tt) == expected.end())
            expected.push_back(tt);
        }
        std::vector<Move> got = n.drain();
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(got, expected) << fen << " after move " << child << " mode " << mode;
        checked++;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

}  // namespace
