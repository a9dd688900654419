// What every search starts from, through the binary: the options copied at
// "go" and the first iteration that no limit can cut short.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "uci_harness.h"

namespace {

const std::regex
    SCORE_LINE("info depth (\\d+) seldepth \\d+ multipv (\\d+) score (cp|mate) (-?\\d+).*");

struct Lines {
  int scored = 0;  // info lines with a score
  int max_multipv = 0;
  int unsearched = 0;  // lines showing minus infinity ("mate 0")
  std::string bestmove;
};

// The lines of one search, from the mark taken before its "go" up to its
// "bestmove".
Lines collect(const EngineProcess &e, size_t from) {
  Lines r;
  for (size_t i = from; i < e.out_lines().size(); i++) {
    const std::string &l = e.out_lines()[i];
    std::smatch m;
    if (std::regex_match(l, m, SCORE_LINE)) {
      r.scored++;
      r.max_multipv = std::max(r.max_multipv, std::stoi(m[2]));
      if (m[3] == "mate" && m[4] == "0")
        r.unsearched++;
    }
    if (l.rfind("bestmove ", 0) == 0) {
      r.bestmove = l.substr(9, l.find(' ', 9) - 9);
      break;
    }
  }
  return r;
}

}  // namespace

TEST(SearchStart, OptionsChangedDuringASearchCountFromTheNext) {
  EngineProcess e;
  ASSERT_TRUE(e.handshake());
  e.send("position startpos");
  size_t first = e.mark();
  e.send("go infinite");
  ASSERT_TRUE(e.wait_prefix("info depth 3 ", HANG_GUARD_MS));
  e.send("setoption name MultiPV value 3");
  // A few more iterations print after the change.
  ASSERT_TRUE(e.wait_prefix("info depth 8 ", HANG_GUARD_MS));
  e.send("stop");
  ASSERT_TRUE(e.wait_prefix("bestmove", HANG_GUARD_MS));
  Lines running = collect(e, first);
  EXPECT_EQ(running.max_multipv, 1);
  EXPECT_EQ(running.unsearched, 0);

  // The next search has them.
  first = e.mark();
  e.send("go depth 4");
  ASSERT_TRUE(e.wait_prefix("bestmove", HANG_GUARD_MS));
  Lines next = collect(e, first);
  EXPECT_EQ(next.max_multipv, 3);
  EXPECT_EQ(next.unsearched, 0);
}

namespace {

const char *const MATE_IN_ONE = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";  // a1a8

struct LowClock {
  int overhead;
  const char *go;
};

// Clocks at or below the move overhead, and the degenerate limits.
const LowClock LOW_CLOCKS[] = {
    {30, "go"},
    {30, "go wtime 35 btime 35"},
    {30, "go wtime 38 btime 38 winc 100 binc 100"},
    {30, "go wtime 0 btime 0"},
    {30, "go wtime -100 btime -100"},
    {500, "go wtime 505 btime 505 winc 2000 binc 2000"},
    {30, "go depth 0"},
    {30, "go depth -3"},
    {30, "go nodes 0"},
    {30, "go nodes 1"},
    {30, "go nodes -5"},
    {30, "go movetime 0"},
    {30, "go movetime 1"},
    {30, "go movetime -1"},
};

Lines play_low_clock(EngineProcess &e, const LowClock &c) {
  e.send("setoption name Move Overhead value " + std::to_string(c.overhead));
  e.send(std::string("position fen ") + MATE_IN_ONE);
  size_t first = e.mark();
  e.send(c.go);
  EXPECT_TRUE(e.wait_prefix("bestmove", HANG_GUARD_MS)) << c.go;
  return collect(e, first);
}

}  // namespace

TEST(SearchStart, LowClocksAndDegenerateLimitsStillSearchTheFirstIteration) {
  EngineProcess warm;
  ASSERT_TRUE(warm.handshake());
  for (const LowClock &c : LOW_CLOCKS) {
    SCOPED_TRACE(c.go);
    EngineProcess fresh;
    ASSERT_TRUE(fresh.handshake());
    Lines r = play_low_clock(fresh, c);
    EXPECT_EQ(r.bestmove, "a1a8");
    EXPECT_GE(r.scored, 1);
    EXPECT_EQ(r.unsearched, 0);

    // The same after normal searches, which leave their node counts behind.
    for (const char *go : {"go nodes 5000", "go movetime 20"}) {
      warm.send("position startpos moves e2e4");
      warm.send(go);
      ASSERT_TRUE(warm.wait_prefix("bestmove", HANG_GUARD_MS));
    }
    r = play_low_clock(warm, c);
    EXPECT_EQ(r.bestmove, "a1a8");
    EXPECT_GE(r.scored, 1);
    EXPECT_EQ(r.unsearched, 0);
  }
}

// The clock of a "go" runs from the moment it was read, also while the
// command loop still rebuilds the table before the search starts: the
// first line shows most of the time since "go" was sent (the allocation of
// half a gigabyte takes a good part of a second here), not only its own.
TEST(SearchStart, GoCountsItsTimeFromWhenItWasRead) {
  EngineProcess e;
  ASSERT_TRUE(e.handshake());
  e.send("position startpos");
  ASSERT_TRUE(e.ready());
  e.send("setoption name Hash value 512");
  int64_t sent = EngineProcess::now_ms();
  e.send("go depth 1");
  ASSERT_TRUE(e.wait_prefix("info depth 1 seldepth ", HANG_GUARD_MS));
  int64_t wall = EngineProcess::now_ms() - sent;
  std::smatch m;
  const std::regex time_field(".* time (\\d+) pv .*");
  const std::string line = e.out_lines()[e.mark() - 1];
  ASSERT_TRUE(std::regex_match(line, m, time_field)) << line;
  EXPECT_GE(std::stoi(m[1]), wall / 2 - 10) << "shown " << m[1] << " ms of " << wall;
  ASSERT_TRUE(e.wait_prefix("bestmove", HANG_GUARD_MS));
}
