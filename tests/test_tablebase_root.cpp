// Root ranking by the tablebases, repetition test and shown scores.
#include <gtest/gtest.h>

#include "movegen/movegen.h"
#include "tb_test_data.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

struct RootFixture : testing::Test {
  std::unique_ptr<TestPos> p = std::make_unique<TestPos>();
  ScoredMove root[256];
  int n = 0;
  TBProbeSettings saved = tb_probe_options;

  void SetUp() override {
    tb_probe_options = TBProbeSettings{1, 6, 1};
    search_settings_from_options();
  }
  void TearDown() override {
    TB_init("");
    tb_probe_options = saved;
    search_settings_from_options();
  }
  void rank(const std::string &fen) {
    ASSERT_TRUE(p->set(fen));
    n = int(generate_legal(p->pos, root) - root);
    TB_rank_root_moves(p->pos, root, n);
  }
  bool sorted() const {
    for (int i = 1; i < n; i++)
      if (root[i - 1].value < root[i].value)
        return false;
    return true;
  }
};

Move move_of(const char *uci) {
  return make_move(make_square(uci[0] - 'a', uci[1] - '1'),
                   make_square(uci[2] - 'a', uci[3] - '1'));
}

}  // namespace

TEST_F(RootFixture, DtzRanksFollowTheFiftyMoveCounter) {
  std::string dir = shared_path("tb");
  if (dir.empty())
    return;
  tb_init_quiet(dir);
  // Every win that fits in the 50 moves ranks 1000.
  rank("7k/8/6K1/8/8/8/8/R7 w - - 0 1");
  ASSERT_EQ(TB_RootInTB, 1);
  EXPECT_EQ(root[0].value, 1000);
  EXPECT_TRUE(sorted());
  EXPECT_EQ(TB_Cardinality, 0);

  // Near the 50-move limit the mate still fits, slower wins do not.
  rank("7k/8/6K1/8/8/8/8/R7 w - - 95 60");
  int mate_rank = 0, slow_wins = 0;
  for (int i = 0; i < n; i++) {
    if (root[i].move == move_of("a1a8"))
      mate_rank = root[i].value;
    slow_wins += root[i].value > 0 && root[i].value < 900;
  }
  EXPECT_EQ(mate_rank, 1000);
  EXPECT_GT(slow_wins, 0);
  EXPECT_TRUE(sorted());
}

TEST_F(RootFixture, CastlingRootIsNotRankedAndLimitsFollowTheTables) {
  std::string dir = shared_path("tb");
  if (dir.empty())
    return;
  tb_init_quiet(dir);
  rank("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
  EXPECT_EQ(TB_RootInTB, 0);
  for (int i = 0; i < n; i++)
    EXPECT_EQ(root[i].value, 0);
  EXPECT_EQ(TB_Cardinality, 5);  // only five-piece tables installed
  EXPECT_EQ(TB_ProbeDepth, 0);
}

TEST_F(RootFixture, WithoutDtzFilesWdlRanksAreUsed) {
  std::string dir = shared_path("tb");
  if (dir.empty())
    return;
  TempDir tmp("tarvik_tbroot_");
  ASSERT_NE(tmp.path(), "");
  for (const std::string &f : tb_list_dir(dir))
    if (f.find(".rtbw") != std::string::npos) {
      ASSERT_TRUE(tmp.link(f, dir + "/" + f));
    }
  tb_init_quiet(tmp.path());
  rank("8/8/8/3k4/8/8/1R6/K6n w - - 0 1");  // KRvKN: the knight can be won
  EXPECT_EQ(TB_RootInTB, 1);
  EXPECT_TRUE(sorted());
  for (int i = 0; i < n; i++) {
    int v = root[i].value;
    EXPECT_TRUE(v == -1000 || v == -899 || v == 0 || v == 899 || v == 1000) << v;
  }
  EXPECT_EQ(TB_Cardinality, root[0].value > 0 ? 5 : 0);
  TB_init("");
}

// A WDL table whose second half is zeroed claims a win where no move keeps
// one: the DTZ probe used to answer 2147483647 as found in the table, and
// the root ranking overflowed on it. Now the probe fails and the table
// counts as damaged, so the root is not ranked.
TEST_F(RootFixture, AWinNoMoveKeepsMarksTheTableDamaged) {
  std::string dir = shared_path("tb");
  if (dir.empty())
    return;
  TempDir tmp("tarvik_tbclaim_");
  ASSERT_NE(tmp.path(), "");
  std::string wdl = tb_read_file(dir + "/KQvKR.rtbw");
  ASSERT_FALSE(wdl.empty());
  tmp.write("KQvKR.rtbw",
            wdl.substr(0, wdl.size() / 2) + std::string(wdl.size() - wdl.size() / 2, '\0'));
  ASSERT_TRUE(tmp.link("KQvKR.rtbz", dir + "/KQvKR.rtbz"));
  ASSERT_TRUE(tmp.link("KQvK.rtbw", dir + "/KQvK.rtbw"));
  const char *fen = "8/8/3k4/3r4/8/8/2KQ4/8 w - - 0 1";

  tb_init_quiet(tmp.path());
  ASSERT_TRUE(p->set("8/8/3k4/3r4/8/8/2K5/2Q5 b - - 1 1"));  // after d2c1
  testing::internal::CaptureStderr();
  int s_wdl, s_dtz;
  TB_probe_wdl(p->pos, &s_wdl);
  EXPECT_EQ(s_wdl, 1);  // the claim, read from the table
  int dtz = TB_probe_dtz(p->pos, &s_dtz);
  EXPECT_EQ(s_dtz, 0) << dtz;
  EXPECT_EQ(dtz, 0);
  TB_probe_wdl(p->pos, &s_wdl);
  EXPECT_EQ(s_wdl, 0);  // no answer from that table any more
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Corrupted table."), std::string::npos);

  tb_init_quiet(tmp.path());
  testing::internal::CaptureStderr();
  rank(fen);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(TB_RootInTB, 0);
  for (int i = 0; i < n; i++)
    EXPECT_EQ(root[i].value, 0);
  TB_init("");
}

TEST_F(RootFixture, RepetitionSinceLastZeroingMove) {
  ASSERT_TRUE(p->set("7k/8/6K1/8/8/8/8/R7 w - - 0 1"));
  const char *line[] = {"a1b1", "h8g8", "b1a1", "g8h8"};
  for (int i = 0; i < 4; i++) {
    EXPECT_FALSE(position_repeated(p->pos));
    Move m = move_of(line[i]);
    p->make(m);
  }
  EXPECT_TRUE(position_repeated(p->pos));
}

// The command loop clears the keys of game positions seen once; cleared
// records must not look like a repetition of each other.
TEST_F(RootFixture, RepetitionAfterTheCommandLoopPrunedTheHistory) {
  test_tables_init();
  UciState s;
  uci_state_init(&s);
  struct {
    const char *moves;
    bool repeated;
  } cases[] = {
      {"a1b1 h8g8 b1c1 g8h8 c1d1 h8g8", false},
      {"a1b1 h8g8 b1a1 g8h8 a1b1 h8g8 b1a1 g8h8", true},  // third time at the root
  };
  for (auto &c : cases) {
    std::string args = std::string("fen 7k/8/6K1/8/8/8/8/R7 w - - 0 1 moves ") + c.moves;
    uci_position(&s, args.data());
    EXPECT_EQ(position_repeated(s.pos), c.repeated) << c.moves;
  }
  uci_state_free(&s);
}

TEST_F(RootFixture, ShownScoreFromRank) {
  struct {
    int rank, rule50, shown;
  } cases[] = {
      {1000, 1, 31871}, {895, 1, 117},      {801, 1, 3},     {0, 1, 0},
      {-895, 1, -117},  {-1000, 1, -31871}, {895, 0, 31871}, {-1, 0, -31871},
  };
  for (auto &c : cases)
    EXPECT_EQ(TB_rank_to_score(c.rank, c.rule50), c.shown) << c.rank << " " << c.rule50;
}
