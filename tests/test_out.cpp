#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "out_capture.h"
#include "platform/out.h"

// Lines written in pieces by several threads at once come out whole, each
// exactly once.
TEST(OutputChannel, LinesFromManyThreadsNeverCutEachOther) {
  constexpr int THREADS = 4, LINES = 2000;
  OutCapture cap;
  std::vector<std::thread> writers;
  for (int t = 0; t < THREADS; t++)
    writers.emplace_back([t] {
      for (int i = 0; i < LINES; i++) {
        out_lock();
        out_printf("info thread %d", t);
        out_printf(" line %d", i);
        out_printf(" end\n");
        out_unlock();
      }
    });
  for (std::thread &w : writers)
    w.join();

  std::vector<int> next(THREADS, 0);
  std::istringstream in(cap.text());
  int lines = 0;
  for (std::string l; std::getline(in, l); lines++) {
    int t = -1, i = -1;
    char end[4] = {};
    ASSERT_EQ(sscanf(l.c_str(), "info thread %d line %d %3s", &t, &i, end), 3) << l;
    ASSERT_EQ(std::string(end), "end") << l;
    ASSERT_TRUE(t >= 0 && t < THREADS) << l;
    EXPECT_EQ(i, next[t]++) << l;  // each thread's lines in its own order
  }
  EXPECT_EQ(lines, THREADS * LINES);
}

// A target takes everything until it is given back, then the one before it
// has the channel again; out_line writes formatted text whole.
TEST(OutputChannel, TargetsNestAndGiveBack) {
  OutCapture outer;
  out_line("readyok\n");
  {
    OutCapture inner;
    out_line("info string %s %d\n", "n", 7);
    EXPECT_EQ(inner.text(), "info string n 7\n");
  }
  out_line("bestmove %s\n", "e2e4");
  EXPECT_EQ(outer.text(), "readyok\nbestmove e2e4\n");
}

static std::string logged;
static void log_into_string(const char *buf, size_t n) { logged.append(buf, n); }

// The log is given exactly what goes out, long pieces included, and nothing
// once it is taken away.
TEST(OutputChannel, LogSeesWhatGoesOut) {
  OutCapture cap;
  logged.clear();
  out_set_log(log_into_string);
  const std::string path(3000, 'p');  // longer than a piece usually is
  out_line("info string Network %s not loaded\n", path.c_str());
  out_lock();
  out_printf("bestmove %s", "e2e4");
  out_printf(" ponder %s\n", "e7e5");
  out_unlock();
  out_set_log(nullptr);
  out_line("readyok\n");
  const std::string sent =
      "info string Network " + path + " not loaded\nbestmove e2e4 ponder e7e5\n";
  EXPECT_EQ(logged, sent);
  EXPECT_EQ(cap.text(), sent + "readyok\n");
}
