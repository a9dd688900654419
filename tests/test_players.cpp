// What players and GUIs reach for: strength levels, the win/draw/loss
// output, the debug log and the tablebase path list.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <array>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "line_check.h"
#include "platform/clock.h"
#include "platform/file_map.h"
#include "search/limits.h"
#include "search/shared.h"
#include "search/skill.h"
#include "search/timeman.h"
#include "search/wdl.h"
#include "test_files.h"
#include "uci_harness.h"

namespace {

// A uniform source that hands out a fixed sequence.
std::vector<uint64_t> draws;
size_t next_draw;
uint64_t scripted() { return draws[next_draw++ % draws.size()]; }

RootMoves lines_with(std::initializer_list<Value> scores) {
  RootMoves rm{};
  for (Value v : scores)
    rm.move[rm.size++].score = v;
  return rm;
}

}  // namespace

TEST(Skill, LevelsWeakenMonotonicallyAndTwentyIsTheFullEngine) {
  SkillParams full = skill_params(SKILL_MAX * SKILL_SCALE);
  EXPECT_EQ(full.depth_cap, 0);
  EXPECT_EQ(full.candidates, 0);
  SkillParams prev = skill_params(0);
  EXPECT_EQ(prev.depth_cap, 1);
  EXPECT_GT(prev.spread, 0);
  EXPECT_LT(prev.spread, KnightValueMg) << "level 0 must not give away pieces at will";
  for (int l = 1; l < SKILL_MAX * SKILL_SCALE; l++) {
    SkillParams p = skill_params(l);
    ASSERT_GE(p.depth_cap, prev.depth_cap) << l;
    ASSERT_LE(p.spread, prev.spread) << l;
    ASSERT_GE(p.think_pct, prev.think_pct) << l;
    ASSERT_GT(p.candidates, 1) << l;
    ASSERT_LT(p.think_pct, 100) << l;
    prev = p;
  }
}

TEST(Skill, RatingsMapOntoLevelsThroughTheTable) {
  for (int i = 0; i < SKILL_LEVEL_POINTS; i++)
    EXPECT_EQ(skill_level_for_elo(SKILL_LEVEL_ELO[i][1]), SKILL_LEVEL_ELO[i][0] * SKILL_SCALE);
  EXPECT_EQ(skill_level_for_elo(SKILL_ELO_MIN - 500), SKILL_LEVEL_ELO[0][0] * SKILL_SCALE);
  EXPECT_EQ(skill_level_for_elo(SKILL_ELO_MAX + 500), SKILL_MAX * SKILL_SCALE);
  // Between two table points the level lies strictly between theirs.
  int mid = (SKILL_LEVEL_ELO[0][1] + SKILL_LEVEL_ELO[1][1]) / 2;
  EXPECT_GT(skill_level_for_elo(mid), SKILL_LEVEL_ELO[0][0] * SKILL_SCALE);
  EXPECT_LT(skill_level_for_elo(mid), SKILL_LEVEL_ELO[1][0] * SKILL_SCALE);
  for (int e = SKILL_ELO_MIN; e < SKILL_ELO_MAX; e += 7)
    ASSERT_LE(skill_level_for_elo(e), skill_level_for_elo(e + 7)) << e;
  // The whole range is weaker than the full engine except its top.
  EXPECT_LT(strength_from_options(SKILL_MAX, 1, SKILL_ELO_MAX - 1).level, SKILL_MAX * SKILL_SCALE);
  EXPECT_EQ(strength_from_options(SKILL_MAX, 1, SKILL_ELO_MAX).level, SKILL_MAX * SKILL_SCALE);
  // Limit off: the level counts, whatever the rating.
  EXPECT_EQ(strength_from_options(0, 0, SKILL_ELO_MAX).level, 0);
}

TEST(Skill, PickStaysWithinTheMarginAndSkipsUnsearchedLines) {
  SkillParams p = skill_params(10 * SKILL_SCALE);
  const Value s = Value(p.spread);
  const uint64_t top = uint64_t(s) * 1024;  // the largest random share
  struct Case {
    std::vector<Value> scores;
    std::vector<uint64_t> rnd;
    int lines, expected;
  } cases[] = {
      // Equal luck: the best line wins.
      {{100, 90, 80}, {0}, 3, 0},
      // A weaker line within the margin wins with a larger share.
      {{100, 100 - s / 2}, {0, top}, 2, 1},
      // Beyond the margin it never competes, whatever its luck.
      {{100, 100 - s - 1}, {0, top}, 2, 0},
      // Unsearched lines (failed low, never reached) never compete.
      {{100, -VALUE_INFINITE}, {0, top}, 2, 0},
      // Only the first "lines" lines are candidates.
      {{100, 99, 98}, {0, 0, top}, 2, 0},
      // A mate found is never given up for a line ahead in material.
      {{VALUE_MATE - 3, 600}, {0, top}, 2, 0},
  };
  for (const Case &c : cases) {
    RootMoves rm{};
    for (Value v : c.scores)
      rm.move[rm.size++].score = v;
    draws = c.rnd;
    next_draw = 0;
    EXPECT_EQ(skill_pick(&rm, c.lines, p, scripted), c.expected) << c.scores[1];
  }
  RootMoves one = lines_with({5});
  EXPECT_EQ(skill_pick(&one, 4, p, skill_random), 0);
}

// A weak level waits for its share of the plan and no longer: go was read
// just over that share of an hour ago, so the wait is over at once (a wait
// for the whole hour would run into the test's time-out), and stop ends a
// wait that has only begun.
TEST(Skill, WaitEndsAtItsShareOfThePlanOrOnStop) {
  const SearchSettings saved_settings = search_settings;
  const SearchLimits saved_limits = Limits;
  const TimeManager saved_time = Time;
  search_settings.skill = skill_params(0);
  const int64_t hour = 3600000, share = hour * search_settings.skill.think_pct / 100;
  struct Case {
    int movetime, optimum;
    int64_t ago;
    bool stop;
  } cases[] = {
      {int(hour), 0, share + 1, false},  // movetime
      {0, int(hour), share + 1, false},  // a clock's plan
      {0, int(hour), 0, true},
  };
  for (const Case &c : cases) {
    std::memset(static_cast<void *>(&Limits), 0, sizeof(Limits));
    Limits.movetime = c.movetime;
    if (!c.movetime)
      Limits.time[WHITE] = Limits.time[BLACK] = int(hour);
    Time = TimeManager{};
    Time.optimum_time = c.optimum;
    Time.start_time = now() - c.ago;
    Signals.stop = c.stop;
    skill_wait();
    EXPECT_LT(time_elapsed(), c.ago + hour / 2) << c.movetime << " " << c.stop;
  }
  Signals.stop = 0;
  search_settings = saved_settings;
  Limits = saved_limits;
  Time = saved_time;
}

TEST(Wdl, TriplesSumToAThousandAndFollowTheScore) {
  for (int mat : {0, 10, 40, 78, 100}) {
    int prev_w = -1, prev_l = 1001;
    for (int v = -4000; v <= 4000; v += 25) {
      int wdl[3];
      wdl_from_value(Value(v), mat, wdl);
      ASSERT_EQ(wdl[0] + wdl[1] + wdl[2], 1000) << v << " " << mat;
      for (int k = 0; k < 3; k++)
        ASSERT_GE(wdl[k], 0) << v << " " << mat;
      ASSERT_GE(wdl[0], prev_w) << v;
      ASSERT_LE(wdl[2], prev_l) << v;
      prev_w = wdl[0];
      prev_l = wdl[2];
      int mirrored[3];
      wdl_from_value(Value(-v), mat, mirrored);
      ASSERT_EQ(wdl[0], mirrored[2]) << v;
    }
  }
  int wdl[3];
  wdl_from_value(0, 78, wdl);
  EXPECT_GT(wdl[1], wdl[0]) << "an even start is mostly drawn";
}

// Mates and the tablebase wins the search proves, at any distance, are
// certain; the largest ordinary score is not.
TEST(Wdl, ProvenScoresAreCertain) {
  using Triple = std::array<int, 3>;
  const struct {
    int v;
    Triple want;
  } cases[] = {
      {VALUE_MATE - 5, {1000, 0, 0}},
      {-VALUE_MATE + 4, {0, 0, 1000}},
      {VALUE_MATE - MAX_PLY - 1, {1000, 0, 0}},   // a tablebase win at the root
      {VALUE_MATE - MAX_PLY - 60, {1000, 0, 0}},  // ... and 60 plies into the search
      {-VALUE_MATE + MAX_PLY + 60, {0, 0, 1000}},
  };
  for (const auto &c : cases) {
    Triple got;
    wdl_from_value(Value(c.v), 5, got.data());
    EXPECT_EQ(got, c.want) << c.v;
  }
  Triple big;
  wdl_from_value(Value(VALUE_MATE_IN_MAX_PLY - 1), 5, big.data());
  EXPECT_EQ(big[0] + big[1] + big[2], 1000);
  for (int result : {1, 0, -1}) {
    Triple got;
    wdl_certain(result, got.data());
    EXPECT_EQ(got, (Triple{result > 0 ? 1000 : 0, result == 0 ? 1000 : 0, result < 0 ? 1000 : 0}));
  }
}

TEST(Wdl, MaterialCountsBothSides) {
  auto b = make_pos(StartFEN);
  EXPECT_EQ(wdl_material(b->pos), 78);
  auto e = make_pos("8/8/8/3k4/8/3KR3/1P6/8 w - - 0 1");
  EXPECT_EQ(wdl_material(e->pos), 6);
}

// ---------------------------------------------------------------- binary

namespace {

const std::regex BESTMOVE("bestmove (\\S+)(?: ponder (\\S+))?");
const std::regex SCORE_WDL(
    ".* score (?:cp|mate) -?\\d+(?: lowerbound| upperbound)? wdl (\\d+) (\\d+) (\\d+) nodes .*");

struct Engine {
  EngineProcess e;
  Engine() { EXPECT_TRUE(e.handshake()); }
  // The lines from go up to its bestmove; elapsed time from go.
  std::vector<std::string> go(const std::string &pos, const std::string &go,
                              const std::vector<std::string> &after, int timeout_ms,
                              int64_t *elapsed = nullptr) {
    e.send(pos);
    size_t first = e.mark();
    int64_t t0 = EngineProcess::now_ms();
    e.send(go);
    for (const auto &c : after)
      e.send(c);
    bool got = e.wait_prefix("bestmove", timeout_ms);
    if (elapsed)
      *elapsed = EngineProcess::now_ms() - t0;
    EXPECT_TRUE(got) << go;
    return {e.out_lines().begin() + long(first), e.out_lines().begin() + long(e.mark())};
  }
};

std::string bestmove_of(const std::vector<std::string> &lines) {
  std::smatch m;
  if (lines.empty() || !std::regex_match(lines.back(), m, BESTMOVE))
    return "";
  return m[1];
}

}  // namespace

// Every level (and a rating) answers every form of go with a legal move and
// none hangs; what a weak level spends of a clock is checked below.
TEST(SkillBinary, EveryLevelAnswersEveryGoForm) {
  const std::string fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
  const std::string pos = "position fen " + fen;
  struct Go {
    std::string go;
    std::vector<std::string> after;
  } forms[] = {
      {"go depth 4", {}},           {"go nodes 3000", {}},
      {"go movetime 200", {}},      {"go wtime 2000 btime 2000 winc 20 binc 20", {}},
      {"go wtime 60 btime 60", {}}, {"go movestogo 1 wtime 500 btime 500", {}},
      {"go mate 2", {"stop"}},  // there is none: only stop ends the full engine
      {"go infinite", {"stop"}},    {"go ponder wtime 1000 btime 1000", {"ponderhit"}},
  };
  std::vector<std::string> setups = {
      "setoption name Skill Level value 0",          "setoption name Skill Level value 5",
      "setoption name Skill Level value 10",         "setoption name Skill Level value 15",
      "setoption name Skill Level value 19",         "setoption name Skill Level value 20",
      "setoption name UCI_LimitStrength value true",
  };
  for (const auto &setup : setups) {
    Engine eng;
    eng.e.send(setup);
    if (setup.find("LimitStrength") != std::string::npos)
      eng.e.send("setoption name UCI_Elo value " + std::to_string(SKILL_ELO_MIN));
    ASSERT_TRUE(eng.e.ready());
    for (const Go &g : forms) {
      SCOPED_TRACE(setup + " / " + g.go);
      auto lines = eng.go(pos, g.go, g.after, HANG_GUARD_MS);
      std::string best = bestmove_of(lines);
      ASSERT_FALSE(best.empty());
      EXPECT_EQ(check_line(fen, {best}), "");
    }
  }
}

// A weak level still thinks under a clock instead of answering at once, and
// stop ends its wait. The ceilings are whole budgets of the clock (a loss on
// time) and an hour of movetime that a wait ignoring stop would sit out.
TEST(SkillBinary, WeakLevelsSpendAShareOfTheirTime) {
  Engine eng;
  eng.e.send("setoption name Skill Level value 0");
  ASSERT_TRUE(eng.e.ready());
  int64_t ms = 0;
  auto lines =
      eng.go("position startpos moves e2e4", "go wtime 20000 btime 20000", {}, HANG_GUARD_MS, &ms);
  EXPECT_FALSE(bestmove_of(lines).empty());
  EXPECT_GE(ms, 60) << "level 0 answered at once";  // a quarter of a plan of several hundred ms
  EXPECT_LT(ms, 20000);
  eng.e.send("position startpos moves e2e4");
  eng.e.send("go movetime 3600000");
  eng.e.send("stop");
  EXPECT_TRUE(eng.e.wait_prefix("bestmove", HANG_GUARD_MS));
}

// Under nodestime the time counts nodes, which do not grow while a weak
// level waits: it must answer rather than wait for them.
TEST(SkillBinary, NodesTimeLeavesNoEndlessWait) {
  Engine eng;
  eng.e.send("setoption name Skill Level value 0");
  eng.e.send("setoption name nodestime value 100");
  ASSERT_TRUE(eng.e.ready());
  int64_t ms = 0;
  auto lines = eng.go("position startpos", "go movetime 1000", {}, HANG_GUARD_MS, &ms);
  EXPECT_FALSE(bestmove_of(lines).empty());
  EXPECT_LT(ms, 1000);
}

// The levels differ in how much they give away: with all candidate lines
// shown, the move played is never further below the best line than the
// level's margin, and level 0 gives away more than level 19 on average.
TEST(SkillBinary, ChosenMovesStayWithinTheLevelsMargin) {
  const char *fens[] = {
      "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
      "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq - 1 5",
      "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9",
      "rnbqk2r/pppp1ppp/4pn2/8/1bPP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 2 4",
  };
  static const std::regex line_re(
      "info depth (\\d+) .* multipv (\\d) score cp (-?\\d+) .* pv (\\S+).*");
  auto mean_loss = [&](int level) {
    Engine eng;
    eng.e.send("setoption name Skill Level value " + std::to_string(level));
    eng.e.send("setoption name MultiPV value " +
               std::to_string(skill_params(level * SKILL_SCALE).candidates));
    EXPECT_TRUE(eng.e.ready());  // not ASSERT: the lambda returns a value
    const int margin_cp = skill_params(level * SKILL_SCALE).spread * 100 / PawnValueEg + 1;
    int total = 0, n = 0;
    for (int rep = 0; rep < 4; rep++)
      for (const char *f : fens) {
        auto lines = eng.go(std::string("position fen ") + f, "go depth 6", {}, HANG_GUARD_MS);
        std::string best = bestmove_of(lines);
        // The last iteration's lines: the highest depth printed.
        int depth = 0, top = 0, chosen = INT32_MIN;
        std::smatch m;
        for (const auto &l : lines)
          if (std::regex_match(l, m, line_re))
            depth = std::max(depth, std::stoi(m[1]));
        for (const auto &l : lines)
          if (std::regex_match(l, m, line_re) && std::stoi(m[1]) == depth) {
            if (m[2] == "1")
              top = std::stoi(m[3]);
            if (m[4] == best)
              chosen = std::stoi(m[3]);
          }
        EXPECT_NE(chosen, INT32_MIN) << "bestmove " << best << " is none of the lines";
        EXPECT_LE(top - chosen, margin_cp) << f;
        total += top - chosen;
        n++;
      }
    return double(total) / n;
  };
  double low = mean_loss(0), high = mean_loss(19);
  EXPECT_GT(low, high);
  EXPECT_GT(low, 5.0) << "level 0 should often leave the best line";
}

TEST(SkillBinary, BenchIsTheFullEngineWhateverTheLevel) {
  auto nodes_of = [](const std::vector<std::string> &setup) {
    EngineProcess e;
    for (const auto &c : setup)
      e.send(c);
    // A weak search first, so that nothing of it lingers into the bench.
    e.send("position startpos");
    e.send("go depth 3");
    EXPECT_TRUE(e.wait_prefix("bestmove", HANG_GUARD_MS));
    e.send("bench 16 1 6");
    EXPECT_TRUE(e.wait_exit(HANG_GUARD_MS));
    std::smatch m;
    static const std::regex re("Nodes searched\\s*:\\s*(\\d+)");
    std::string err = e.err_text();
    EXPECT_TRUE(std::regex_search(err, m, re)) << err;
    return m.size() > 1 ? m[1].str() : "";
  };
  std::string full = nodes_of({});
  std::string weak = nodes_of({"setoption name Skill Level value 3"});
  std::string rated = nodes_of({"setoption name UCI_LimitStrength value true"});
  EXPECT_FALSE(full.empty());
  EXPECT_EQ(full, weak);
  EXPECT_EQ(full, rated);
}

TEST(WdlBinary, EveryScoredLineCarriesATripleOnlyWhenAsked) {
  Engine eng;
  eng.e.send("setoption name UCI_ShowWDL value true");
  eng.e.send("setoption name MultiPV value 3");
  ASSERT_TRUE(eng.e.ready());
  auto lines = eng.go("position startpos", "go depth 8", {}, 20000);
  int scored = 0;
  std::smatch m;
  for (const auto &l : lines) {
    if (l.find(" score ") == std::string::npos)
      continue;
    scored++;
    ASSERT_TRUE(std::regex_match(l, m, SCORE_WDL)) << l;
    int w = std::stoi(m[1]), d = std::stoi(m[2]), lo = std::stoi(m[3]);
    EXPECT_EQ(w + d + lo, 1000) << l;
  }
  EXPECT_GE(scored, 8);
  // The start: mostly drawn, White a little better.
  std::string last;
  for (const auto &l : lines)
    if (l.find(" multipv 1 ") != std::string::npos)
      last = l;
  ASSERT_TRUE(std::regex_match(last, m, SCORE_WDL)) << last;
  EXPECT_GT(std::stoi(m[2]), 500) << last;
  EXPECT_GT(std::stoi(m[1]), std::stoi(m[3])) << last;

  // Checkmated root: certain loss.
  lines = eng.go("position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "go depth 3", {}, 20000);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "info depth 0 score mate 0 wdl 0 0 1000");

  // Off again: no line carries it.
  eng.e.send("setoption name UCI_ShowWDL value false");
  lines = eng.go("position startpos", "go depth 6", {}, 20000);
  for (const auto &l : lines)
    EXPECT_EQ(l.find(" wdl "), std::string::npos) << l;
}

// A root in the tablebases shows its proven result on every line: win,
// draw and loss alike.
TEST(WdlBinary, TablebaseRootsShowTheirProvenResult) {
  std::string tb = shared_path("tb");
  if (tb.empty())
    return;
  Engine eng;
  eng.e.send("setoption name UCI_ShowWDL value true");
  eng.e.send("setoption name TabrixPath value " + tb);
  ASSERT_TRUE(eng.e.ready());
  const struct {
    const char *fen, *want;
  } cases[] = {
      {"8/8/8/3k4/8/3KR3/8/8 w - - 0 1", "1000 0 0"},
      {"8/8/3k4/8/8/3K4/r7/7R w - - 0 1", "0 1000 0"},
      {"8/8/8/3k4/8/3KR3/8/8 b - - 0 1", "0 0 1000"},
  };
  for (const auto &c : cases) {
    auto lines = eng.go(std::string("position fen ") + c.fen, "go depth 6", {}, 20000);
    int shown = 0;
    std::smatch m;
    for (const auto &l : lines) {
      if (l.find(" wdl ") == std::string::npos)
        continue;
      shown++;
      ASSERT_TRUE(std::regex_match(l, m, SCORE_WDL)) << l;
      EXPECT_EQ(m[1].str() + " " + m[2].str() + " " + m[3].str(), c.want) << c.fen << ": " << l;
    }
    EXPECT_GE(shown, 6) << c.fen;
  }
}

class DebugLogBinary : public TempDirTest {};

TEST_F(DebugLogBinary, LogsBothDirectionsInOrderAndCloses) {
  std::string log = (root / "session.log").string();
  {
    std::ofstream(log) << "earlier\n";  // the log appends
    EngineProcess e;
    // The first isready may announce the table's allocation; that is
    // before the log.
    ASSERT_TRUE(e.ready());
    e.send("setoption name Debug Log File value " + log);
    ASSERT_TRUE(e.ready());
    e.send("debug on");
    e.send("position fen 7k/8/6K1/8/8/8/8/R7 w - - 0 1");
    e.send("go depth 1");
    ASSERT_TRUE(e.wait_prefix("bestmove", HANG_GUARD_MS));
    e.send("nonsense");
    ASSERT_TRUE(e.ready());
    e.send("setoption name Debug Log File value <empty>");
    e.send("isready");  // not logged any more
    ASSERT_TRUE(e.wait_line("readyok", HANG_GUARD_MS));
    ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS));
    EXPECT_TRUE(e.exited_normally());
  }
  std::ifstream in(log);
  std::vector<std::string> got;
  for (std::string l; std::getline(in, l);)
    got.push_back(l);
  std::vector<std::string> want = {
      "earlier",
      ">> isready",
      "<< readyok",
      ">> debug on",
      ">> position fen 7k/8/6K1/8/8/8/8/R7 w - - 0 1",
      ">> go depth 1",
      "<< info depth 1 seldepth 1 multipv 1 score mate 1",  // prefix, the rest varies
      "<< bestmove a1a8",
      ">> nonsense",
      "<< Unknown command: nonsense ",
      ">> isready",
      "<< readyok",
      ">> setoption name Debug Log File value <empty>",
  };
  ASSERT_EQ(got.size(), want.size()) << [&] {
    std::string s;
    for (auto &l : got)
      s += l + "\n";
    return s;
  }();
  for (size_t i = 0; i < want.size(); i++) {
    if (i == 6)
      EXPECT_EQ(got[i].rfind(want[i], 0), 0u) << got[i];
    else
      EXPECT_EQ(got[i], want[i]);
  }
}

TEST_F(DebugLogBinary, UnopenableNamesReportAndPlayGoesOn) {
  for (std::string name : {root.string(), (root / "missing" / "x.log").string()}) {
    SCOPED_TRACE(name);
    EngineProcess e;
    e.send("setoption name Debug Log File value " + name);
    e.send("position startpos");
    e.send("go depth 2");
    ASSERT_TRUE(e.wait_prefix("bestmove", HANG_GUARD_MS));
    bool reported = false;
    for (const auto &l : e.out_lines())
      reported |= l == "info string Cannot open debug log file " + name;
    EXPECT_TRUE(reported);
    ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS));
    EXPECT_TRUE(e.exited_normally());
  }
}

#ifndef _WIN32
// A FIFO as the log would block the open until someone reads it (and
// writing to one could stall every line): refused at once, read or not.
TEST_F(DebugLogBinary, FifoIsRefusedWithoutWaiting) {
  std::string fifo = (root / "log.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "with a reader" : "without a reader");
    int fd = reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    EngineProcess e;
    e.send("setoption name Debug Log File value " + fifo);
    ASSERT_TRUE(e.ready());
    bool reported = false;
    for (const auto &l : e.out_lines())
      reported |= l == "info string Debug log file is not a regular file: " + fifo;
    EXPECT_TRUE(reported);
    e.send("quit");
    ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS));
    EXPECT_EQ(e.exit_code(), 0);
    if (fd >= 0)
      close(fd);
  }
}
#endif

TEST(UciBinary, DebugCommandIsSilent) {
  EngineRun r = run_engine({"debug on", "debug off", "debug", "isready", "quit"});
  ASSERT_TRUE(r.finished);
  std::vector<std::string> after_banner(r.out.begin() + 1, r.out.end());
  // Large-page notices come with the first isready on some machines.
  std::vector<std::string> rest;
  for (const auto &l : after_banner)
    if (l.rfind("info string", 0) != 0)
      rest.push_back(l);
  EXPECT_EQ(rest, std::vector<std::string>{"readyok"});
}

TEST(TablebasePathBinary, ColonSeparatesDirectories) {
  std::string tb = shared_path("tb");
  if (tb.empty())
    return;
  auto found = [](const std::string &path) {
    EngineRun r = run_engine({"setoption name TabrixPath value " + path, "quit"});
    for (const auto &l : r.out)
      if (l.rfind("info string Found ", 0) == 0)
        return l;
    return std::string();
  };
  std::string one = found(tb);
  ASSERT_NE(one, "info string Found 0 tablebases.");
  // On Windows ':' belongs to drive names: the two are one missing directory.
  EXPECT_EQ(found("no-such-dir:" + tb),
            is_dir_list_separator(':') ? one : "info string Found 0 tablebases.");
  EXPECT_EQ(found(tb + ";no-such-dir"), one);
  EXPECT_EQ(found("no-such-dir:also-missing"), "info string Found 0 tablebases.");
}
