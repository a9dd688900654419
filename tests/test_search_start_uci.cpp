// What every search starts from, through the binary: the options copied at
// "go" and the first iteration that no limit can cut short.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "uci_harness.h"

namespace {

const std::regex SCORE_LINE("info depth (\\d+) seldepth \\d+ multipv (\\d+) score (cp|mate) (-?\\d+).*");

struct Lines {
  std::vector<std::string> all;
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
    r.all.push_back(l);
    std::smatch m;
    if (std::regex_match(l, m, SCORE_LINE)) {
      r.max_multipv = std::max(r.max_multipv, std::stoi(m[2]));
      if (m[3] == "mate" && m[4] == "0") r.unsearched++;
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
  e.send("uci");
  ASSERT_TRUE(e.wait_line("uciok", 10000));
  e.send("position startpos");
  size_t first = e.mark();
  e.send("go infinite");
  ASSERT_TRUE(e.wait_prefix("info depth 3 ", 10000));
  e.send("setoption name MultiPV value 3");
  // A few more iterations print after the change.
  ASSERT_TRUE(e.wait_prefix("info depth 8 ", 20000));
  e.send("stop");
  ASSERT_TRUE(e.wait_prefix("bestmove", 10000));
  Lines running = collect(e, first);
  EXPECT_EQ(running.max_multipv, 1);
  EXPECT_EQ(running.unsearched, 0);

  // The next search has them.
  first = e.mark();
  e.send("go depth 4");
  ASSERT_TRUE(e.wait_prefix("bestmove", 10000));
  Lines next = collect(e, first);
  EXPECT_EQ(next.max_multipv, 3);
  EXPECT_EQ(next.unsearched, 0);
}
