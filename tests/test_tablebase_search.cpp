// Searches with the endgame tablebases through the real binary: the path
// option and its count line, the scores shown for a ranked root, best moves
// that keep the tablebase result, probing inside the search and its hits.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "line_check.h"
#include "tb_test_data.h"
#include "uci_harness.h"

namespace {

// Shown for a root move ranked as a win or loss: 31871 internal units.
const std::string TB_WIN = "cp 12851", TB_LOSS = "cp -12851";

const std::regex INFO_LINE(
    "info depth (\\d+) seldepth \\d+ multipv 1 score ((?:cp|mate) -?\\d+)( lowerbound| upperbound)?"
    " nodes \\d+ nps \\d+(?: hashfull \\d+)? tbhits (\\d+) time \\d+ pv((?: \\S+)+)");

struct Info {
  int depth;
  std::string score, bound;
  uint64_t tbhits;
};

struct Search {
  std::vector<Info> info;
  std::string best;
};

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

int table_files(const std::string &dir) {
  int n = 0;
  for (const std::string &f : tb_list_dir(dir))
    n += f.size() > 5 && f.substr(f.size() - 5) == ".rtbw";
  return n;
}

class TbEngine {
public:
  EngineProcess e;

  // Sets the path and returns the count line (empty when none came).
  std::string set_path(const std::string &path) {
    size_t first = e.mark();
    e.send("setoption name TabrixPath value " + path);
    ready();
    for (size_t i = first; i < e.out_lines().size(); i++)
      if (e.out_lines()[i].rfind("info string Found ", 0) == 0)
        return e.out_lines()[i];
    return "";
  }
  void option(const std::string &name, const std::string &value) {
    e.send("setoption name " + name + " value " + value);
  }
  void ready() { EXPECT_TRUE(e.ready()); }

  Search go(const std::string &fen, const std::string &go = "go depth 10") {
    e.send("position fen " + fen);
    size_t first = e.mark();
    e.send(go);
    Search s;
    EXPECT_TRUE(e.wait_prefix("bestmove", HANG_GUARD_MS)) << fen;
    for (size_t i = first; i < e.mark(); i++) {
      const std::string &l = e.out_lines()[i];
      std::smatch m;
      if (std::regex_match(l, m, INFO_LINE)) {
        s.info.push_back({std::stoi(m[1]), m[2], m[3], std::stoull(m[4])});
        EXPECT_EQ(check_line(fen, split_words(m[5])), "") << l;
      } else if (l.rfind("bestmove ", 0) == 0) {
        s.best = split_words(l)[1];
      } else {
        ADD_FAILURE() << "unexpected line: " << l;
      }
    }
    EXPECT_FALSE(s.info.empty()) << fen;
    return s;
  }
};

// The tables loaded in this process too, to judge the engine's moves.
struct TablebaseSearch : testing::Test {
  std::string dir;
  void SetUp() override {
    dir = shared_path("tb");
    if (!dir.empty())
      tb_init_quiet(dir);
  }
  void TearDown() override { TB_init(""); }

  // WDL of the position after move, for the side then to move.
  static int wdl_after(const std::string &fen, const std::string &move) {
    auto p = std::make_unique<TestPos>();
    if (!p->set(fen))
      return 99;
    Move m = uci_to_move(p->pos, move.c_str());
    if (m == MOVE_NONE)
      return 99;
    p->pos->st->end_moves = p->moves;
    p->make(m);
    int success;
    int wdl = TB_probe_wdl(p->pos, &success);
    return success ? wdl : 99;
  }
  static int wdl_of(const std::string &fen) {
    auto p = std::make_unique<TestPos>();
    int success = 0;
    int wdl = p->set(fen) ? TB_probe_wdl(p->pos, &success) : 99;
    return success ? wdl : 99;
  }
  static int root_move_count(const std::string &fen) {
    return int(::legal_moves(make_pos(fen)->pos).size());
  }
};

bool is_mate(const std::string &score, int sign) {
  if (score.rfind("mate ", 0) != 0)
    return false;
  int n = std::stoi(score.substr(5));
  return sign > 0 ? n > 0 : n <= 0;
}

}  // namespace

TEST_F(TablebaseSearch, PathOptionCountLineAndDirectoryOrder) {
  if (dir.empty())
    return;
  TbEngine t;
  const std::string count =
      "info string Found " + std::to_string(table_files(dir)) + " tablebases.";
  EXPECT_EQ(t.set_path(dir), count);

  // Releasing the tables prints nothing; nothing is probed afterwards.
  for (const char *none : {"", "<empty>"}) {
    size_t first = t.e.mark();
    t.e.send(std::string("setoption name TabrixPath value ") + none);
    t.e.send("position fen 8/8/8/3k4/8/8/8/KQ6 w - - 0 1");
    t.e.send("d");
    ASSERT_TRUE(t.e.ready());
    for (size_t i = first; i < t.e.mark(); i++) {
      EXPECT_NE(t.e.out_lines()[i].rfind("info string Found", 0), 0u) << none;
      EXPECT_NE(t.e.out_lines()[i].rfind("Tablebases", 0), 0u) << none;
    }
    for (const Info &i : t.go("8/8/8/3k4/8/8/8/KQ6 w - - 0 1", "go depth 4").info)
      EXPECT_EQ(i.tbhits, 0u);
  }

  // Of two directories the first supplies the file: a damaged KQvK there is
  // reported when probed and leaves the root unranked.
  TempDir first;
  first.write("KQvK.rtbw", tb_read_file(dir + "/KQvK.rtbw").substr(0, 40));
  const std::string kqk = "8/8/8/3k4/8/8/8/KQ6 w - - 0 1";
  EXPECT_EQ(t.set_path(first.path() + ";" + dir), count);
  for (const Info &i : t.go(kqk, "go depth 4").info)
    EXPECT_NE(i.score, TB_WIN);
  t.ready();
  EXPECT_TRUE(t.e.wait_err("Corrupted table.", 1, HANG_GUARD_MS));
  EXPECT_EQ(count_of(t.e.err_text(), "Corrupted table."), 1) << t.e.err_text();

  EXPECT_EQ(t.set_path(dir + ";" + first.path()), count);
  for (const Info &i : t.go(kqk, "go depth 4").info)
    EXPECT_EQ(i.score, TB_WIN);
  t.ready();
  EXPECT_EQ(count_of(t.e.err_text(), "Corrupted table."), 1);
}

// A ranked root shows the table's verdict at every depth, and the move
// played keeps it. The DTZ ranking stops probing inside the search, so the
// hit count stays at the number of root moves.
TEST_F(TablebaseSearch, RankedRootShowsTheTableResultAndKeepsIt) {
  if (dir.empty())
    return;
  struct {
    const char *fen;
    int wdl;
  } cases[] = {
      {"8/1K1k4/8/3B4/8/8/8/6N1 w - - 0 1", 2},    // KBNvK
      {"q7/k2K4/5B2/8/8/8/8/8 b - - 0 1", 2},      // KQvKB, Black wins
      {"8/8/8/2KR4/2R5/8/4k3/6r1 w - - 0 1", 2},   // KRRvKR
      {"8/8/8/R1k1r3/8/8/5K2/2r5 b - - 0 1", 2},   // KRRvKR, Black wins
      {"8/p7/1N6/K7/N6k/8/8/8 w - - 0 1", 2},      // KNNvKP
      {"8/8/K7/4k1r1/1r6/1R6/8/8 w - - 0 1", 0},   // KRvKRR
      {"8/8/6B1/8/8/8/1n1nK3/2k5 w - - 0 1", 0},   // KBvKNN
      {"1r6/6K1/8/4pP2/8/8/8/5k2 w - e6 0 1", 0},  // KPvKRP with en passant
      {"8/3b4/8/8/3r4/k2K4/8/8 w - - 0 1", 0},     // only Kxd4 holds
      {"4k3/8/7Q/7K/8/8/8/r7 b - - 0 1", 0},       // KRvKQ: the skewer draws
      {"8/8/Q7/7r/8/1k6/3K4/8 b - - 0 1", -2},     // KRvKQ
      {"8/8/8/2K3R1/7r/8/5r2/1k6 w - - 0 1", -2},  // KRvKRR
  };
  TbEngine t;
  ASSERT_NE(t.set_path(dir), "");
  for (auto &c : cases) {
    SCOPED_TRACE(c.fen);
    ASSERT_EQ(wdl_of(c.fen), c.wdl);
    Search s = t.go(c.fen);
    EXPECT_EQ(s.info.back().depth, 10);
    const uint64_t root_moves = uint64_t(root_move_count(c.fen));
    for (const Info &i : s.info) {
      SCOPED_TRACE("depth " + std::to_string(i.depth));
      if (c.wdl > 0)
        EXPECT_TRUE(i.score == TB_WIN || is_mate(i.score, 1)) << i.score;
      else if (c.wdl < 0)
        EXPECT_TRUE(i.score == TB_LOSS || is_mate(i.score, -1)) << i.score;
      else
        EXPECT_EQ(i.score, "cp 0");
      EXPECT_EQ(i.bound, "");
      EXPECT_EQ(i.tbhits, root_moves);
    }
    EXPECT_EQ(wdl_after(c.fen, s.best), -c.wdl) << s.best;
  }
}

// Without DTZ files the root is ranked by WDL; a won root keeps the search
// probing, a drawn one does not.
TEST_F(TablebaseSearch, WdlRankingProbesInsideTheSearchOnlyWhenWinning) {
  if (dir.empty())
    return;
  TempDir wdl_only;
  for (const std::string &f : tb_list_dir(dir)) {
    if (f.find(".rtbw") != std::string::npos) {
      ASSERT_TRUE(wdl_only.link(f, dir + "/" + f));
    }
  }
  TbEngine t;
  EXPECT_EQ(t.set_path(wdl_only.path()),
            "info string Found " + std::to_string(table_files(dir)) + " tablebases.");

  const std::string won = "8/8/8/2KR4/2R5/8/4k3/6r1 w - - 0 1";
  Search s = t.go(won);
  for (const Info &i : s.info)
    EXPECT_TRUE(i.score == TB_WIN || is_mate(i.score, 1)) << i.score;
  EXPECT_GT(s.info.back().tbhits, uint64_t(root_move_count(won)));
  EXPECT_EQ(wdl_after(won, s.best), -2) << s.best;

  const std::string drawn = "8/8/K7/4k1r1/1r6/1R6/8/8 w - - 0 1";
  s = t.go(drawn);
  for (const Info &i : s.info) {
    EXPECT_EQ(i.score, "cp 0");
    EXPECT_EQ(i.tbhits, uint64_t(root_move_count(drawn)));
  }
  EXPECT_EQ(wdl_after(drawn, s.best), 0) << s.best;
}

// A root with a castling right is not ranked, but the capture that ends the
// rights leads into the tables: the search's own value of a table win shows.
// TabrixProbeLimit 0 turns every probe off.
TEST_F(TablebaseSearch, UnrankedRootProbesInsideTheSearch) {
  if (dir.empty())
    return;
  TbEngine t;
  ASSERT_NE(t.set_path(dir), "");
  const std::string castling = "r3k3/8/8/8/8/8/8/R3K3 w Qq - 0 1";
  Search s = t.go(castling);
  EXPECT_EQ(s.best, "a1a8");
  EXPECT_EQ(s.info.back().score, "cp 12850");  // a table win at ply 2: 31872 - 2
  EXPECT_GT(s.info.back().tbhits, 0u);
  EXPECT_EQ(wdl_after(castling, s.best), -2);

  t.option("TabrixProbeLimit", "0");
  const std::string krk = "8/8/8/4k3/8/8/8/R3K3 w - - 0 1";
  s = t.go(krk);
  for (const Info &i : s.info) {
    EXPECT_EQ(i.tbhits, 0u);
    EXPECT_NE(i.score, TB_WIN);
  }
  for (const Info &i : t.go(castling).info)
    EXPECT_EQ(i.tbhits, 0u);
}

// A cursed win is shown as a small plus under the 50-move rule and as a win
// without it; the move played keeps it a cursed win either way.
TEST_F(TablebaseSearch, FiftyMoveRuleOptionDecidesHowACursedWinShows) {
  if (dir.empty())
    return;
  const std::string cursed = "1n5K/8/2k2B2/8/8/8/8/1B6 w - - 0 1";  // KBBvKN
  ASSERT_EQ(wdl_of(cursed), 1);
  TbEngine t;
  ASSERT_NE(t.set_path(dir), "");
  Search s = t.go(cursed);
  for (const Info &i : s.info) {
    EXPECT_EQ(i.score, s.info[0].score);
    ASSERT_EQ(i.score.rfind("cp ", 0), 0u) << i.score;
    int cp = std::stoi(i.score.substr(3));
    EXPECT_GT(cp, 0);
    EXPECT_LT(cp, 50);  // a rank below 900 shows as at most 99 * 248 / 200 units
  }
  EXPECT_EQ(wdl_after(cursed, s.best), -1) << s.best;

  t.option("Tabrix50MoveRule", "false");
  s = t.go(cursed);
  for (const Info &i : s.info)
    EXPECT_EQ(i.score, TB_WIN);
  EXPECT_EQ(wdl_after(cursed, s.best), -1) << s.best;
}
