// Every form of "go" through the real binary: the info and bestmove lines
// and their formats, legality of every printed line, the limits, pondering,
// stop/quit/isready during a search, thread and hash changes.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "line_check.h"
#include "uci_harness.h"

namespace {

const std::regex
    PV_LINE("info depth (\\d+) seldepth (\\d+) multipv (\\d+) score (cp|mate) (-?\\d+)"
            "( lowerbound| upperbound)? nodes (\\d+) nps (\\d+)( hashfull (\\d+))? tbhits (\\d+) "
            "time (\\d+) pv((?: \\S+)+)");
const std::regex CURRMOVE_LINE("info depth \\d+ currmove \\S+ currmovenumber \\d+");
const std::regex BESTMOVE_LINE("bestmove (\\S+)(?: ponder (\\S+))?");

struct PvLine {
  int depth, seldepth, multipv;
  std::string score;  // "cp 12" or "mate 3"
  std::string bound;
  uint64_t nodes;
  std::vector<std::string> pv;
};

struct SearchOutput {
  std::vector<PvLine> pv_lines;
  std::string bestmove, ponder;
  int64_t elapsed_ms = 0;  // from go to bestmove
};

// Checks every line from the engine after "go": its format, and that each
// PV and the best and ponder moves are legal from the searched position.
void check_lines(const std::vector<std::string> &lines, const std::string &fen,
                 const std::vector<std::string> &moves, SearchOutput *out) {
  bool done = false;
  for (const std::string &l : lines) {
    SCOPED_TRACE(l);
    ASSERT_FALSE(done) << "line after bestmove";
    std::smatch m;
    if (std::regex_match(l, m, PV_LINE)) {
      PvLine p;
      p.depth = std::stoi(m[1]);
      p.seldepth = std::stoi(m[2]);
      p.multipv = std::stoi(m[3]);
      p.score = m[4].str() + " " + m[5].str();
      p.bound = m[6];
      p.nodes = std::stoull(m[7]);
      p.pv = split_words(m[13]);
      std::vector<std::string> line = moves;
      line.insert(line.end(), p.pv.begin(), p.pv.end());
      EXPECT_EQ(check_line(fen, line), "");
      out->pv_lines.push_back(p);
    } else if (std::regex_match(l, m, BESTMOVE_LINE)) {
      out->bestmove = m[1];
      out->ponder = m[2];
      std::vector<std::string> line = moves;
      if (out->bestmove != "(none)")
        line.push_back(out->bestmove);
      if (!out->ponder.empty())
        line.push_back(out->ponder);
      EXPECT_EQ(check_line(fen, line), "");
      done = true;
    } else {
      EXPECT_TRUE(std::regex_match(l, CURRMOVE_LINE) || l.rfind("info string ", 0) == 0 ||
                  l == "readyok")
          << "unexpected line";
    }
  }
  EXPECT_TRUE(done) << "no bestmove";
}

std::string position_command(const std::string &fen, const std::vector<std::string> &moves) {
  std::string cmd = fen == StartFEN ? "position startpos" : "position fen " + fen;
  if (!moves.empty()) {
    cmd += " moves";
    for (const auto &m : moves)
      cmd += " " + m;
  }
  return cmd;
}

class Uci {
public:
  Uci() {
    EXPECT_TRUE(e.started());
    EXPECT_TRUE(e.handshake());
  }
  EngineProcess e;

  // Sends position and go and collects everything up to bestmove.
  SearchOutput search(const std::string &fen, const std::vector<std::string> &moves,
                      const std::string &go, int timeout_ms = HANG_GUARD_MS) {
    e.send(position_command(fen, moves));
    size_t first = e.mark();
    int64_t start = EngineProcess::now_ms();
    e.send(go);
    SearchOutput out;
    bool got = e.wait_prefix("bestmove", timeout_ms);
    out.elapsed_ms = EngineProcess::now_ms() - start;
    EXPECT_TRUE(got) << "no bestmove for " << go;
    std::vector<std::string> lines(e.out_lines().begin() + long(first),
                                   e.out_lines().begin() + long(e.mark()));
    check_lines(lines, fen, moves, &out);
    return out;
  }
};

const char *MIDGAME = "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16";

}  // namespace

TEST(SearchUci, GoDepthPrintsEveryIterationAndPlaysThePv) {
  Uci u;
  SearchOutput s = u.search(StartFEN, {"e2e4", "e7e5"}, "go depth 7");
  ASSERT_FALSE(s.pv_lines.empty());
  for (size_t i = 0; i < s.pv_lines.size(); i++) {
    EXPECT_EQ(s.pv_lines[i].depth, int(i) + 1);
    EXPECT_EQ(s.pv_lines[i].multipv, 1);
    EXPECT_GE(s.pv_lines[i].seldepth, 1);
    EXPECT_EQ(s.pv_lines[i].bound, "");
  }
  const PvLine &last = s.pv_lines.back();
  EXPECT_EQ(last.depth, 7);
  EXPECT_EQ(s.bestmove, last.pv[0]);
  if (last.pv.size() > 1) {
    EXPECT_EQ(s.ponder, last.pv[1]);
  }
}

TEST(SearchUci, GoNodesStopsAtTheBudget) {
  Uci u;
  SearchOutput s = u.search(MIDGAME, {}, "go nodes 30000");
  ASSERT_FALSE(s.pv_lines.empty());
  uint64_t nodes = s.pv_lines.back().nodes;
  EXPECT_GE(nodes, 30000u);
  EXPECT_LE(nodes, 32000u);
}

TEST(SearchUci, GoMovetimeUsesTheTime) {
  Uci u;
  // Not before the time is up; how soon after is the hang guard's concern.
  SearchOutput s = u.search(MIDGAME, {}, "go movetime 400");
  EXPECT_GE(s.elapsed_ms, 390);
}

TEST(SearchUci, GoMateStopsAtTheMate) {
  Uci u;
  SearchOutput s = u.search("8/7k/8/8/8/8/8/RR4K1 w - - 0 1", {}, "go mate 3", 10000);
  ASSERT_FALSE(s.pv_lines.empty());
  EXPECT_EQ(s.pv_lines.back().score, "mate 3");
  EXPECT_LT(s.pv_lines.back().depth, 30);
  EXPECT_EQ(check_line("8/7k/8/8/8/8/8/RR4K1 w - - 0 1", s.pv_lines.back().pv), "");
}

// A search that does not end by itself ends on stop, ponderhit, quit or the
// end of input, and nothing else ends it: no bestmove comes before, while
// isready is still answered. The waits are hang guards; the long ponder
// clock tells a stop from a ponder search that went on as a timed one.
TEST(SearchUci, StopPonderhitQuitAndEndOfInputEndTheSearch) {
  struct Case {
    bool ponder_option;
    std::string fen;
    std::vector<std::string> moves;
    const char *go;
    const char *under_way;  // the line that shows it runs, "" to end it at once
    const char *end;        // "" closes the input
    int depth;              // of the last line, 0 for any
  } cases[] = {
      {false, StartFEN, {"e2e4"}, "go infinite", "info depth 3 ", "stop", 0},
      {false, StartFEN, {}, "go ponder wtime 2000 btime 2000", "info depth 2 ", "ponderhit", 0},
      {true,
       StartFEN,
       {"e2e4", "e7e5"},
       "go ponder wtime 2000 btime 2000 winc 0 binc 0",
       "info depth 2 ",
       "ponderhit",
       0},
      {false,
       MIDGAME,
       {},
       "go ponder wtime 3600000 btime 3600000 movestogo 1",
       "info depth 2 ",
       "stop",
       0},
      // A ponder search that reaches its depth waits for the ponderhit or stop.
      {false, MIDGAME, {}, "go ponder depth 3", "info depth 3 ", "ponderhit", 3},
      {false, MIDGAME, {}, "go ponder depth 3", "info depth 3 ", "stop", 3},
      // Quit and the end of input print the move first, then exit cleanly.
      {false, StartFEN, {}, "go infinite", "info depth 2 ", "quit", 0},
      {false, StartFEN, {}, "go infinite", "", "quit", 0},
      {false, StartFEN, {}, "go infinite", "info depth 2 ", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.go) + " / " + (*c.end ? c.end : "end of input"));
    EngineProcess e;
    if (c.ponder_option)
      e.send("setoption name Ponder value true");
    e.send("isready");  // the banner and the option's lines come before the mark
    ASSERT_TRUE(e.wait_line("readyok", HANG_GUARD_MS));
    e.send(position_command(c.fen, c.moves));
    size_t first = e.mark();
    e.send(c.go);
    if (*c.under_way) {
      ASSERT_TRUE(e.wait_prefix(c.under_way, HANG_GUARD_MS));
      EXPECT_FALSE(e.wait_prefix("bestmove", 300)) << "ended by itself";
      EXPECT_TRUE(e.ready());
    }
    bool exits = *c.end != 's' && *c.end != 'p';
    if (*c.end)
      e.send(c.end);
    if (exits) {
      ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS));
      EXPECT_TRUE(e.exited_normally());
      EXPECT_EQ(e.exit_code(), 0);
      ASSERT_FALSE(e.out_lines().empty());
      EXPECT_EQ(e.out_lines().back().rfind("bestmove ", 0), 0u) << e.out_lines().back();
    } else {
      ASSERT_TRUE(e.wait_prefix("bestmove", HANG_GUARD_MS));
    }
    // After an exit every line is in; otherwise those up to the bestmove.
    size_t last = exits ? e.out_lines().size() : e.mark();
    std::vector<std::string> lines(e.out_lines().begin() + long(first),
                                   e.out_lines().begin() + long(last));
    SearchOutput out;
    check_lines(lines, c.fen, c.moves, &out);
    if (*c.under_way) {
      ASSERT_FALSE(out.pv_lines.empty());
    }
    if (c.depth) {
      EXPECT_EQ(out.pv_lines.back().depth, c.depth);
    }
    if (!exits) {
      EXPECT_TRUE(e.ready());
      e.send("quit");
      ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS));
      EXPECT_EQ(e.exit_code(), 0);
    }
  }
}

// The other side's clock is ten hours: a search planned on it, or on no
// clock at all, would outlast the hang guard many times over. What each
// clock plans is checked where the plan is made.
TEST(SearchUci, ClockLimitsAreKeptForTheSideToMove) {
  Uci u;
  struct Case {
    const char *fen;
    const char *go;
  } cases[] = {
      {MIDGAME, "go wtime 3000 btime 36000000 winc 50 binc 50"},
      {MIDGAME, "go wtime 1000 btime 36000000 movestogo 1"},
      {MIDGAME, "go wtime 5000 btime 36000000 movestogo 40"},
      {"r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 b - - 1 16",
       "go wtime 36000000 btime 400 winc 0 binc 0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.go);
    SearchOutput s = u.search(c.fen, {}, c.go);
    EXPECT_FALSE(s.pv_lines.empty());
  }
}

TEST(SearchUci, SearchmovesRestrictTheRoot) {
  Uci u;
  SearchOutput s = u.search(StartFEN, {}, "go depth 6 searchmoves a2a3 h2h3");
  std::set<std::string> allowed = {"a2a3", "h2h3"};
  EXPECT_TRUE(allowed.count(s.bestmove));
  for (const PvLine &p : s.pv_lines)
    EXPECT_TRUE(allowed.count(p.pv[0])) << p.pv[0];
}

// A list naming no legal move would leave nothing to search: the whole
// root is searched instead of answering "no moves" (or "mated" in check).
TEST(SearchUci, SearchmovesWithoutALegalMoveSearchEveryMove) {
  Uci u;
  struct Case {
    std::vector<std::string> moves;
    const char *go;
  } cases[] = {{{"e2e4", "d7d5", "f1b5"}, "go depth 5 searchmoves a7a6"},  // in check
               {{}, "go depth 5 searchmoves e2e5"},
               {{}, "go depth 5 searchmoves e2e5 zz"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.go);
    SearchOutput s = u.search(StartFEN, c.moves, c.go);
    EXPECT_NE(s.bestmove, "(none)");
    ASSERT_FALSE(s.pv_lines.empty());
    EXPECT_EQ(s.pv_lines.back().depth, 5);
  }
  // Limits after the list are kept.
  SearchOutput s = u.search(StartFEN, {}, "go searchmoves e2e4 d2d4 depth 12");
  EXPECT_TRUE(s.bestmove == "e2e4" || s.bestmove == "d2d4") << s.bestmove;
  ASSERT_FALSE(s.pv_lines.empty());
  EXPECT_EQ(s.pv_lines.back().depth, 12);
}

TEST(SearchUci, MultiPvPrintsSortedDistinctLines) {
  Uci u;
  u.e.send("setoption name MultiPV value 3");
  SearchOutput s = u.search(MIDGAME, {}, "go depth 6");
  std::vector<const PvLine *> last;
  for (const PvLine &p : s.pv_lines)
    if (p.depth == 6)
      last.push_back(&p);
  ASSERT_EQ(last.size(), 3u);
  std::set<std::string> first_moves;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(last[i]->multipv, i + 1);
    first_moves.insert(last[i]->pv[0]);
  }
  EXPECT_EQ(first_moves.size(), 3u);
  EXPECT_EQ(s.bestmove, last[0]->pv[0]);
  // Scores in centipawns come best first.
  for (int i = 1; i < 3; i++) {
    if (last[i]->score.rfind("cp ", 0) == 0 && last[i - 1]->score.rfind("cp ", 0) == 0) {
      EXPECT_GE(std::stoi(last[i - 1]->score.substr(3)), std::stoi(last[i]->score.substr(3)));
    }
  }

  // Only two legal moves: two lines per depth.
  const char *two = "K7/P7/8/8/8/8/8/7k w - - 0 1";
  s = u.search(two, {}, "go depth 4");
  std::set<int> lines_at_4;
  for (const PvLine &p : s.pv_lines)
    if (p.depth == 4)
      lines_at_4.insert(p.multipv);
  EXPECT_EQ(lines_at_4, (std::set<int>{1, 2}));
}

TEST(SearchUci, RootWithoutLegalMoves) {
  Uci u;
  struct Case {
    const char *fen, *score;
  } cases[] = {{"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", "info depth 0 score mate 0"},
               {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "info depth 0 score cp 0"}};
  for (const Case &c : cases) {
    u.e.send(position_command(c.fen, {}));
    size_t first = u.e.mark();
    u.e.send("go depth 10");
    ASSERT_TRUE(u.e.wait_prefix("bestmove", HANG_GUARD_MS));
    std::vector<std::string> lines;
    for (size_t i = first; i < u.e.mark(); i++)
      if (u.e.out_lines()[i].rfind("info string ", 0) != 0)
        lines.push_back(u.e.out_lines()[i]);
    EXPECT_EQ(lines, (std::vector<std::string>{c.score, "bestmove (none)"}));
  }
}

TEST(SearchUci, RapidMovetimeStopCyclesAnswerEveryGo) {
  EngineProcess e;
  e.send("position startpos moves e2e4");
  for (int i = 0; i < 1000; i++) {
    e.send("go movetime 5");
    e.send("stop");
  }
  e.send("quit");
  ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS));
  EXPECT_EQ(e.exit_code(), 0);
  int best = 0;
  for (const std::string &l : e.out_lines())
    if (l.rfind("bestmove ", 0) == 0) {
      best++;
      EXPECT_TRUE(std::regex_match(l, BESTMOVE_LINE)) << l;
    }
  EXPECT_EQ(best, 1000);
}

TEST(SearchUci, StopWithoutSearchDoesNothing) {
  Uci u;
  u.e.send("stop");
  u.e.send("ponderhit");
  ASSERT_TRUE(u.e.ready());
  for (const std::string &l : u.e.out_lines())
    EXPECT_NE(l.rfind("bestmove", 0), 0u) << l;
}

TEST(SearchUci, ThreadAndHashChangesBetweenSearches) {
  Uci u;
  const int settings[][2] = {{4, 1}, {32, 64}, {2, 8}, {1, 16}, {7, 2}};
  for (const auto &s : settings) {
    SCOPED_TRACE("Threads " + std::to_string(s[0]) + " Hash " + std::to_string(s[1]));
    u.e.send("setoption name Threads value " + std::to_string(s[0]));
    u.e.send("setoption name Hash value " + std::to_string(s[1]));
    ASSERT_TRUE(u.e.ready());
    SearchOutput out = u.search(MIDGAME, {}, "go depth 9");
    ASSERT_FALSE(out.pv_lines.empty());
    EXPECT_EQ(out.pv_lines.back().depth, 9);
    // Timed searches with helpers: the chosen move's line is legal too.
    out = u.search(MIDGAME, {"a1e1"}, "go movetime 100");
    EXPECT_FALSE(out.pv_lines.empty());
  }
}
