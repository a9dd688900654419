// Faults found by scripts/stress.py, kept as regression tests.
#include <gtest/gtest.h>

#include <string>

#include "uci_harness.h"

// The command loop answers while the search threads print their lines; an
// answer must never land inside one of those lines (a GUI waiting for a
// "readyok" line would wait for ever, and the info line is garbled).
TEST(StressRegressions, AnswersDuringASearchStayOnLinesOfTheirOwn) {
  EngineProcess e;
  ASSERT_TRUE(e.started());
  e.send("setoption name Threads value 4");
  ASSERT_TRUE(e.ready());
  const int rounds = 60, answers = 20;
  for (int r = 0; r < rounds; r++) {
    // A cleared table makes the first iterations print many lines at once.
    e.send("ucinewgame");
    e.send("position startpos");
    e.send("go infinite");
    // One at a time, so that the answers spread over the first lines.
    for (int i = 0; i < answers; i++) {
      bool uci = i % 10 == 9;
      e.send(uci ? "uci" : "isready");
      const char *want = uci ? "uciok" : "readyok";
      ASSERT_TRUE(e.wait_for(
          [&](const std::string &l) { return l.find(want) != std::string::npos; }, 20000));
    }
    e.send("stop");
    ASSERT_TRUE(e.wait_prefix("bestmove", HANG_GUARD_MS)) << "round " << r;
  }
  ASSERT_TRUE(e.ready());
  int ready = 0, uciok = 0;
  for (const std::string &l : e.out_lines()) {
    if (l == "readyok")
      ready++;
    if (l == "uciok")
      uciok++;
    bool reply_inside = (l.find("readyok") != std::string::npos && l != "readyok") ||
                        (l.find("uciok") != std::string::npos && l != "uciok") ||
                        (l.rfind("info", 0) == 0 && l.find("option name") != std::string::npos);
    EXPECT_FALSE(reply_inside) << l;
  }
  EXPECT_EQ(ready, rounds * (answers - answers / 10) + 2);
  EXPECT_EQ(uciok, rounds * (answers / 10));
}
