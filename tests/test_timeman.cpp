// Time plan figures for a few clocks, the hard limits of check_time and the
// end-of-iteration stop rules.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "search/limits.h"
#include "search/shared.h"
#include "search/thread_pool.h"
#include "search/timeman.h"
#include "test_pos.h"
#include "uci/options.h"

namespace {

// Sets the node count of "all threads" (the fixture's pool) for a test and
// gives the counters back afterwards.
struct FakeNodes {
  std::vector<uint64_t> saved;
  explicit FakeNodes(uint64_t nodes) {
    for (int i = 0; i < Threads.num_threads; i++) {
      saved.push_back(Threads.pos[i]->nodes);
      Threads.pos[i]->nodes = i == 0 ? nodes : 0;
    }
  }
  ~FakeNodes() {
    for (int i = 0; i < Threads.num_threads; i++)
      Threads.pos[i]->nodes = saved[i];
  }
};

struct TimeFixture : ::testing::Test {
  SearchSettings saved = search_options;
  // check_time looks at the main thread's completed depth: a stand-in when
  // no pool runs, past its first iteration.
  std::unique_ptr<SearchThread> main_stand_in = std::make_unique<SearchThread>();
  bool main_installed = false;
  int saved_completed_depth = 0;

  void SetUp() override {
    if (Threads.num_threads == 0) {
      Threads.pos[0] = main_stand_in.get();
      Threads.num_threads = 1;
      main_installed = true;
    }
    saved_completed_depth = Threads.pos[0]->completed_depth;
    Threads.pos[0]->completed_depth = 1;
    set_option(&search_options.move_overhead, 30);
    set_option(&search_options.min_thinking_time, 20);
    set_option(&search_options.slow_mover, 89);
    set_option(&search_options.nodestime, 0);
    set_option(&search_options.ponder, 0);
    std::memset(&Limits, 0, sizeof(Limits));
    Limits.start_time = now();
    Time = TimeManager{};
    Signals.stop = 0;
    Signals.stop_on_ponderhit = 0;
    mainThread = MainThread{};
    easy_move_clear();
  }
  void TearDown() override {
    search_options = saved;
    search_settings_from_options();
    std::memset(&Limits, 0, sizeof(Limits));
    Signals.stop = 0;
    Signals.stop_on_ponderhit = 0;
    Time = TimeManager{};
    Threads.pos[0]->completed_depth = saved_completed_depth;
    if (main_installed) {
      Threads.num_threads = 0;
      Threads.pos[0] = nullptr;
    }
  }
  // As "setoption" then "go": the search plans with its copy of the options.
  static void set_option(int *field, int v) {
    *field = v;
    search_settings_from_options();
  }
};

TEST(TimeRemaining, ShareOfTheClock) {
  // One move to go may take the whole clock; otherwise the optimum shares it
  // by importance and the maximum may steal from the later moves.
  EXPECT_EQ(remaining(100000, 1, 40, 89, TIME_OPTIMUM), 100000);
  EXPECT_EQ(remaining(100000, 1, 40, 89, TIME_MAXIMUM), 100000);
  EXPECT_EQ(remaining(100000, 30, 40, 89, TIME_OPTIMUM), 4053);
  EXPECT_EQ(remaining(100000, 30, 40, 89, TIME_MAXIMUM), 23051);
  EXPECT_EQ(remaining(100000, 30, 40, 100, TIME_OPTIMUM), 4532);
  EXPECT_EQ(remaining(100000, 30, 40, 100, TIME_MAXIMUM), 25183);
  EXPECT_GT(move_importance(1000), 0.0);
}

TEST_F(TimeFixture, PlanForClockSettings) {
  struct Case {
    int time, inc, movestogo, ply, ponder;
    int optimum, maximum;
  } cases[] = {
      {10000, 0, 1, 0, 0, 9930, 9930},  // 20 + (10000 - 3 * 30)
      {60000, 1000, 0, 0, 0, 2327, 14462},
      {60000, 1000, 0, 0, 1, 2908, 14462},  // pondering adds a quarter
      {300000, 0, 40, 20, 0, 8434, 50944},
      {5000, 100, 0, 80, 0, 391, 2031},
  };
  for (const Case &c : cases) {
    Limits.time[BLACK] = c.time;
    Limits.inc[BLACK] = c.inc;
    Limits.time[WHITE] = 1;  // the other side's clock plays no part
    Limits.movestogo = c.movestogo;
    set_option(&search_options.ponder, c.ponder);
    time_init(BLACK, c.ply);
    EXPECT_EQ(Time.optimum_time, c.optimum) << c.time << "+" << c.inc << " mtg " << c.movestogo;
    EXPECT_EQ(Time.maximum_time, c.maximum) << c.time << "+" << c.inc << " mtg " << c.movestogo;
    EXPECT_EQ(Time.start_time, Limits.start_time);
  }
}

TEST_F(TimeFixture, NodesTimeBudgetCarriesOver) {
  FakeNodes nodes(1234567);
  set_option(&search_options.nodestime, 1000);
  Limits.time[WHITE] = 60000;
  Limits.inc[WHITE] = 1000;
  time_init(WHITE, 0);
  EXPECT_EQ(Time.available_nodes, 60000000);
  EXPECT_EQ(Limits.npmsec, 1000);
  EXPECT_EQ(Limits.time[WHITE], 60000000);
  EXPECT_EQ(Limits.inc[WHITE], 1000000);
  EXPECT_EQ(Time.optimum_time, 2334266);
  EXPECT_EQ(Time.maximum_time, 14616533);

  // Nodes searched now count as elapsed time.
  EXPECT_EQ(time_elapsed(), 1234567);
  time_update_available_nodes(WHITE);
  EXPECT_EQ(Time.available_nodes, 60000000 + 1000000 - 1234567);

  // The next move's clock is the carried budget, not the GUI's clock.
  int64_t budget = Time.available_nodes;
  std::memset(&Limits, 0, sizeof(Limits));
  Limits.time[WHITE] = 1;
  time_init(WHITE, 2);
  EXPECT_EQ(Limits.time[WHITE], int(budget));
}

TEST_F(TimeFixture, UseTimeManagementOnlyOnTheClock) {
  EXPECT_TRUE(use_time_management());
  int SearchLimits::*fields[] = {&SearchLimits::movetime, &SearchLimits::mate, &SearchLimits::depth,
                                 &SearchLimits::infinite};
  for (auto f : fields) {
    Limits.*f = 1;
    EXPECT_FALSE(use_time_management());
    Limits.*f = 0;
  }
  Limits.nodes = 1;
  EXPECT_FALSE(use_time_management());
  Limits.nodes = 0;
  Limits.movestogo = 5;
  Limits.ponder = 1;
  EXPECT_TRUE(use_time_management());
}

TEST_F(TimeFixture, CheckTimeEnforcesHardLimits) {
  struct Case {
    int ago_ms;  // go was read this long ago
    int movetime, maximum;
    int ponder;
    bool stops;
  } cases[] = {
      // The cases that must not stop stay far from their limit, so that a
      // test thread held up by a loaded machine still sees them short of it.
      {50000, 0, 100000, 0, false},   {995, 0, 1000, 0, true},  // within 10 ms of the maximum
      {2000, 0, 1000, 1, false},                                // pondering never stops itself
      {1500, 1000, 100000, 0, true},  // movetime; the maximum is not consulted
      {50000, 100000, 100, 0, false},
  };
  for (const Case &c : cases) {
    std::memset(&Limits, 0, sizeof(Limits));
    Signals.stop = 0;
    Limits.start_time = now() - c.ago_ms;
    Limits.movetime = c.movetime;
    Limits.ponder = c.ponder;
    Time.start_time = Limits.start_time;
    Time.maximum_time = c.maximum;
    check_time();
    EXPECT_EQ(bool(Signals.stop), c.stops) << c.ago_ms << " " << c.movetime << " " << c.maximum;
  }
}

TEST_F(TimeFixture, CheckTimeStopsAtTheNodeLimit) {
  FakeNodes nodes(5000);
  for (int64_t limit : {4999, 5000, 5001}) {
    std::memset(&Limits, 0, sizeof(Limits));
    Signals.stop = 0;
    Limits.start_time = Time.start_time = now();
    Limits.nodes = limit;
    check_time();
    EXPECT_EQ(bool(Signals.stop), limit <= 5000) << limit;
  }
}

TEST_F(TimeFixture, NoLimitStopsTheFirstIteration) {
  FakeNodes nodes(5000);
  Threads.pos[0]->completed_depth = 0;
  Time.start_time = Limits.start_time = now() - 2000;
  Time.maximum_time = 1;
  Limits.nodes = 1;
  check_time();
  Limits.nodes = 0;
  Limits.movetime = 1;
  check_time();
  EXPECT_FALSE(Signals.stop);
  Threads.pos[0]->completed_depth = 1;
  check_time();
  EXPECT_TRUE(Signals.stop);
}

TEST_F(TimeFixture, MateLimitStopsAtTheRequestedDistance) {
  Move pv[1] = {make_move(SQ_E2, SQ_E4)};
  Limits.mate = 3;
  Limits.infinite = 0;
  time_iteration_end(nullptr, VALUE_MATE - 7, 0, 20, pv, 1);
  EXPECT_FALSE(Signals.stop);
  time_iteration_end(nullptr, -VALUE_MATE + 4, 0, 20, pv, 1);
  EXPECT_FALSE(Signals.stop);
  time_iteration_end(nullptr, VALUE_MATE - 6, 0, 20, pv, 1);
  EXPECT_TRUE(Signals.stop);
}

TEST_F(TimeFixture, IterationEndStopRules) {
  Move pv[1] = {make_move(SQ_E2, SQ_E4)};
  Move other = make_move(SQ_D2, SQ_D4);
  struct Case {
    int ago_ms, optimum, num_moves;
    double changes;
    int failed_low;
    Value score, previous;
    Move easy;
    int ponder;
    bool stop, stop_on_ponderhit, easy_played;
  } cases[] = {
      // Times a hundred times a real plan: the ratios are what is tested, and
      // a test thread held up by a loaded machine stays seconds from a limit.
      {0, 10000000, 1, 0, 0, 0, 0, 0, 0, true, false, false},  // single legal move
      {0, 10000000, 1, 0, 0, 0, 0, 0, 1, false, true, false},  // ... while pondering
      {10000, 1000000, 20, 0, 0, 0, 0, 0, 0, false, false, false},
      // 357 / 628 of the optimum with a steady score
      {580000, 1000000, 20, 0, 0, 50, 50, 0, 0, true, false, false},
      {560000, 1000000, 20, 0, 0, 50, 50, 0, 0, false, false, false},
      // a fail low allows 476 / 628, unstable best moves more still
      {580000, 1000000, 20, 0, 1, 50, 50, 0, 0, false, false, false},
      {580000, 1000000, 20, 0.5, 0, 50, 50, 0, 0, false, false, false},
      // a big score drop is clamped at 715 / 628, a big rise at 229 / 628
      {1100000, 1000000, 20, 0, 0, -900, 50, 0, 0, false, false, false},
      {380000, 1000000, 20, 0, 0, 900, 50, 0, 0, true, false, false},
      {360000, 1000000, 20, 0, 0, 900, 50, 0, 0, false, false, false},
      // easy move: predicted, stable and 5/44 of the optimum spent
      {120000, 1000000, 20, 0.02, 0, 0, 0, pv[0], 0, true, false, true},
      {100000, 1000000, 20, 0.02, 0, 0, 0, pv[0], 0, false, false, false},
      {120000, 1000000, 20, 0.05, 0, 0, 0, pv[0], 0, false, false, false},
      {120000, 1000000, 20, 0.02, 0, 0, 0, other, 0, false, false, false},
  };
  for (const Case &c : cases) {
    Signals.stop = 0;
    Signals.stop_on_ponderhit = 0;
    std::memset(&Limits, 0, sizeof(Limits));
    Limits.ponder = c.ponder;
    Time.start_time = now() - c.ago_ms;
    Time.optimum_time = c.optimum;
    mainThread.best_move_changes = c.changes;
    mainThread.failed_low = c.failed_low;
    mainThread.previous_root_score = c.previous;
    mainThread.easy_move_played = 0;
    time_iteration_end(nullptr, c.score, c.easy, c.num_moves, pv, 1);
    EXPECT_EQ(bool(Signals.stop), c.stop) << c.ago_ms << " " << c.score;
    EXPECT_EQ(bool(Signals.stop_on_ponderhit), c.stop_on_ponderhit) << c.ago_ms;
    EXPECT_EQ(bool(mainThread.easy_move_played), c.easy_played) << c.ago_ms;
  }
}

TEST_F(TimeFixture, NoTimeRulesWithoutTheClock) {
  Move pv[1] = {make_move(SQ_E2, SQ_E4)};
  Limits.depth = 5;
  Time.start_time = now() - 100000;
  Time.optimum_time = 10;
  EM.stableCnt = 4;
  EM.pv[2] = make_move(SQ_A2, SQ_A3);
  time_iteration_end(nullptr, 0, 0, 1, pv, 1);
  EXPECT_FALSE(Signals.stop);
  EXPECT_EQ(EM.stableCnt, 4);  // the easy-move record is left alone too
}

TEST_F(TimeFixture, EasyMoveRecordLifecycle) {
  // A short PV forgets the record.
  Move pv[1] = {make_move(SQ_E2, SQ_E4)};
  EM.stableCnt = 7;
  EM.expectedPosKey = 0x1234;
  EM.pv[2] = make_move(SQ_G1, SQ_F3);
  Time.start_time = now();
  Time.optimum_time = 1000000;
  time_iteration_end(nullptr, 0, 0, 20, pv, 1);
  EXPECT_EQ(EM.stableCnt, 0);
  EXPECT_EQ(EM.expectedPosKey, 0u);
  EXPECT_EQ(EM.pv[2], MOVE_NONE);

  // The easy move is offered only if the game followed the prediction.
  EM.expectedPosKey = 0x1234;
  EM.pv[2] = make_move(SQ_G1, SQ_F3);
  EXPECT_EQ(easy_move_take(0x9999), MOVE_NONE);
  EXPECT_EQ(EM.pv[2], MOVE_NONE);
  EM.expectedPosKey = 0x1234;
  EM.pv[2] = make_move(SQ_G1, SQ_F3);
  EXPECT_EQ(easy_move_take(0x1234), make_move(SQ_G1, SQ_F3));
  EXPECT_EQ(EM.expectedPosKey, 0u);

  // After the iterations the record survives only after six stable ones
  // and when no easy move was played.
  struct Case {
    int stable, played;
    bool kept;
  } cases[] = {{6, 0, true}, {5, 0, false}, {9, 1, false}};
  for (const Case &c : cases) {
    EM.stableCnt = c.stable;
    EM.pv[2] = make_move(SQ_G1, SQ_F3);
    mainThread.easy_move_played = c.played;
    easy_move_finish();
    EXPECT_EQ(EM.pv[2] != MOVE_NONE, c.kept) << c.stable;
  }
}

TEST_F(TimeFixture, EasyMoveUpdateRemembersThePositionTwoPliesAhead) {
  TestPos root, after, after2;
  ASSERT_TRUE(root.set(StartFEN));
  Key root_key = root->st->key;
  ASSERT_TRUE(after.set("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"));
  ASSERT_TRUE(after2.set("rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"));

  Time.start_time = now();
  Time.optimum_time = 1000000;
  // The main thread's record searching root (its records are the fixture's).
  auto th = std::make_unique<SearchThread>();
  th->pos = *root.pos;
  const Move e4 = make_move(SQ_E2, SQ_E4), e5 = make_move(SQ_E7, SQ_E5);
  const Move nf3 = make_move(SQ_G1, SQ_F3), d4 = make_move(SQ_D2, SQ_D4);
  const Move c5 = make_move(SQ_C7, SQ_C5);
  struct Case {
    Move pv[3];
    int stable;
    Key expected;
  } cases[] = {
      {{e4, e5, nf3}, 0, after->st->key},
      {{e4, e5, nf3}, 1, after->st->key},
      {{e4, c5, nf3}, 2, after2->st->key},  // new prediction, same third move
      {{e4, e5, d4}, 0, after->st->key},
  };
  for (const Case &c : cases) {
    time_iteration_end(th.get(), 0, 0, 20, c.pv, 3);
    EXPECT_EQ(EM.stableCnt, c.stable);
    EXPECT_EQ(EM.pv[0], c.pv[0]);
    EXPECT_EQ(EM.pv[1], c.pv[1]);
    EXPECT_EQ(EM.pv[2], c.pv[2]);
    EXPECT_EQ(EM.expectedPosKey, c.expected);
    EXPECT_EQ(th->pos.st, root.root());  // both moves unmade
    EXPECT_EQ(th->pos.st->key, root_key);
    EXPECT_FALSE(Signals.stop);
  }
}

}  // namespace

// Long clocks in nodestime mode or huge increments must not wrap the plan
// (a wrapped budget plans a few nodes and the engine moves at once): a
// longer clock never plans less than a shorter one.
TEST_F(TimeFixture, LongerClocksNeverPlanLess) {
  struct Case {
    int npmsec, time, inc;
  } cases[] = {
      {10000, 300000, 0}, {10000, 3600000, 60000}, {1000, 5000000, 0}, {0, INT32_MAX, INT32_MAX}};
  auto plan = [](int npmsec, int time, int inc) {
    FakeNodes nodes(0);
    Time.available_nodes = 0;
    std::memset(&Limits, 0, sizeof(Limits));
    set_option(&search_options.nodestime, npmsec);
    Limits.time[WHITE] = time;
    Limits.inc[WHITE] = inc;
    time_init(WHITE, 0);
    return std::make_pair(Time.optimum_time, Time.maximum_time);
  };
  for (const Case &c : cases) {
    auto shorter = plan(c.npmsec, c.time / 10, c.inc / 10);
    auto longer = plan(c.npmsec, c.time, c.inc);
    EXPECT_GE(longer.first, shorter.first) << c.npmsec << " " << c.time << "+" << c.inc;
    EXPECT_GE(longer.second, shorter.second) << c.npmsec << " " << c.time << "+" << c.inc;
    EXPECT_GT(shorter.first, 1000) << c.npmsec << " " << c.time << "+" << c.inc;
  }
  set_option(&search_options.nodestime, 0);
}

// On a low clock a move takes a twentieth of what lies above the reserve
// (overhead + 40 answers of 1 ms), the hard limit never more than that.
TEST_F(TimeFixture, LowClockPlanNeverSpendsTheReserve) {
  struct Case {
    int overhead, time, inc, movestogo;
    int optimum, maximum;
  } cases[] = {
      {30, 1000, 0, 0, 20, 20},  // comfortable enough for the minimum thinking time
      {30, 470, 0, 0, 20, 20},   // a twentieth of 400 is just that
      {30, 200, 0, 0, 6, 20},    // 130 / 20
      {30, 90, 0, 0, 1, 6},
      {30, 70, 0, 0, 0, 0},  // at the reserve: the first iteration only
      {30, 11, 0, 0, 0, 0},
      {30, 0, 0, 0, 0, 0},
      {30, -500, 0, 0, 0, 0},
      {30, 300, 1000, 0, 230, 230},  // increments to come do not pay for this move
      {500, 505, 2000, 0, 0, 0},
      {500, 1540, 0, 0, 20, 20},
      {30, 170, 0, 1, 100, 100},  // the last move before the time control
  };
  for (const Case &c : cases) {
    std::memset(&Limits, 0, sizeof(Limits));
    set_option(&search_options.move_overhead, c.overhead);
    Limits.time[WHITE] = c.time;
    Limits.inc[WHITE] = c.inc;
    Limits.movestogo = c.movestogo;
    time_init(WHITE, 60);
    SCOPED_TRACE(std::to_string(c.time) + "+" + std::to_string(c.inc) + " overhead " +
                 std::to_string(c.overhead) + " mtg " + std::to_string(c.movestogo));
    EXPECT_EQ(Time.optimum_time, c.optimum);
    EXPECT_EQ(Time.maximum_time, c.maximum);
  }
}

// A whole game on one clock: every move takes its optimum and the engine's
// answer time on top. The clock must never fall to the move overhead,
// whatever the length of the game (self-play games end by 200 moves).
TEST_F(TimeFixture, SuddenDeathClockLastsTheLongestGames) {
  for (int base : {1000, 2000, 10000}) {
    double clock = base;
    for (int move = 0; move < 200; move++) {
      std::memset(&Limits, 0, sizeof(Limits));
      Limits.time[WHITE] = int(clock);
      time_init(WHITE, 2 * move);
      ASSERT_LE(Time.maximum_time, std::max(0, int(clock) - 30 - 40)) << base << " move " << move;
      clock -= Time.optimum_time + 0.3;  // the typical answer time
      ASSERT_GT(clock, 30) << base << " move " << move;
    }
  }
}

namespace {

TEST_F(TimeFixture, ClockCheckIntervalFollowsTheTimeAvailable) {
  struct Case {
    int time, movetime, depth;
    int64_t nodes;
    int interval;
  } cases[] = {
      {60000, 0, 0, 0, 4096},  // a long plan: every 4096 calls, as always
      {1000, 0, 0, 0, 320},    // 20 ms at most
      {70, 0, 0, 0, 16},       // at the reserve
      {0, 5, 0, 0, 80},        // a few milliseconds: checked every tenth of one
      {0, 1000, 0, 0, 4096},  {0, 0, 10, 0, 4096},
      {0, 0, 0, 30000, 29},  // node limits keep their own budget
  };
  for (const Case &c : cases) {
    std::memset(&Limits, 0, sizeof(Limits));
    Limits.time[WHITE] = c.time;
    Limits.movetime = c.movetime;
    Limits.depth = c.depth;
    Limits.nodes = c.nodes;
    time_init(WHITE, 20);
    EXPECT_EQ(Time.check_interval, c.interval)
        << c.time << " " << c.movetime << " " << c.depth << " " << c.nodes;
  }
}

}  // namespace
