#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "out_capture.h"
#include "search/limits.h"
#include "tablebase/tbprobe.h"
#include "test_files.h"
#include "test_pos.h"
#include "uci/notation.h"
#include "uci/uci.h"
#include "uci_harness.h"

namespace {

// The command loop's state, driven directly.
struct Loop {
  UciState s;
  Loop() {
    test_tables_init();
    uci_state_init(&s);
  }
  ~Loop() { uci_state_free(&s); }
  void position(const std::string &args) {
    std::string a = args;
    uci_position(&s, a.data());
  }
  std::string fen() const { return fen_of(s.pos); }
  int record() const { return int(s.pos->st - s.history); }
};

std::string join(const std::vector<std::string> &v) {
  std::string r;
  for (const auto &x : v)
    r += (r.empty() ? "" : " ") + x;
  return r;
}

// 30 pawn plies, then knights shuffling: a 4-ply cycle of reversible moves.
std::vector<std::string> long_game(int knight_cycles) {
  std::vector<std::string> m = {"a2a3", "a7a6", "b2b3", "b7b6", "c2c3", "c7c6", "d2d3", "d7d6",
                                "e2e3", "e7e6", "f2f3", "f7f6", "g2g3", "g7g6", "h2h3", "h7h6",
                                "a3a4", "a6a5", "b3b4", "b6b5", "c3c4", "c6c5", "d3d4", "d6d5",
                                "e3e4", "e6e5", "f3f4", "f6f5", "g3g4", "g6g5"};
  for (int i = 0; i < knight_cycles; i++)
    for (const char *k : {"g1f3", "g8f6", "f3g1", "f6g8"})
      m.push_back(k);
  return m;
}

// Keys of every position of a move list, played on a separate board.
std::vector<Key> replay_keys(const std::vector<std::string> &moves) {
  TestPos b;
  b.set(StartFEN);
  std::vector<Key> keys = {b->st->key};
  for (const auto &t : moves) {
    b.make(uci_to_move(b.pos, t.c_str()));
    keys.push_back(b->st->key);
  }
  return keys;
}

}  // namespace

TEST(UciPosition, MoveListsAndFens) {
  struct Case {
    const char *args, *fen;
    int game_ply;
  } cases[] = {
      {"startpos moves e2e4 e7e5", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
       2},
      {"startpos moves e2e4 e9e5 g1f3",
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", 1},
      {"startpos moves e2e4 e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", 1},
      {"fen 8/8/8/8/8/8/8/K6k w - - 0 1", "8/8/8/8/8/8/8/K6k w - - 0 1", 0},
      {"fen 8/8/8/8/8/8/8/K6k w - - 0 1 moves a1a2 h1h2", "8/8/8/8/8/8/K6k/8 w - - 2 2", 2},
      {"fen   8/8/8/8/8/8/8/K6k b - - 0 7   moves\th1g1", "8/8/8/8/8/8/8/K5k1 w - - 1 8", 14},
      {"startpos moves", StartFEN, 0},
      {"startpos", StartFEN, 0},
  };
  for (const Case &c : cases) {
    Loop l;
    l.position("fen 8/8/8/8/8/8/8/K6k w - - 0 1");  // something else first
    l.position(c.args);
    EXPECT_EQ(l.fen(), c.fen) << c.args;
    EXPECT_EQ(l.s.pos->game_ply, c.game_ply) << c.args;
    EXPECT_EQ((l.s.pos->st - 1)->end_moves, l.s.moves) << c.args;
  }
}

TEST(UciPosition, RejectedTextsKeepThePosition) {
  const char *texts[] = {
      "fen",        "fen ", "fen garbage", "fen 8/8/8/8 w - - 0 1", "fen 8/8/8/8/8/8/8/8 w - - 0 1",
      "moves e2e4", "",     "startpo",
  };
  for (const char *t : texts) {
    Loop l;
    l.position("startpos moves e2e4 e7e5 g1f3");
    std::string before = l.fen();
    Key k1 = (l.s.pos->st - 1)->key;
    std::string out;
    {
      OutCapture cap;
      l.position(t);
      out = cap.text();
    }
    if (strncmp(t, "fen", 3) == 0) {
      EXPECT_EQ(out.rfind("info string Invalid FEN: ", 0), 0u) << t;
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << t;
    }
    EXPECT_EQ(l.fen(), before) << t;
    EXPECT_EQ(l.s.pos->game_ply, 3) << t;
    EXPECT_EQ((l.s.pos->st - 1)->key, k1) << t;
  }
}

TEST(UciPosition, HistoryWindowAfterWrapKeepsRepeatedKeys) {
  std::vector<std::string> moves = long_game(30);  // 150 plies, the last 120 reversible
  ASSERT_EQ(moves.size(), 150u);
  std::vector<Key> keys = replay_keys(moves);
  Loop l;
  l.position("startpos moves " + join(moves));
  ASSERT_EQ(l.s.pos->game_ply, 150);
  Stack *st = l.s.pos->st;
  EXPECT_EQ(l.record(), 150);  // wrapped once, after the 100th move
  EXPECT_EQ(st->plies_from_null, 99);
  EXPECT_EQ(st->key, keys[150]);
  EXPECT_EQ(st->rule50, 120);
  // Every position in the window occurred four plies earlier as well, as
  // long as that lies in the window; of the last four, only the one the root
  // repeats keeps its key.
  for (int i = 1; i <= 99; i++) {
    Key expect = i <= 95 || i % 4 == 0 ? keys[150 - i] : 0;
    EXPECT_EQ((st - i)->key, expect) << "record " << i << " plies back";
  }
  // The copied records hold the whole position block of their ply.
  EXPECT_EQ((st - 60)->rule50, 60);
  EXPECT_EQ((st - 99)->rule50, 21);
  EXPECT_EQ((st - 1)->end_moves, l.s.moves);
}

TEST(UciPosition, PositionsSeenOnceLoseTheirKey) {
  // Knights out and back twice: the start position occurs three times.
  std::vector<std::string> moves = long_game(0);
  moves.clear();
  for (int i = 0; i < 2; i++)
    for (const char *k : {"g1f3", "g8f6", "f3g1", "f6g8"})
      moves.push_back(k);
  std::vector<Key> keys = replay_keys(moves);
  Loop l;
  l.position("startpos moves " + join(moves));
  Stack *st = l.s.pos->st;
  ASSERT_EQ(st->plies_from_null, 8);
  for (int i = 1; i <= 4; i++)
    EXPECT_EQ((st - i)->key, keys[8 - i]) << i;
  for (int i = 5; i <= 7; i++)
    EXPECT_EQ((st - i)->key, 0u) << i;
  EXPECT_EQ((st - 8)->key, keys[0]);  // the root repeats it
  EXPECT_EQ(st->key, keys[8]);
}

TEST(UciPosition, RootRepeatingAPositionSeenOnceStaysRepeated) {
  std::vector<std::string> moves = {"g1f3", "g8f6", "f3g1", "f6g8"};
  std::vector<Key> keys = replay_keys(moves);
  Loop l;
  l.position("startpos moves " + join(moves));
  Stack *st = l.s.pos->st;
  EXPECT_EQ((st - 4)->key, keys[0]);
  for (int i = 1; i <= 3; i++)
    EXPECT_EQ((st - i)->key, 0u) << i;
  EXPECT_TRUE(position_repeated(l.s.pos));
}

TEST(UciPosition, ExactlyHundredMovesWrapToTheRootRecord) {
  std::vector<std::string> moves = long_game(0);
  while (moves.size() < 100)
    for (const char *k : {"g1f3", "g8f6", "f3g1", "f6g8"})
      moves.push_back(k);
  moves.resize(100);
  std::vector<Key> keys = replay_keys(moves);
  Loop l;
  l.position("startpos moves " + join(moves));
  EXPECT_EQ(l.record(), UCI_ROOT_RECORD);
  EXPECT_EQ(l.s.pos->st->key, keys[100]);
  EXPECT_EQ(l.s.pos->st->plies_from_null, 70);
  // The records below the root are refilled from the finished cycle.
  for (int i = 1; i <= 66; i++)
    EXPECT_EQ((l.s.pos->st - i)->key, keys[100 - i]) << i;
  // The board stays usable: a further move is found and made.
  l.position("startpos moves " + join(moves) + " f3g1");
  EXPECT_EQ(l.record(), UCI_ROOT_RECORD + 1);
  EXPECT_EQ(l.s.pos->game_ply, 101);
}

TEST(UciGo, ParsesLimits) {
  Loop l;
  std::string args = "wtime 1000 btime 2000 winc 10 binc 20 movestogo 5 depth 7 nodes "
                     "12345678901 movetime 300 mate 3 infinite ponder bogus";
  uci_parse_go(&l.s, args.data());
  EXPECT_EQ(Limits.time[WHITE], 1000);
  EXPECT_EQ(Limits.time[BLACK], 2000);
  EXPECT_EQ(Limits.inc[WHITE], 10);
  EXPECT_EQ(Limits.inc[BLACK], 20);
  EXPECT_EQ(Limits.movestogo, 5);
  EXPECT_EQ(Limits.depth, 7);
  EXPECT_EQ(Limits.nodes, 12345678901LL);
  EXPECT_EQ(Limits.movetime, 300);
  EXPECT_EQ(Limits.mate, 3);
  EXPECT_EQ(Limits.infinite, 1);
  EXPECT_EQ(Limits.ponder, 1);
  EXPECT_EQ(Limits.start_time, l.s.received);

  args = "depth";  // a keyword at the end has no value
  uci_parse_go(&l.s, args.data());
  EXPECT_EQ(Limits.depth, 0);
  EXPECT_EQ(Limits.infinite, 0);
  args = "depth x movetime";
  uci_parse_go(&l.s, args.data());
  EXPECT_EQ(Limits.depth, 0);
  EXPECT_EQ(Limits.movetime, 0);
}

TEST(UciGo, SearchMoves) {
  Loop l;
  std::string args = "depth 3 searchmoves e2e4 zz d2d4";
  uci_parse_go(&l.s, args.data());
  ASSERT_EQ(Limits.num_searchmoves, 3);
  EXPECT_EQ(Limits.searchmoves[0], make_move(SQ_E2, SQ_E4));
  EXPECT_EQ(Limits.searchmoves[1], MOVE_NONE);
  EXPECT_EQ(Limits.searchmoves[2], make_move(SQ_D2, SQ_D4));
  EXPECT_EQ(Limits.depth, 3);
  std::string many = "searchmoves";
  for (int i = 0; i < 300; i++)
    many += " g1f3";
  uci_parse_go(&l.s, many.data());
  EXPECT_EQ(Limits.num_searchmoves, 256);
  // A limit after the list ends it.
  args = "searchmoves e2e4 d2d4 depth 12 movetime 50";
  uci_parse_go(&l.s, args.data());
  EXPECT_EQ(Limits.num_searchmoves, 2);
  EXPECT_EQ(Limits.depth, 12);
  EXPECT_EQ(Limits.movetime, 50);
}

TEST(UciGetline, GrowsAndKeepsTheNewline) {
  std::string big(5000, 'x');
  std::string text = "ab\n" + big + "\nlast";
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  fwrite(text.data(), 1, text.size(), f);
  rewind(f);
  char *buf = nullptr;
  size_t size = 0;
  EXPECT_EQ(uci_getline(&buf, &size, f), 3u);
  EXPECT_STREQ(buf, "ab\n");
  EXPECT_EQ(uci_getline(&buf, &size, f), 5001u);
  EXPECT_EQ(std::string(buf), big + "\n");
  EXPECT_GT(size, 5001u);
  EXPECT_EQ(uci_getline(&buf, &size, f), 4u);
  EXPECT_STREQ(buf, "last");
  EXPECT_EQ(uci_getline(&buf, &size, f), 0u);
  free(buf);
  fclose(f);
}

// Growing by a fixed step made a long line cost time quadratic in its
// length (minutes for a few megabytes under a sanitizer): lines of rising
// length must take few distinct buffer sizes, and still come back whole.
TEST(UciGetline, GrowthIsGeometric) {
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  const int lines = 100;
  for (int i = 1; i <= lines; i++) {
    std::string l(size_t(i) * 1000, char('a' + i % 26));
    fputs((l + "\n").c_str(), f);
  }
  rewind(f);
  char *buf = nullptr;
  size_t size = 0;
  std::vector<size_t> sizes;
  for (int i = 1; i <= lines; i++) {
    ASSERT_EQ(uci_getline(&buf, &size, f), size_t(i) * 1000 + 1);
    ASSERT_EQ(std::string(buf), std::string(size_t(i) * 1000, char('a' + i % 26)) + "\n");
    if (sizes.empty() || sizes.back() != size)
      sizes.push_back(size);
  }
  EXPECT_LE(sizes.size(), 20u);  // 100 with a step of 100 bytes, 11 when doubling
  free(buf);
  fclose(f);
}

// ---- Through the binary ----

#ifndef TARVIK_VERSION
#define TARVIK_VERSION ""
#endif

// Name, then the release version or the six-digit build date, then the
// processor variant and the NUMA tag.
void expect_banner(const std::string &line) {
  ASSERT_EQ(line.rfind("Tarvik ", 0), 0u) << line;
  size_t end = line.find(' ', 7);
  ASSERT_NE(end, std::string::npos) << line;
  std::string stamp = line.substr(7, end - 7);
  if (*TARVIK_VERSION)
    EXPECT_EQ(stamp, TARVIK_VERSION);
  else
    EXPECT_TRUE(stamp.size() == 6 && stamp.find_first_not_of("0123456789") == std::string::npos)
        << line;
  EXPECT_EQ(line.substr(end), " " TARVIK_ARCH " NUMA by the Tarvik developers");
}

TEST(UciBinary, BannerComesFirst) {
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{}, {"isready"}, {"d"}}) {
    EngineRun r = run_engine({"isready", "quit"}, args);
    ASSERT_TRUE(r.finished);
    ASSERT_FALSE(r.out.empty());
    expect_banner(r.out[0]);
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(UciBinary, HelpAndVersionPrintAndExit) {
  for (const char *opt : {"--version", "-v"}) {
    EngineRun version = run_engine({"isready"}, {opt});
    ASSERT_TRUE(version.finished);
    EXPECT_EQ(version.exit_code, 0) << opt;
    ASSERT_EQ(version.out.size(), 1u) << opt;
    expect_banner(version.out[0]);
  }
  for (const char *opt : {"--help", "-h"}) {
    EngineRun help = run_engine({"isready"}, {opt});
    ASSERT_TRUE(help.finished);
    EXPECT_EQ(help.exit_code, 0) << opt;
    ASSERT_GE(help.out.size(), 3u) << opt;
    expect_banner(help.out[0]);
    EXPECT_EQ(help.out[1].rfind("Usage: tarvik", 0), 0u) << opt;
    EXPECT_EQ(std::count(help.out.begin(), help.out.end(), "readyok"), 0) << opt;
  }
}

// A mistyped option is refused with the usage on standard error and status
// 2, the way command-line tools fail; it is never run as a command.
TEST(UciBinary, UnknownOptionsGiveTheUsageAndStatusTwo) {
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"--helpme"}, {"-x"}, {"--version", "x"}, {"-h", "bench"}, {"-"}}) {
    EngineRun r = run_engine({"isready"}, args);
    ASSERT_TRUE(r.finished) << join(args);
    EXPECT_EQ(r.exit_code, 2) << join(args);
    ASSERT_EQ(r.out.size(), 1u) << join(args) << ": " << r.out.back();
    expect_banner(r.out[0]);
    EXPECT_NE(r.err.find("unknown option '" + args[0] + "'\nUsage: tarvik"), std::string::npos)
        << r.err;
  }
  // Words without the dash are still one command run once.
  EngineRun r = run_engine({"isready"}, {"helpme", "-x"});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.out.size(), 2u);
  EXPECT_EQ(r.out[1], "Unknown command: helpme -x ");
}

TEST(UciBinary, ArgumentsAreOneCommandRunOnce) {
  EngineProcess e({"position", "fen", "8/8/8/8/8/8/8/K6k", "w", "-", "-", "0", "1"});
  // Input is never read: isready would answer otherwise.
  e.send("isready");
  ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS));
  EXPECT_EQ(e.exit_code(), 0);
  for (const auto &l : e.out_lines())
    EXPECT_NE(l, "readyok");

  EngineRun r = run_engine({}, {"perft", "1"});
  ASSERT_TRUE(r.finished);
  int moves = 0;
  for (const auto &l : r.out)
    moves += l.size() == 7 && l.substr(4) == ": 1";
  EXPECT_EQ(moves, 20);
  EXPECT_NE(r.err.find("Nodes searched  : 20\n"), std::string::npos);
}

TEST(UciBinary, DisplayAfterMoves) {
  EngineRun r = run_engine({"position startpos moves e2e4 e7e5", "d", "quit"});
  ASSERT_TRUE(r.finished);
  std::string out;
  for (const auto &l : r.out)
    out += l + "\n";
  EXPECT_NE(out.find("\n | r | n | b | q | k | b | n | r |\n"), std::string::npos);
  EXPECT_NE(out.find(" |   |   |   |   | p |   |   |   |\n +---"), std::string::npos);
  EXPECT_NE(out.find("\nFen: rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2\nKey: "),
            std::string::npos);
  EXPECT_NE(out.find("\nCheckers: \n"), std::string::npos);
}

TEST(UciBinary, DisplayShowsTablebaseResults) {
  std::string tb = shared_path("tb");
  if (tb.empty())
    return;
  EngineRun r = run_engine({"setoption name TabrixPath value " + tb,
                            "position fen 1K6/8/8/5P2/8/2k5/8/8 w - - 0 1", "d",
                            "position fen 8/5p2/6k1/K7/8/8/8/8 w - - 0 1", "d",
                            "position fen r3k3/8/8/8/8/8/8/4K3 w q - 0 1", "d", "quit"});
  ASSERT_TRUE(r.finished);
  std::vector<std::string> tb_lines;
  for (const auto &l : r.out)
    if (l.rfind("Tablebases ", 0) == 0)
      tb_lines.push_back(l);
  // Values are right-aligned in four characters; the flag says how they were found.
  ASSERT_EQ(tb_lines.size(), 4u);  // nothing for the position with a castling right
  EXPECT_EQ(tb_lines[0].substr(0, 21), "Tablebases WDL:    2 ");
  EXPECT_EQ(tb_lines[1].substr(0, 21), "Tablebases DTZ:    1 ");
  EXPECT_EQ(tb_lines[2].substr(0, 21), "Tablebases WDL:   -2 ");
  EXPECT_EQ(tb_lines[3].substr(0, 21), "Tablebases DTZ:   -2 ");
  for (const auto &l : tb_lines)
    EXPECT_TRUE(l.substr(21) == "(1)" || l.substr(21) == "(2)") << l;
  // The lines come right after the checkers line.
  for (size_t i = 1; i < r.out.size(); i++) {
    if (r.out[i].rfind("Tablebases WDL", 0) == 0) {
      EXPECT_EQ(r.out[i - 1], "Checkers: ");
    }
  }
}

#ifndef _WIN32
// A FIFO where a table file is expected blocked the open for ever: at the
// scan of the folder (a WDL name) or at the first DTZ probe (a DTZ name).
// It counts as no file, and the engine keeps answering.
TEST(UciBinary, FifosAmongTheTablebasesAreSkipped) {
  std::string tb = shared_path("tb");
  if (tb.empty())
    return;
  struct Case {
    const char *fifo, *real;  // file names in the folder
    const char *found;
  } cases[] = {{"KPvK.rtbw", nullptr, "info string Found 0 tablebases."},
               {"KPvK.rtbz", "KPvK.rtbw", "info string Found 1 tablebases."}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fifo);
    TempDir dir("tarvik_fifo_");
    ASSERT_EQ(mkfifo((dir.path() + "/" + c.fifo).c_str(), 0600), 0);
    if (c.real) {
      ASSERT_TRUE(dir.link(c.real, tb + "/" + c.real));
    }
    EngineProcess e;
    e.send("setoption name TabrixPath value " + dir.path());
    ASSERT_TRUE(e.ready());
    e.send("position fen 8/8/8/8/8/2k5/4P3/4K3 w - - 0 1");
    e.send("d");
    ASSERT_TRUE(e.ready());
    std::vector<std::string> seen;
    for (const auto &l : e.out_lines())
      if (l.rfind("info string Found", 0) == 0 || l.rfind("Tablebases DTZ", 0) == 0)
        seen.push_back(l);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], c.found);
    if (c.real) {  // the WDL table answers; the DTZ probe finds no table
      EXPECT_EQ(seen, (std::vector<std::string>{c.found, "Tablebases DTZ:    0 (0)"}));
    }
    e.send("quit");
    ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS));
  }
}
#endif

TEST(UciBinary, EvalIsFromWhitesPointOfView) {
  // A position and its colour mirror with the other side to move.
  EngineRun r = run_engine(
      {"position fen r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", "eval",
       "position fen rnbqkb1r/pppp1ppp/5n2/4p3/4P3/2N5/PPPP1PPP/R1BQKBNR b KQkq - 2 3", "eval",
       "position fen 4k3/8/8/8/8/8/8/QQQ1K3 b - - 0 1", "eval", "quit"});
  ASSERT_TRUE(r.finished);
  std::vector<std::pair<int, int>> evals;
  for (const auto &l : r.out) {
    int v, cp;
    if (sscanf(l.c_str(), "Evaluation: %d (cp %d)", &v, &cp) == 2)
      evals.push_back({v, cp});
  }
  ASSERT_EQ(evals.size(), 3u);
  EXPECT_EQ(evals[0].first, -evals[1].first);
  for (const auto &e : evals)
    EXPECT_EQ(e.second, e.first * 100 / 248);
  EXPECT_GT(evals[2].first, 3 * 2000);  // three white queens, Black to move
}

TEST(UciBinary, Perft5OfTheStartPosition) {
  EngineRun r = run_engine({"perft 5"});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0);
  const char *expected[] = {
      "a2a3: 181046", "b2b3: 215255", "c2c3: 222861", "d2d3: 328511", "e2e3: 402988",
      "f2f3: 178889", "g2g3: 217210", "h2h3: 181044", "a2a4: 217832", "b2b4: 216145",
      "c2c4: 240082", "d2d4: 361790", "e2e4: 405385", "f2f4: 198473", "g2g4: 214048",
      "h2h4: 218829", "b1a3: 198572", "b1c3: 234656", "g1f3: 233491", "g1h3: 198502",
  };
  std::vector<std::string> got;
  for (const auto &l : r.out)
    if (l.find(": ") == 4)
      got.push_back(l);
  // Generation order is the move generator's; compare as a set.
  std::sort(got.begin(), got.end());
  std::vector<std::string> want(std::begin(expected), std::end(expected));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_NE(r.err.find("\nPosition: 1/1\n"), std::string::npos);
  EXPECT_NE(r.err.find("\n===========================\nTotal time (ms) : "), std::string::npos);
  EXPECT_NE(r.err.find("\nNodes searched  : 4865609\nNodes/second    : "), std::string::npos);
  for (const auto &l : r.out)
    EXPECT_EQ(l.find("Nodes"), std::string::npos);
}

TEST(UciBinary, BenchPerftOverTheBuiltInPositions) {
  EngineRun r = run_engine({}, {"bench", "16", "1", "4", "default", "perft"}, 120000);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0);
  for (int i = 1; i <= 37; i++)
    EXPECT_NE(r.err.find("\nPosition: " + std::to_string(i) + "/37\n"), std::string::npos) << i;
  // The statistics end the output: three lines after the rule.
  size_t rule = r.err.rfind("\n===========================\n");
  ASSERT_NE(rule, std::string::npos);
  std::string tail = r.err.substr(rule + 29);
  ASSERT_EQ(std::count(tail.begin(), tail.end(), '\n'), 3) << tail;
  EXPECT_EQ(tail.rfind("Total time (ms) : ", 0), 0u);
  EXPECT_NE(tail.find("\nNodes searched  : "), std::string::npos);
  EXPECT_NE(tail.find("\nNodes/second    : "), std::string::npos);
  // The per-move counts sum to the total.
  uint64_t sum = 0;
  for (const auto &l : r.out) {
    size_t c = l.find(": ");
    if (c == 4 || c == 5)
      sum += std::strtoull(l.c_str() + c + 2, nullptr, 10);
  }
  uint64_t total = std::strtoull(tail.c_str() + tail.find("searched  : ") + 12, nullptr, 10);
  EXPECT_EQ(sum, total);
  EXPECT_GT(total, 0u);
}

TEST(UciBinary, BenchPerftCurrentAndFiles) {
  EngineRun r = run_engine(
      {"position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
       "bench 16 1 3 current perft", "bench 16 1 2 /nonexistent/file.epd perft", "isready"});
  ASSERT_TRUE(r.finished);
  EXPECT_NE(r.err.find("Nodes searched  : 97862\n"), std::string::npos);
  EXPECT_NE(r.err.find("Unable to open file /nonexistent/file.epd\n"), std::string::npos);
  EXPECT_EQ(r.out.back(), "readyok");
}

TEST(UciBinary, UnknownCommandsAndEmptyLines) {
  EngineRun r = run_engine({"", "   ", "foo bar  baz", "Isready", "isready"});
  ASSERT_TRUE(r.finished);
  std::vector<std::string> want = {
      "Unknown command:  ", "Unknown command:  ", "Unknown command: foo bar  baz",
      "Unknown command: Isready ", "readyok"};
  std::vector<std::string> got;
  for (size_t i = 1; i < r.out.size(); i++)
    if (r.out[i].rfind("info string", 0) != 0)
      got.push_back(r.out[i]);
  EXPECT_EQ(got, want);
}

// Malformed input of every kind: no crash, no hang, and isready still answers.
TEST(UciBinary, MalformedInputIsSurvived) {
  std::string huge(100 * 1024, 'x');
  std::string many_moves = "go depth 1 searchmoves";
  for (int i = 0; i < 400; i++)
    many_moves += " e2e4";
  std::string long_fen = "position fen " + std::string(300, '8') + " w - - 0 1";
  std::string long_moves = "position startpos moves";
  for (int i = 0; i < 2000; i++)
    long_moves += (i % 2) ? " g8f6 f6g8" : " g1f3 f3g1";
  const std::vector<std::string> inputs = {
      "",
      huge,
      "position " + huge,
      "position fen",
      "position fen ",
      "position fen garbage",
      "position fen rnbqkbnr/pppppppp/8/8",
      "position fen 8/8/8/8/8/8/8/8 w - - 0 1",
      "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves " + huge,
      long_fen,
      long_moves,
      "position startpos moves e2e5 e7e5",
      "position startpos moves e7e8q",
      "position startpos moves",
      "position moves e2e4",
      "position",
      "setoption",
      "setoption name",
      "setoption name Hash value",
      "setoption name Hash value 99999999999999999999",
      "setoption name Threads value -5",
      "setoption name " + huge + " value 1",
      "setoption name Debug Log File value " + huge,
      "go depth",
      "go wtime btime winc binc movestogo nodes movetime mate",
      many_moves,
      "go searchmoves",
      "stop",
      "ponderhit",
      "d " + huge,
      "perft",
      "perft x",
      "perft -3",
      "perft 999",
      "bench 16 1 1 /nonexistent perft",
      "bench x x x x x",
      "\t \t",
  };
  for (const auto &in : inputs) {
    EngineProcess e;
    ASSERT_TRUE(e.send(in)) << in.substr(0, 60);
    ASSERT_TRUE(e.send("isready"));
    EXPECT_TRUE(e.wait_line("readyok", HANG_GUARD_MS)) << in.substr(0, 60);
    e.send("quit");
    ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS)) << in.substr(0, 60);
    EXPECT_TRUE(e.exited_normally()) << in.substr(0, 60);
    EXPECT_EQ(e.exit_code(), 0) << in.substr(0, 60);
  }
}

TEST(UciBinary, EndOfInputActsAsQuit) {
  EngineProcess e;
  ASSERT_TRUE(e.ready());
  ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS));
  EXPECT_EQ(e.exit_code(), 0);
}

// Commands piped in: a search with a limit of its own runs to its limit and
// answers before the engine quits; an open-ended one is stopped at once.
TEST(UciBinary, EndOfInputLetsALimitedSearchFinish) {
  const std::string legal =
      "position fen r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1";
  auto last_nodes = [](const std::vector<std::string> &out) {
    for (size_t i = out.size(); i-- > 0;)
      if (size_t at = out[i].find(" nodes "); at != std::string::npos)
        return std::stoll(out[i].substr(at + 7));
    return 0LL;
  };
  const struct {
    std::string position, go;
    std::function<bool(const EngineRun &, int64_t elapsed)> done;
  } cases[] = {
      {"position startpos", "go depth 9",
       [](const EngineRun &r, int64_t) {
         return r.out.size() >= 2 && r.out[r.out.size() - 2].rfind("info depth 9 ", 0) == 0;
       }},
      {"position startpos", "go nodes 30000",
       [&](const EngineRun &r, int64_t) { return last_nodes(r.out) >= 15000; }},
      {"position startpos", "go movetime 300",
       [&](const EngineRun &r, int64_t elapsed) {
         return elapsed >= 300 && last_nodes(r.out) > 0;
       }},
      {"position startpos", "go wtime 2000 btime 2000",
       [&](const EngineRun &r, int64_t) { return last_nodes(r.out) > 0; }},
      {legal, "go mate 2",
       [](const EngineRun &r, int64_t) {
         return r.out.size() >= 2 && r.out.back().rfind("bestmove d5f6", 0) == 0 &&
                r.out[r.out.size() - 2].find(" score mate 2 ") != std::string::npos;
       }},
  };
  for (const auto &c : cases) {
    int64_t t0 = EngineProcess::now_ms();
    EngineRun r = run_engine({c.position, c.go});
    int64_t elapsed = EngineProcess::now_ms() - t0;
    ASSERT_TRUE(r.finished) << c.go;
    EXPECT_EQ(r.exit_code, 0) << c.go;
    ASSERT_FALSE(r.out.empty()) << c.go;
    EXPECT_EQ(r.out.back().rfind("bestmove ", 0), 0u) << c.go;
    EXPECT_TRUE(c.done(r, elapsed))
        << c.go << " answered after " << elapsed << " ms: " << r.out.back();
  }
  for (const char *go : {"go infinite", "go ponder wtime 1000 btime 1000"}) {
    EngineRun r = run_engine({"position startpos", go});
    ASSERT_TRUE(r.finished) << go;
    EXPECT_EQ(r.exit_code, 0) << go;
    ASSERT_FALSE(r.out.empty()) << go;
    EXPECT_EQ(r.out.back().rfind("bestmove ", 0), 0u) << go;
  }
}

// Lines ending in CR LF, as interfaces on Windows send them, read as plain
// lines, and no answer carries a CR of its own.
TEST(UciBinary, CrLfLinesReadAsPlainLines) {
  EngineRun r = run_engine({"uci\r", "isready\r", "position startpos moves e2e4 e7e5\r", "d\r",
                            "go depth 3\r", "quit\r"});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> seen;
  for (const std::string &l : r.out) {
    EXPECT_EQ(l.find('\r'), std::string::npos) << l;
    EXPECT_NE(l.rfind("Unknown command", 0), 0u) << l;
    if (l == "uciok" || l == "readyok" || l.rfind("Fen: ", 0) == 0 || l.rfind("bestmove ", 0) == 0)
      seen.push_back(l.substr(0, 9));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"uciok", "readyok", "Fen: rnbq", "bestmove "}));
  EXPECT_TRUE(std::find(r.out.begin(), r.out.end(),
                        "Fen: rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2") !=
              r.out.end());
}

// ---- Search control through the binary ----

// Commands that would change what a running search uses are refused, the
// loop keeps reading, and isready answers at once.
TEST(UciSearch, CommandsHeldBackDuringASearch) {
  EngineProcess e;
  ASSERT_TRUE(e.ready());
  e.send("go infinite");
  ASSERT_TRUE(e.wait_prefix("info depth 2 ", HANG_GUARD_MS));
  struct Case {
    const char *cmd, *reply;
  } cases[] = {
      {"ucinewgame", "info string ucinewgame ignored: search running"},
      {"setoption name Clear Hash", "info string Clear Hash ignored: search running"},
      {"setoption name TabrixPath value /nowhere",
       "info string TabrixPath ignored: search running"},
      {"bench 16 1 1 default perft", "info string bench ignored: search running"},
      {"perft 3", "info string perft ignored: search running"},
  };
  for (const Case &c : cases) {
    e.send(c.cmd);
    EXPECT_TRUE(e.wait_line(c.reply, HANG_GUARD_MS)) << c.cmd;
  }
  // Answered while the infinite search runs: it does not wait for it.
  e.send("setoption name Hash value 1");
  EXPECT_TRUE(e.ready());
  e.send("stop");
  ASSERT_TRUE(e.wait_prefix("bestmove ", HANG_GUARD_MS));
  // After the search the same commands work again.
  e.send("perft 1");
  EXPECT_TRUE(e.wait_prefix("e2e4: 1", HANG_GUARD_MS));
  e.send("quit");
  ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS));
  EXPECT_EQ(e.err_text().find("Position: "), e.err_text().rfind("Position: "));  // one perft ran
}

// A "go" during a search that would not end soon by itself: the running
// search is stopped and answers, then the new one runs; the loop reads on,
// so "stop", "isready" and "quit" are answered at once.
TEST(UciSearch, GoDuringASearchAnswersThatSearchFirst) {
  EngineProcess e;
  ASSERT_TRUE(e.ready());
  const char *start = "position startpos",
             *mated = "position fen R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1";
  struct Case {
    const char *position, *go, *running;  // the line that shows the first search runs
  } cases[] = {
      {start, "go depth 60", "info depth 2 "},
      {start, "go mate 3", "info depth 2 "},
      {start, "go nodes 100000000000", "info depth 2 "},
      {start, "go infinite", "info depth 2 "},
      {start, "go ponder", "info depth 2 "},
      {mated, "go infinite", "info depth 0 "},  // parked without an iteration
      {mated, "go ponder", "info depth 0 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.position) + " / " + c.go);
    e.send(c.position);
    size_t first = e.mark();
    e.send(c.go);
    ASSERT_TRUE(e.wait_prefix(c.running, HANG_GUARD_MS));
    e.send("go depth 1");
    e.send("stop");
    ASSERT_TRUE(e.ready());
    // One answer for each "go" (the stop may reach the second search first).
    int best = 0;
    auto answered = [&] {
      best = 0;
      for (size_t i = first; i < e.out_lines().size(); i++)
        best += e.out_lines()[i].rfind("bestmove ", 0) == 0;
      return best >= 2;
    };
    if (!answered())
      e.wait_for([&](const std::string &) { return answered(); }, HANG_GUARD_MS);
    EXPECT_TRUE(e.ready());  // nothing more is on its way
    answered();
    EXPECT_EQ(best, 2);
  }
  e.send("quit");
  ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS));
  EXPECT_EQ(e.exit_code(), 0);
}

// Piped in at once: the second "go" ends the first search, yet only after
// its first iteration, so both answers are searched moves.
TEST(UciSearch, GoRightAfterGoAnswersBothWithSearchedMoves) {
  for (int run = 0; run < 8; run++) {  // without the wait, 19 runs in 20 answered unsearched
    EngineRun r =
        run_engine({"go depth 6", "go depth 5", "isready"});  // end of input lets it finish
    ASSERT_TRUE(r.finished);
    int best = 0;
    bool scored = false;
    for (const auto &l : r.out) {
      if (l.rfind("info depth ", 0) == 0 && l.find(" score ") != std::string::npos)
        scored = true;
      if (l.rfind("bestmove ", 0) == 0) {
        EXPECT_TRUE(scored) << "answer " << best + 1 << " of run " << run << " unsearched: " << l;
        best++;
        scored = false;
      }
    }
    EXPECT_EQ(best, 2);
  }
}

#ifdef __linux__
// A number from the process's status file ("Threads:", "VmRSS:" in kB).
long proc_status(long pid, const std::string &field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(in, l);)
    if (l.rfind(field, 0) == 0)
      return std::strtol(l.c_str() + field.size(), nullptr, 10);
  return -1;
}

// bench sizes the pool and the table for itself; when it ends the options'
// sizes are in effect again. Seen from outside: the process's thread count, and
// its resident memory, since every page of the table is committed.
TEST(UciSearch, BenchLeavesTheConfiguredThreadsAndHash) {
  for (const char *bench : {"bench 16 1 1", "bench 16 3 4"}) {
    SCOPED_TRACE(bench);
    EngineProcess e;
    e.send("setoption name Threads value 4");
    e.send("setoption name Hash value 256");
    ASSERT_TRUE(e.ready());
    long threads = proc_status(e.pid(), "Threads:");
    ASSERT_GT(threads, 4);
    EXPECT_GT(proc_status(e.pid(), "VmRSS:"), 250L << 10);
    e.send(bench);
    // "d" answers once the benchmark is over, and unlike "isready" applies
    // nothing: the options' sizes must be back already.
    e.send("d");
    ASSERT_TRUE(e.wait_prefix("Fen: ", HANG_GUARD_MS));
    EXPECT_EQ(proc_status(e.pid(), "Threads:"), threads);
    ASSERT_TRUE(e.ready());
    e.send("position startpos");
    e.send("go depth 1");
    ASSERT_TRUE(e.wait_prefix("bestmove ", HANG_GUARD_MS));
    EXPECT_EQ(proc_status(e.pid(), "Threads:"), threads);
    EXPECT_GT(proc_status(e.pid(), "VmRSS:"), 250L << 10);
  }
}
#endif

// The recorded signature checks the default bench; these are other depths,
// each run twice in fresh processes over all 37 positions.
TEST(UciSearch, BenchIsDeterministicWithOneThread) {
  for (const char *depth : {"5", "8"}) {
    SCOPED_TRACE(std::string("depth ") + depth);
    auto nodes = [&] {
      EngineRun r = run_engine({}, {"bench", "16", "1", depth}, 300000);
      EXPECT_TRUE(r.finished);
      EXPECT_EQ(r.exit_code, 0);
      size_t p = r.err.rfind("Nodes searched  : ");
      EXPECT_NE(p, std::string::npos) << r.err;
      int positions = 0;
      for (const auto &l : r.out)
        positions += l.rfind("bestmove ", 0) == 0;
      EXPECT_EQ(positions, 37);
      return p == std::string::npos ? 0 : std::strtoull(r.err.c_str() + p + 18, nullptr, 10);
    };
    uint64_t a = nodes(), b = nodes();
    EXPECT_GT(a, 0u);
    EXPECT_EQ(a, b);
  }
}
