// Transposition table: sizing, packing, probe with replacement, the store
// rule, mate-score adjustment and the fill measure.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstring>
#include <memory>
#include <vector>

#include "movegen/history.h"
#include "out_capture.h"
#include "platform/memory.h"
#include "search/control.h"
#include "search/shared.h"
#include "search/thread_pool.h"
#include "search/tt.h"
#include "uci/settings.h"
#include "uci_harness.h"

namespace {

// Keys that land in cluster c with the given top 16 bits.
Key key_of(uint64_t cluster, uint16_t key16) { return (Key(key16) << 48) | cluster; }

// Works on a small table of its own and gives back a table of the size
// that was in effect, for the tests that search afterwards.
class TTTest : public ::testing::Test {
protected:
  Settings saved_settings;
  MemoryPlacement saved_placement;
  uint8_t saved_generation;
  void SetUp() override {
    saved_settings = settings;
    saved_placement = placement;
    saved_generation = TT.generation8;
    placement.large_pages = 0;
    tt_allocate(1);
    TT.generation8 = 0;
  }
  void TearDown() override {
    tt_free();
    placement = saved_placement;
    if (saved_settings.tt_size)
      tt_allocate(saved_settings.tt_size);
    settings = saved_settings;
    TT.generation8 = saved_generation;
  }
};

TEST_F(TTTest, ClustersAreTheLargestPowerOfTwoThatFits) {
  struct Case {
    int64_t mb;
    uint64_t clusters;
  } cases[] = {{1, 32768}, {16, 524288}, {100, 2097152}, {3, 65536}};
  for (const Case &c : cases) {
    EXPECT_EQ(tt_allocate(c.mb), c.mb);
    EXPECT_EQ(TT.mask + 1, c.clusters) << c.mb << " MB";
    EXPECT_EQ(TT.size_mb, c.mb);
    EXPECT_EQ(TT.table, TT.mem);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(TT.table) % 64, 0u);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(TT.table);
    size_t bytes = (TT.mask + 1) * sizeof(TTCluster);
    EXPECT_EQ(p[0] | p[bytes / 2] | p[bytes - 1], 0);
  }
  tt_free();
  EXPECT_EQ(TT.mem, nullptr);
  tt_free();  // a second release is harmless
}

TEST_F(TTTest, EntryFieldsRoundTrip) {
  struct Case {
    uint16_t key16;
    Value value, eval;
    int bound;
    Depth depth;
    Move move;
    uint8_t gen;
  } cases[] = {
      {0xFFFF, VALUE_NONE, VALUE_NONE, BOUND_NONE, DEPTH_NONE, 0, 0},
      {0x0001, -VALUE_MATE, -1234, BOUND_UPPER, -1, 0xFFFF, 252},
      {0xBEEF, VALUE_MATE, VALUE_INFINITE - 1, BOUND_LOWER, 127, make_move(SQ_E2, SQ_E4), 4},
      {0x8000, -31000, 1 - VALUE_INFINITE, BOUND_EXACT, 0, make_promotion(SQ_A7, SQ_A8, QUEEN),
       128},
  };
  for (const Case &c : cases) {
    Key key = key_of(77, c.key16) | (Key(0x1234) << 20);
    int found;
    TTEntry *tte = tt_probe(key, &found);
    tte_save(tte, key, c.value, c.bound, c.depth, c.move, c.eval, c.gen);
    EXPECT_EQ(tte->key16, c.key16);
    EXPECT_EQ(tte->value16, c.value);
    EXPECT_EQ(tte->eval16, c.eval);
    EXPECT_EQ(tte_bound(tte), c.bound);
    EXPECT_EQ(tte->genBound8 & 0xFC, c.gen);
    EXPECT_EQ(tte->depth8, c.depth);
    EXPECT_EQ(tte->move16, c.move);
    tt_clear();
  }
}

TEST_F(TTTest, ProbeFindsStoredPositionAndRefreshesGeneration) {
  Key key = key_of(5, 0xABCD);
  int found = -1;
  TTEntry *tte = tt_probe(key, &found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(tte, &TT.table[5].entry[0]);  // first empty slot
  tte_save(tte, key, 100, BOUND_LOWER, 7, make_move(SQ_G1, SQ_F3), 20, TT.generation8);

  tt_new_search();
  tt_new_search();
  EXPECT_EQ(TT.generation8, 8);
  TTEntry *hit = tt_probe(key, &found);
  EXPECT_EQ(hit, tte);
  EXPECT_EQ(found, 0xABCD);
  EXPECT_EQ(hit->genBound8, 8 | BOUND_LOWER);  // bound kept

  // Another position of the same cluster takes the next empty slot.
  EXPECT_EQ(tt_probe(key_of(5, 0x1111), &found), &TT.table[5].entry[1]);
  EXPECT_EQ(found, 0);
}

TEST_F(TTTest, KeyWithZeroTopBitsIsNeverFound) {
  Key key = key_of(9, 0);
  int found;
  TTEntry *tte = tt_probe(key, &found);
  tte_save(tte, key, 50, BOUND_EXACT, 10, make_move(SQ_D2, SQ_D4), 0);
  tt_probe(key, &found);
  EXPECT_EQ(found, 0);
}

TEST_F(TTTest, ExcludedMoveKeyGoesToAnotherClusterWithSameKey16) {
  Key key = key_of(40, 0x7777);
  Key excluded = key ^ make_move(SQ_E2, SQ_E4);
  EXPECT_NE(tt_first_entry(key), tt_first_entry(excluded));
  int found;
  TTEntry *tte = tt_probe(excluded, &found);
  tte_save(tte, excluded, 1, BOUND_LOWER, 3, 0, 0);
  EXPECT_EQ(tte->key16, 0x7777);
}

TEST_F(TTTest, ReplacementPrefersShallowAndOldEntries) {
  // Each case fills a cluster with three foreign entries (depth, generation)
  // and names the slot a fourth position must replace.
  struct Case {
    uint8_t current_gen;
    int depth[3];
    uint8_t gen[3];
    int expected;
  } cases[] = {
      {0, {5, 3, 4}, {0, 0, 0}, 1},  // shallowest
      {0, {4, 4, 4}, {0, 0, 0}, 0},  // ties keep the first
      {0, {3, 9, 4}, {0, 0, 0}, 0},
      {8, {10, 3, 5}, {0, 8, 8}, 0},  // age 2 costs 16 plies: 10 - 16 < 3
      {8, {10, 2, 5}, {4, 8, 8}, 0},  // age 1: 10 - 8 = 2 ties slot 1, first wins
      {8, {11, 2, 5}, {4, 8, 8}, 1},
      {0, {20, 13, 30}, {252, 0, 0}, 0},  // wrap: 252 is one generation old
      {0, {-6, -1, 0}, {0, 0, 0}, 0},     // evaluation-only entry
  };
  for (const Case &c : cases) {
    tt_clear();
    TT.generation8 = c.current_gen;
    TTCluster &cl = TT.table[123];
    for (int i = 0; i < 3; i++) {
      cl.entry[i].key16 = uint16_t(0x100 + i);
      cl.entry[i].depth8 = int8_t(c.depth[i]);
      cl.entry[i].genBound8 = uint8_t(c.gen[i] | BOUND_UPPER);
    }
    int found = -1;
    TTEntry *tte = tt_probe(key_of(123, 0x999), &found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(tte - cl.entry, c.expected)
        << "depths " << c.depth[0] << " " << c.depth[1] << " " << c.depth[2];
  }
}

TEST_F(TTTest, StoreRuleKeepsDeeperResultsOfTheSamePosition) {
  Key key = key_of(300, 0x4242);
  Move stored_move = make_move(SQ_B1, SQ_C3);
  // old depth, new depth, new bound, overwritten?
  struct Case {
    int old_depth, new_depth, bound;
    bool overwrites;
  } cases[] = {
      {10, 6, BOUND_LOWER, false},  // d + 4
      {10, 7, BOUND_LOWER, true},   // d + 3
      {10, 2, BOUND_EXACT, true},   // exact always
      {10, 6, BOUND_UPPER, false},
      {-2, DEPTH_NONE, BOUND_NONE, false},  // evaluation-only store
      {-3, DEPTH_NONE, BOUND_NONE, true},
  };
  for (const Case &c : cases) {
    tt_clear();
    int found;
    TTEntry *tte = tt_probe(key, &found);
    tte_save(tte, key, 111, BOUND_UPPER, c.old_depth, stored_move, 11);
    tte = tt_probe(key, &found);
    ASSERT_NE(found, 0);
    tte_save(tte, key, 222, c.bound, c.new_depth, 0, 22);
    EXPECT_EQ(tte->move16, stored_move);  // no new move: the old one stays
    if (c.overwrites) {
      EXPECT_EQ(tte->value16, 222);
      EXPECT_EQ(tte->eval16, 22);
      EXPECT_EQ(tte->depth8, c.new_depth);
      EXPECT_EQ(tte_bound(tte), c.bound);
    } else {
      EXPECT_EQ(tte->value16, 111);
      EXPECT_EQ(tte->eval16, 11);
      EXPECT_EQ(tte->depth8, c.old_depth);
      EXPECT_EQ(tte_bound(tte), BOUND_UPPER);
    }
  }
}

TEST_F(TTTest, MoveOfStoreWithoutMove) {
  Key key = key_of(17, 0x5151);
  Move m = make_move(SQ_E2, SQ_E4);
  int found;
  TTEntry *tte = tt_probe(key, &found);
  tte_save(tte, key, 0, BOUND_LOWER, 5, m, 0);

  // A later move replaces it even in a store too shallow for the rest.
  Move m2 = make_move(SQ_D2, SQ_D4);
  tte_save(tte, key, 0, BOUND_LOWER, 1, m2, 0);
  EXPECT_EQ(tte->move16, m2);
  EXPECT_EQ(tte->depth8, 5);

  // A different position without a move clears it.
  tte_save(tte, key_of(17, 0x6161), 0, BOUND_LOWER, 1, 0, 0);
  EXPECT_EQ(tte->move16, 0);
  EXPECT_EQ(tte->key16, 0x6161);
}

TEST(TTValue, MateScoresCountFromTheStoredPosition) {
  struct Case {
    Value v;
    int ply;
    Value stored;
  } to_tt[] = {
      {VALUE_MATE - 15, 10, VALUE_MATE - 5},
      {-VALUE_MATE + 15, 10, -VALUE_MATE + 5},
      {VALUE_MATE_IN_MAX_PLY, 3, VALUE_MATE_IN_MAX_PLY + 3},
      {VALUE_MATE_IN_MAX_PLY - 1, 3, VALUE_MATE_IN_MAX_PLY - 1},
      {VALUE_MATED_IN_MAX_PLY, 3, VALUE_MATED_IN_MAX_PLY - 3},
      {-250, 7, -250},
  };
  for (const Case &c : to_tt)
    EXPECT_EQ(value_to_tt(c.v, c.ply), c.stored) << c.v;

  EXPECT_EQ(value_from_tt(VALUE_MATE - 5, 3), VALUE_MATE - 8);
  EXPECT_EQ(value_from_tt(-VALUE_MATE + 5, 3), -VALUE_MATE + 8);
  EXPECT_EQ(value_from_tt(VALUE_NONE, 3), VALUE_NONE);
  EXPECT_EQ(value_from_tt(1000, 9), 1000);
}

TEST_F(TTTest, HashfullCountsCurrentGenerationInFirstClusters) {
  // Empty entries carry generation 0 but never count, also while the
  // generation is 0 (before the first search and after it wraps).
  EXPECT_EQ(tt_hashfull(), 0);
  for (int i = 0; i < 64; i++)
    tt_new_search();
  EXPECT_EQ(tt_hashfull(), 0);
  tt_new_search();
  EXPECT_EQ(tt_hashfull(), 0);
  int found;
  // 10 entries in the sampled clusters, 5 beyond them.
  for (int i = 0; i < 10; i++) {
    Key key = key_of(uint64_t(i) * 33, uint16_t(0x100 + i));
    tte_save(tt_probe(key, &found), key, 0, BOUND_EXACT, 1, 0, 0);
  }
  for (int i = 0; i < 5; i++) {
    Key key = key_of(333 + i, 0x200);
    tte_save(tt_probe(key, &found), key, 0, BOUND_EXACT, 1, 0, 0);
  }
  // Three entries of cluster 332, the last sampled one.
  for (int i = 0; i < 3; i++) {
    Key key = key_of(332, uint16_t(0x300 + i));
    tte_save(tt_probe(key, &found), key, 0, BOUND_EXACT, 1, 0, 0);
  }
  EXPECT_EQ(tt_hashfull(), 13);

  tt_new_search();
  EXPECT_EQ(tt_hashfull(), 0);
  // A hit refreshes the entry into the new generation.
  tt_probe(key_of(0, 0x100), &found);
  EXPECT_NE(found, 0);
  EXPECT_EQ(tt_hashfull(), 1);
}

TEST_F(TTTest, SearchClearZeroesTableAndAllHistories) {
  // The last search thread's tables, or a stand-in without a running pool.
  std::unique_ptr<SearchThread> stand_in = std::make_unique<SearchThread>();
  bool fake = Threads.num_threads == 0;
  if (fake) {
    Threads.pos[0] = stand_in.get();
    Threads.num_threads = 1;
  }
  SearchThread *thread = Threads.pos[Threads.num_threads - 1];
  thread->stats.history[W_PAWN][SQ_E4] = 5;
  thread->stats.counter_moves[B_KNIGHT][SQ_F6] = make_move(SQ_E2, SQ_E4);
  thread->stats.from_to[BLACK][4095] = -9;

  int found;
  Key key = key_of(1, 0x1);
  tte_save(tt_probe(key, &found), key, 5, BOUND_EXACT, 3, 0, 0);
  CounterMoveHistory *cmh = cmh_table_for_node(0);
  (*cmh)[W_KNIGHT][SQ_F3][B_PAWN][SQ_E5] = 77;
  mainThread.previous_root_score = 100;
  uint8_t gen = TT.generation8 = 12;

  search_clear();
  tt_probe(key, &found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ((*cmh)[W_KNIGHT][SQ_F3][B_PAWN][SQ_E5], 0);
  EXPECT_EQ(mainThread.previous_root_score, VALUE_INFINITE);
  EXPECT_EQ(TT.generation8, gen);  // generations go on
  EXPECT_EQ(thread->stats.history[W_PAWN][SQ_E4], 0);
  EXPECT_EQ(thread->stats.counter_moves[B_KNIGHT][SQ_F6], MOVE_NONE);
  EXPECT_EQ(thread->stats.from_to[BLACK][4095], 0);
  if (fake) {
    Threads.num_threads = 0;
    Threads.pos[0] = nullptr;
  }
}

// Pages of the table that the kernel has backed, and all its pages.
// Windows has no such cheap question: there both are 0.
std::pair<size_t, size_t> resident_pages() {
#ifdef _WIN32
  return {0, 0};
#else
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t pages = (TT.alloc_size + page - 1) / page;
  std::vector<unsigned char> in_core(pages);
  if (mincore(TT.mem, TT.alloc_size, in_core.data()) != 0)
    return {0, pages};
  size_t resident = 0;
  for (unsigned char c : in_core)
    resident += c & 1;
  return {resident, pages};
#endif
}

// The first search after an allocation must not pay for faulting the
// table in.
#ifndef _WIN32
TEST_F(TTTest, WholeTableIsResidentOnceAllocated) {
  const bool huge = large_pages_supported();
  for (int large_pages : {0, 1}) {
    OutCapture cap;
    placement.large_pages = large_pages;
    tt_allocate(64);
    std::string out = cap.text();
    SCOPED_TRACE(out);
    if (large_pages && huge && out.find("using large pages") == std::string::npos)
      ADD_FAILURE() << "large pages are offered but were not used";
    auto [resident, pages] = resident_pages();
    EXPECT_EQ(pages, size_t(64 << 20) / size_t(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(resident, pages) << "large pages " << large_pages;
  }
}
#endif

bool memory_is_at_least(uint64_t bytes) { return fits_in_memory(size_t(bytes)); }

TEST_F(TTTest, SizeThatCannotBeHadKeepsThePreviousSize) {
  if (memory_is_at_least(uint64_t(1) << 40))
    GTEST_SKIP() << "a terabyte fits here";
  const Settings saved_delayed = delayed_settings;
  const MemoryPlacement saved_delayed_placement = delayed_placement;
  settings.tt_size = tt_allocate(4);
  // Only the table size differs, as after "setoption name Hash".
  delayed_settings = settings;
  delayed_placement = placement;
  delayed_settings.tt_size = 1048576;
  OutCapture cap;
  process_delayed_settings();
  EXPECT_EQ(
      cap.text(),
      "info string Unable to allocate 1048576 MB for the transposition table, keeping 4 MB\n");
  EXPECT_EQ(TT.size_mb, 4);
  EXPECT_EQ(settings.tt_size, 4);
  EXPECT_EQ(delayed_settings.tt_size, 4);  // not tried again at the next isready
  EXPECT_EQ((TT.mask + 1) * sizeof(TTCluster), size_t(4) << 20);
  auto [resident, pages] = resident_pages();
  EXPECT_EQ(resident, pages);
  delayed_settings = saved_delayed;
  delayed_placement = saved_delayed_placement;
}

TEST(TTAllocation, OversizedHashKeepsTheEngineAnswering) {
  if (memory_is_at_least(uint64_t(1) << 40))
    GTEST_SKIP() << "a terabyte fits here";
  EngineProcess e;
  ASSERT_TRUE(e.started());
  // Before the first table and after one: both go on with a table.
  e.send("setoption name Hash value 1048576");
  ASSERT_TRUE(e.ready());
  e.send("setoption name Hash value 8");
  ASSERT_TRUE(e.ready());
  e.send("setoption name Hash value 1048576");
  ASSERT_TRUE(e.ready());
  e.send("position startpos");
  e.send("go depth 6");
  ASSERT_TRUE(e.wait_prefix("bestmove", HANG_GUARD_MS));
  ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS));
  EXPECT_EQ(e.exit_code(), 0);
  std::vector<std::string> refused;
  for (const std::string &l : e.out_lines())
    if (l.find("Unable to allocate 1048576 MB") != std::string::npos)
      refused.push_back(l);
  EXPECT_EQ(
      refused,
      (std::vector<std::string>{
          "info string Unable to allocate 1048576 MB for the transposition table, keeping 16 MB",
          "info string Unable to allocate 1048576 MB for the transposition table, keeping 8 MB"}));
}

}  // namespace
