// The search run in-process: its tables, mate finding checked against a
// brute-force solver, the root without moves, the draw value and the
// determinism of a one-thread search.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>

#include "line_check.h"
#include "out_capture.h"
#include "platform/clock.h"
#include "search/control.h"
#include "search/limits.h"
#include "search/output.h"
#include "search/search.h"
#include "search/search_settings.h"
#include "search/shared.h"
#include "search/thread_pool.h"
#include "search/tt.h"
#include "uci/notation.h"
#include "uci/options.h"

namespace {

void engine_start() {
  static bool done = false;
  if (done)
    return;
  done = true;
  test_tables_init();
  if (!Threads.thread_created)
    search_open();
  if (Threads.num_threads == 0)
    search_set_threads(1);
  options_init();
  process_delayed_settings();
}

// Runs f; returns what it wrote on the output channel.
std::string capture_stdout(const std::function<void()> &f) {
  OutCapture cap;
  f();
  return cap.text();
}

struct SearchResult {
  std::string output;
  RootMove best;
  uint64_t nodes;
};

SearchResult run_search(Pos *root, int depth) {
  engine_start();
  memset(&Limits, 0, sizeof Limits);
  Limits.depth = depth;
  Limits.start_time = now();
  search_settings_from_options();
  SearchResult r;
  r.output = capture_stdout([&] {
    search_start(root);
    search_wait();
  });
  r.best = Threads.pos[0]->root_moves->move[0];
  r.nodes = search_nodes();
  return r;
}

// True when the side to move can force mate within n moves.
bool forces_mate(Pos *pos, int n);

// True when every reply of the side to move (who is not mated yet) allows
// the opponent to mate within n moves; n = 0 means it is mate now.
bool is_lost(Pos *pos, int n) {
  ScoredMove list[MAX_MOVES];
  ScoredMove *end = generate_legal(pos, list);
  if (end == list)
    return checkers(pos) != 0;
  if (n == 0)
    return false;
  for (ScoredMove *m = list; m < end; m++) {
    play(pos, m->move);
    bool lost = forces_mate(pos, n);
    undo_move(pos, m->move);
    if (!lost)
      return false;
  }
  return true;
}

bool forces_mate(Pos *pos, int n) {
  ScoredMove list[MAX_MOVES];
  ScoredMove *end = generate_legal(pos, list);
  for (ScoredMove *m = list; m < end; m++) {
    play(pos, m->move);
    bool mates = is_lost(pos, n - 1);
    undo_move(pos, m->move);
    if (mates)
      return true;
  }
  return false;
}

}  // namespace

// The pool runs whatever it is handed on the thread's own record, and a wait
// for work already waited for (or never handed) returns at once: a second
// wait on the same end would hang the command loop.
TEST(ThreadPool, RunsTheWorkItIsHandedAndEachEndIsWaitedForOnce) {
  engine_start();
  static std::atomic<int> runs;
  static std::atomic<SearchThread *> ran_on;
  runs = 0;
  thread_wait(0);
  for (int i = 1; i <= 3; i++) {
    thread_run(0, [](SearchThread *th) {
      ran_on = th;
      runs++;
    });
    thread_wait(0);
    EXPECT_EQ(runs.load(), i);
    thread_wait(0);
  }
  EXPECT_EQ(ran_on.load(), Threads.pos[0]);
}

TEST(SearchTables, ReductionsFollowTheLogFormula) {
  search_init();
  struct Case {
    int pv, improving, depth, moves, expected;
  } cases[] = {
      {0, 1, 1, 40, 0},  {0, 0, 2, 2, 0},    {0, 1, 4, 4, 1},   {0, 0, 4, 4, 1},  {1, 0, 4, 4, 0},
      {0, 1, 8, 8, 2},   {0, 0, 8, 8, 3},    {1, 1, 8, 8, 1},   {1, 0, 8, 8, 1},  {0, 1, 10, 10, 3},
      {0, 0, 10, 10, 4}, {1, 0, 10, 10, 2},  {0, 1, 3, 20, 2},  {0, 0, 3, 20, 3}, {1, 1, 3, 20, 1},
      {0, 1, 63, 63, 9}, {0, 0, 63, 63, 10}, {1, 1, 63, 63, 8}, {0, 0, 0, 5, 0},  {0, 0, 5, 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Reductions[c.pv][c.improving][c.depth][c.moves], c.expected)
        << "pv " << c.pv << " improving " << c.improving << " depth " << c.depth << " moves "
        << c.moves;
}

TEST(SearchTables, FutilityMoveCounts) {
  search_init();
  const int expected[2][16] = {{2, 3, 5, 7, 11, 16, 21, 28, 35, 42, 51, 60, 70, 80, 91, 103},
                               {3, 5, 8, 12, 18, 25, 33, 42, 52, 62, 74, 87, 101, 115, 131, 147}};
  for (int i = 0; i < 2; i++)
    for (int d = 0; d < 16; d++)
      EXPECT_EQ(FutilityMoveCounts[i][d], expected[i][d]) << "improving " << i << " depth " << d;
}

TEST(SearchRoot, StableSortKeepsEqualScoresInOrder) {
  RootMove rm[5] = {};
  const int scores[5] = {10, 30, 10, 30, -5};
  for (int i = 0; i < 5; i++) {
    rm[i].score = scores[i];
    rm[i].pv[0] = Move(i + 1);
  }
  stable_sort(rm, 5);
  const Move order[5] = {2, 4, 1, 3, 5};
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(rm[i].pv[0], order[i]) << i;
}

// Shortest forced mates, confirmed by the brute-force solver, must be found
// with the exact distance, both for the winner and for the loser.
TEST(SearchMates, FindsShortestMateWithExactDistance) {
  struct Case {
    const char *fen;
    int moves;  // > 0: side to move mates in n; < 0: it is mated in -n
  } cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1},
      {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq g3 0 2", 1},
      {"7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", 2},
      {"8/7k/8/8/8/8/8/RR4K1 w - - 0 1", 3},
      {"7k/1R6/8/8/8/8/R7/6K1 b - - 0 1", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fen);
    auto b = make_pos(c.fen);
    ASSERT_TRUE(b);
    int n = c.moves > 0 ? c.moves : -c.moves;
    if (c.moves > 0) {
      ASSERT_TRUE(forces_mate(b->pos, n));
      ASSERT_FALSE(n > 1 && forces_mate(b->pos, n - 1));
    } else {
      ASSERT_TRUE(is_lost(b->pos, n));
    }

    SearchResult r = run_search(b->pos, 2 * n + 4);
    // The root has ply 1, so a mate delivered on the k-th ply scores
    // VALUE_MATE - (k + 1).
    Value expected = c.moves > 0 ? mate_in(2 * n) : mated_in(2 * n + 1);
    EXPECT_EQ(r.best.score, expected);
    std::string mate = "score mate " + std::to_string(c.moves) + " ";
    EXPECT_NE(r.output.find(mate), std::string::npos) << r.output;

    // The move played keeps the mate on schedule.
    Move m = r.best.pv[0];
    ASSERT_NE(m, MOVE_NONE);
    play(b->pos, m);
    if (c.moves > 0)
      EXPECT_TRUE(is_lost(b->pos, n - 1));
    else
      EXPECT_TRUE(forces_mate(b->pos, n - 1 > 0 ? n - 1 : 1));
    undo_move(b->pos, m);
  }
}

TEST(SearchRoot, NoLegalMovePrintsScoreAndNone) {
  struct Case {
    const char *fen;
    const char *output;
  } cases[] = {
      {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", "info depth 0 score mate 0\nbestmove (none)\n"},
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "info depth 0 score cp 0\nbestmove (none)\n"},
  };
  for (const Case &c : cases) {
    // A real search first, so that a stale root record would show.
    auto start = make_pos(StartFEN);
    run_search(start->pos, 3);
    ASSERT_GT(mainThread.previous_root_score, -VALUE_INFINITE);

    auto b = make_pos(c.fen);
    ASSERT_TRUE(b);
    ASSERT_EQ(legal_moves(b->pos).size(), 0u);
    SearchResult r = run_search(b->pos, 5);
    EXPECT_EQ(r.output, c.output) << c.fen;
    // Nothing was searched: the next search must not take an old score for
    // the previous one.
    EXPECT_EQ(mainThread.previous_root_score, -VALUE_INFINITE) << c.fen;
  }
}

// A list naming no legal move would leave an empty root, reported as "no
// moves" though the position has some: every move is searched instead.
TEST(SearchRoot, SearchmovesNamingNoLegalMoveSearchEveryMove) {
  auto b = make_pos(StartFEN);
  ASSERT_TRUE(b);
  engine_start();
  memset(&Limits, 0, sizeof Limits);
  Limits.depth = 3;
  Limits.num_searchmoves = 1;
  Limits.searchmoves[0] = MOVE_NONE;
  Limits.start_time = now();
  search_settings_from_options();
  std::string out = capture_stdout([&] {
    search_start(b->pos);
    search_wait();
  });
  EXPECT_EQ(out.find("info depth 0 "), std::string::npos) << out;
  EXPECT_NE(out.find("info depth 3 "), std::string::npos) << out;
  size_t best = out.rfind("bestmove ");
  ASSERT_NE(best, std::string::npos) << out;
  EXPECT_NE(uci_to_move(b->pos, out.substr(best + 9, 4).c_str()), MOVE_NONE) << out;
}

TEST(SearchDraw, DrawValueFollowsContemptAndSideToMove) {
  engine_start();
  struct Case {
    const char *contempt;
    const char *fen;
    Value white, black;
  } cases[] = {
      {"20", "8/8/8/8/8/8/k7/7K w - - 99 80", -49, 49},
      {"20", "8/8/8/8/8/8/k7/7K b - - 99 80", 49, -49},
      {"-100", "8/8/8/8/8/8/k7/7K w - - 99 80", 248, -248},
      {"0", "8/8/8/8/8/8/k7/7K w - - 99 80", 0, 0},
  };
  for (const Case &c : cases) {
    option_set_by_name("Contempt", c.contempt);
    auto b = make_pos(c.fen);
    ASSERT_TRUE(b);
    SearchResult r = run_search(b->pos, 4);
    EXPECT_EQ(DrawValue[WHITE], c.white) << c.contempt << " " << c.fen;
    EXPECT_EQ(DrawValue[BLACK], c.black) << c.contempt << " " << c.fen;
    // Every move reaches the fifty-move limit: a draw worth DrawValue[us].
    EXPECT_EQ(r.best.score, DrawValue[stm(b->pos)]);
  }
  option_set_by_name("Contempt", "0");
}

TEST(SearchDeterminism, OneThreadSearchRepeatsNodeForNode) {
  engine_start();
  const char *fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10";
  uint64_t nodes[2];
  Move best[2];
  for (int i = 0; i < 2; i++) {
    search_clear();
    auto b = make_pos(fen);
    SearchResult r = run_search(b->pos, 9);
    nodes[i] = r.nodes;
    best[i] = r.best.pv[0];
  }
  EXPECT_EQ(nodes[0], nodes[1]);
  EXPECT_EQ(best[0], best[1]);
  EXPECT_GT(nodes[0], 1000u);
}

TEST(SearchPonder, ExtractPonderFromTTAppendsLegalReply) {
  auto b = make_pos(StartFEN);
  SearchResult r = run_search(b->pos, 8);
  RootMove rm = r.best;
  ASSERT_GE(rm.pv_size, 2);
  Move expected = rm.pv[1];
  rm.pv_size = 1;
  // The TT holds the reply found for the PV; it comes back as the second move.
  SearchThread *main = Threads.pos[0];  // its position is the root again
  ASSERT_TRUE(extract_ponder_from_tt(&rm, main));
  EXPECT_EQ(rm.pv_size, 2);
  EXPECT_EQ(rm.pv[1], expected);
  char b1[8], b2[8];
  EXPECT_EQ(check_line(StartFEN, {uci_move(b1, rm.pv[0], 0), uci_move(b2, rm.pv[1], 0)}), "");

  RootMove none = {};
  none.pv_size = 1;
  EXPECT_FALSE(extract_ponder_from_tt(&none, main));
  EXPECT_EQ(none.pv_size, 1);
}

// A stop in the first iteration leaves root moves that were never scored;
// their lines would show minus infinity, "mate 0", as if the root were mated.
TEST(SearchOutput, LinesOfUnscoredMovesAreNotPrinted) {
  auto b = make_pos(StartFEN);
  run_search(b->pos, 1);
  SearchThread *main = Threads.pos[0];
  RootMoves *rm = main->root_moves;
  ASSERT_GE(rm->size, 3);
  rm->move[1].score = rm->move[1].previous_score = -VALUE_INFINITE;
  rm->move[2].score = rm->move[2].previous_score = -VALUE_INFINITE;
  const SearchSettings saved = search_settings;
  search_settings.multi_pv = 3;
  main->pv_idx = 1;  // stopped while searching the second line
  std::string out = capture_stdout(
      [&] { uci_print_pv(main, 1, -VALUE_INFINITE, VALUE_INFINITE, info_counts()); });
  search_settings = saved;
  EXPECT_NE(out.find(" multipv 1 "), std::string::npos) << out;
  EXPECT_EQ(out.find(" multipv 2 "), std::string::npos) << out;
  EXPECT_EQ(out.find(" mate 0"), std::string::npos) << out;
}
