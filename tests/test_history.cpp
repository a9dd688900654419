// History statistics: the saturating update, the depth bonuses, killers,
// counter moves and the per-node counter-move-history tables.
#include <gtest/gtest.h>

#include "movegen/history.h"
#include "platform/memory.h"
#include "test_pos.h"

namespace {

// The table fits a bonus of d * d + 2 * d - 2, and the penalty at depth d equals the bonus at d +
// 1: depth 3 gives 13 and 22. The rows around depth 17 straddle 323, the largest size the tests
// below show stats_update applying, so 321 still counts while 358 changes nothing.
TEST(History, BonusAndPenaltyByDepth) {
  struct Case {
    Depth d;
    int bonus, penalty;
  } cases[] = {{1, 1, 6}, {2, 6, 13}, {3, 13, 22}, {16, 286, 321}, {17, 321, 358}, {18, 358, 397}};
  for (const Case &c : cases) {
    EXPECT_EQ(stat_bonus(c.d), c.bonus) << c.d;
    EXPECT_EQ(stat_penalty(c.d), c.penalty) << c.d;
  }
}

// An update adds 32 * bonus and takes off v * |bonus| / divisor in integer division. From 5000
// with 323 and 936 that is 5000 - 1725 + 10336 = 13611. A negative value decays upwards, so -1000
// with -100 and 324 becomes -1000 - 3200 + 308 = -3892.
TEST(History, SaturatingUpdate) {
  struct Case {
    int32_t v;
    int bonus, divisor;
    int32_t expected;
  } cases[] = {
      {0, 100, 324, 3200},      {-1000, -100, 324, -3892},  // truncation towards zero
      {1000, -100, 324, -2508}, {5000, 323, 936, 5000 - 1725 + 10336},
      {1234, 324, 324, 1234},  // too large: untouched
      {1234, -324, 936, 1234},  {-77, 0, 324, -77},
  };
  for (const Case &c : cases) {
    int32_t v = c.v;
    stats_update(&v, c.bonus, c.divisor);
    EXPECT_EQ(v, c.expected) << c.v << " " << c.bonus << " " << c.divisor;
  }
}

// Decay and gain cancel at 32 * divisor, which is 10368 for 324 and 29952 for 936, so repeated
// updates settle there instead of growing without end.
TEST(History, RepeatedMaximalBonusesConvergeWithinBounds) {
  for (int divisor : {324, 936}) {
    int32_t up = 0, down = 0;
    for (int i = 0; i < 2000; i++) {
      stats_update(&up, 323, divisor);
      stats_update(&down, -323, divisor);
      ASSERT_LE(up, 32 * divisor);
      ASSERT_GE(down, -32 * divisor);
    }
    EXPECT_NEAR(up, 32 * divisor, 1);
    EXPECT_NEAR(down, -32 * divisor, 1);
  }
}

// The root node of a board with a white knight on g1 and quiet moves of it,
// after Black's bishop came to d5.
struct HistoryFixture : ::testing::Test {
  TestPos t;
  // Members are initialised in the order declared, so t must stay above pos, and plies above ss.
  Pos *pos = t.pos;
  MoveStats stats{};
  SearchPly plies[8] = {};
  SearchPly *ss = plies + 5;  // the search's records beside the board's root
  PieceToHistory rows[4] = {};
  const Move best = make_move(SQ_G1, SQ_F3);
  const Move quiets[2] = {make_move(SQ_G1, SQ_H3), make_move(SQ_B2, SQ_B3)};

  void SetUp() override {
    // The bishop stands on d5 after c6d5, so the reply to it is filed under
    // counter_moves[B_BISHOP][SQ_D5].
    ASSERT_TRUE(t.set("6k1/8/8/3b4/8/8/1P6/6NK w - - 0 1"));
    (ss - 1)->current_move = make_move(SQ_C6, SQ_D5);
    (ss - 1)->cmh_row = &rows[0];
    (ss - 2)->cmh_row = &rows[1];
    (ss - 4)->cmh_row = &rows[2];
    (ss - 3)->cmh_row = &rows[3];  // never used
  }
};

TEST_F(HistoryFixture, BestMoveRewardedEarlierQuietsPenalised) {
  ss->killers[0] = make_move(SQ_A2, SQ_A3);
  // stat_bonus(3) is 13 and the tables start at zero, so one update leaves exactly 32 * 13 = 416
  // for the best move and -416 for each earlier quiet.
  update_stats(pos, &stats, ss, best, quiets, 2, stat_bonus(3));

  EXPECT_EQ(ss->killers[0], best);
  EXPECT_EQ(ss->killers[1], make_move(SQ_A2, SQ_A3));
  EXPECT_EQ(stats.counter_moves[B_BISHOP][SQ_D5], best);

  EXPECT_EQ(stats.history[W_KNIGHT][SQ_F3], 32 * 13);
  EXPECT_EQ(stats.from_to[WHITE][from_to(best)], 32 * 13);
  EXPECT_EQ(stats.history[W_KNIGHT][SQ_H3], -32 * 13);
  EXPECT_EQ(stats.history[W_PAWN][SQ_B3], -32 * 13);
  EXPECT_EQ(stats.from_to[WHITE][from_to(quiets[1])], -32 * 13);
  EXPECT_EQ(stats.from_to[BLACK][from_to(best)], 0);
  for (int r : {0, 1, 2}) {
    EXPECT_EQ(rows[r][W_KNIGHT][SQ_F3], 32 * 13) << r;
    EXPECT_EQ(rows[r][W_PAWN][SQ_B3], -32 * 13) << r;
  }
  EXPECT_EQ(rows[3][W_KNIGHT][SQ_F3], 0);
}

// Shifting here would put best into both slots and lose a2a3.
TEST_F(HistoryFixture, KillerAlreadyFirstStaysInPlace) {
  ss->killers[0] = best;
  ss->killers[1] = make_move(SQ_A2, SQ_A3);
  update_stats(pos, &stats, ss, best, nullptr, 0, stat_bonus(5));
  EXPECT_EQ(ss->killers[0], best);
  EXPECT_EQ(ss->killers[1], make_move(SQ_A2, SQ_A3));
}

// stat_bonus(18) is 358, too large for the statistics, yet killers and counter move are still
// recorded. The planted 500 shows that a quiet due for a penalty keeps its value too.
TEST_F(HistoryFixture, DeepBonusOnlyShiftsKillersAndStoresCounterMove) {
  ss->killers[0] = make_move(SQ_A2, SQ_A3);
  stats.history[W_KNIGHT][SQ_H3] = 500;
  update_stats(pos, &stats, ss, best, quiets, 2, stat_bonus(18));
  EXPECT_EQ(ss->killers[0], best);
  EXPECT_EQ(ss->killers[1], make_move(SQ_A2, SQ_A3));
  EXPECT_EQ(stats.counter_moves[B_BISHOP][SQ_D5], best);
  EXPECT_EQ(stats.history[W_KNIGHT][SQ_F3], 0);
  EXPECT_EQ(stats.history[W_KNIGHT][SQ_H3], 500);
  EXPECT_EQ(stats.from_to[WHITE][from_to(best)], 0);
  EXPECT_EQ(rows[0][W_KNIGHT][SQ_F3], 0);
}

TEST_F(HistoryFixture, NullPreviousRowStoresNoCounterMove) {
  (ss - 1)->cmh_row = nullptr;  // root or after a null move
  // current_move still names c6d5, so the null row alone keeps the counter move from being stored.
  // The rows two and four plies back still gain 32 * 6 = 192.
  update_stats(pos, &stats, ss, best, nullptr, 0, stat_bonus(2));
  EXPECT_EQ(stats.counter_moves[B_BISHOP][SQ_D5], MOVE_NONE);
  EXPECT_EQ(rows[0][W_KNIGHT][SQ_F3], 0);
  EXPECT_EQ(rows[1][W_KNIGHT][SQ_F3], 32 * 6);
  EXPECT_EQ(rows[2][W_KNIGHT][SQ_F3], 32 * 6);
}

TEST_F(HistoryFixture, CounterMoveHistoryUsesItsOwnDivisor) {
  rows[0][W_PAWN][SQ_E4] = 9360;
  rows[1][W_PAWN][SQ_E4] = -9360;
  (ss - 4)->cmh_row = nullptr;
  // The decay is 9360 * 100 / 936 = 1000 towards zero on both rows; a divisor of 324 would take
  // 2888. The null row four plies back must be skipped.
  update_cm_stats(ss, W_PAWN, SQ_E4, -100);
  EXPECT_EQ(rows[0][W_PAWN][SQ_E4], 9360 - 1000 - 3200);
  EXPECT_EQ(rows[1][W_PAWN][SQ_E4], -9360 + 1000 - 3200);
  EXPECT_EQ(rows[2][W_PAWN][SQ_E4], 0);
}

TEST(CounterMoveHistoryTables, GrowOnDemandAndStayPerNode) {
  // A node past the end of the array forces it to grow, here to node + 16 slots.
  int node = num_cmh_tables + 2;
  CounterMoveHistory *t = cmh_table_for_node(node);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(num_cmh_tables, node + 16);
  EXPECT_EQ(cmh_tables[node], t);
  for (int i = node + 1; i < num_cmh_tables; i++)
    EXPECT_EQ(cmh_tables[i], nullptr);
  EXPECT_EQ((*t)[W_QUEEN][SQ_D1][B_KING][SQ_E8], 0);
  // The highest indices, so the zeroing has to reach the far end of the table.
  EXPECT_EQ((*t)[15][63][15][63], 0);
  EXPECT_EQ(cmh_table_for_node(node), t);  // shared by the node's threads
  // A node within the array keeps its size.
  int slots = num_cmh_tables;
  CounterMoveHistory *other = cmh_table_for_node(node + 1);
  EXPECT_NE(other, t);
  EXPECT_EQ(num_cmh_tables, slots);

  // Leave the other tables (threads may use them) as they were.
  mem_free(cmh_tables[node], sizeof(CounterMoveHistory));
  mem_free(cmh_tables[node + 1], sizeof(CounterMoveHistory));
  // The freed slots must be nulled, or a later request for these nodes would return freed memory.
  cmh_tables[node] = cmh_tables[node + 1] = nullptr;
}

}  // namespace
