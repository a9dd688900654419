/*
 * Tests the making of training data from the single record up to whole runs. Records are built
 * from positions, then unpacked, turned into text and read back, and must come out byte for byte
 * the same. Single games are played directly with play_game, and full runs go through run_datagen,
 * which starts the generator in this process, waits for it and reads the file it wrote. The
 * genfens and stop tests start the engine as a separate process, since they depend on its command
 * line, its input and its exit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/notation.h"
#include "datagen/datagen.h"
#include "datagen/record.h"
#include "datagen/selfplay.h"
#include "out_capture.h"
#include "search/solo.h"
#include "tablebase/tbprobe.h"
#include "test_files.h"
#include "test_pos.h"
#include "uci_harness.h"

namespace {

// A name gives the same path throughout one test run, so whoever creates the file removes it after
// reading; a leftover would be seen by the next user of that name.
std::string temp_file(const std::string &name) {
  return (std::filesystem::temp_directory_path() /
          ("tarvik_datagen_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + name))
      .string();
}

// A file that cannot be opened reads as empty. The test of stopped runs relies on this while it
// waits for the engine to create its output.
std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<Record> read_records(const std::string &path) {
  std::string bytes = file_bytes(path);
  // The division drops an incomplete record at the end, so a torn file is not noticed here; tests
  // that care compare the byte count as well.
  std::vector<Record> recs(bytes.size() / RECORD_SIZE);
  // Needs Record to be exactly RECORD_SIZE bytes, without padding.
  std::memcpy(recs.data(), bytes.data(), recs.size() * RECORD_SIZE);
  return recs;
}

// Finds a move by printing every legal one and comparing texts, so it cannot return an illegal
// move. The chess960 flag must match the position because it decides how castling is written: e1g1
// in normal chess, king to rook square such as e1b1 in Chess960. Returns MOVE_NONE when nothing
// matches.
Move legal_move(const Pos *pos, const std::string &text, int chess960) {
  ScoredMove list[MAX_MOVES];
  ScoredMove *end = generate_legal(pos, list);
  char buf[8];
  for (ScoredMove *m = list; m < end; m++)
    if (text == uci_move(buf, m->move, chess960))
      return m->move;
  return MOVE_NONE;
}

// The layout fixed byte by byte for the start position after nothing was
// played, scored 37 with e2e4 in a drawn game.
TEST(TrainingRecord, StartPositionHasTheDocumentedBytes) {
  TestPos tp;
  ASSERT_TRUE(tp.set(StartFEN));
  Record r = record_from_pos(tp.pos, 37, legal_move(tp.pos, "e2e4", 0), RESULT_DRAW);
  const uint8_t want[RECORD_SIZE] = {
      0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,  // occupancy
      0x16, 0x42, 0x25, 0x61, 0x00, 0x00, 0x00, 0x00,  // white pieces and pawns
      0x88, 0x88, 0x88, 0x88, 0x9E, 0xCA, 0xAD, 0xE9,  // black pawns and pieces
      0x25, 0x00,                                      // score
      0x0C, 0x07,                                      // e2 = 12, e4 = 28
      0x02, 0x00, 0x01, 0x00};                         // white, draw; counters
  // Compared as vectors so that a failure prints both byte sequences.
  EXPECT_EQ(std::vector<uint8_t>(r.bytes, r.bytes + RECORD_SIZE),
            std::vector<uint8_t>(want, want + RECORD_SIZE));
}

// The FEN is also the expected output of record_fen and is compared as a string, so it must be
// written exactly as that function prints it, counters and castling letters included.
struct RoundTripCase {
  const char *what;
  const char *fen;
  int chess960;
  const char *move;  // UCI notation of the position's kind
  int score;         // side to move's view
  int result;
  // Counted from 0 for the a-file, -1 without an en passant square: f6 gives 5 and a3 gives 0.
  int ep_file;
};

const RoundTripCase ROUND_TRIP[] = {
    {"castling both sides", "r3k2r/pppq1ppp/2n2n2/3pp3/3PP3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 4 10", 0,
     "e1g1", 120, RESULT_WHITE_WINS, -1},
    {"one right each", "r3k2r/8/8/8/8/8/8/R3K2R b Kq - 0 30", 0, "e8c8", -35, RESULT_DRAW, -1},
    {"Chess960 castling", "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", 1, "e1b1", 0,
     RESULT_BLACK_WINS, -1},
    {"en passant", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", 0, "e5f6", 60,
     RESULT_WHITE_WINS, 5},
    {"black en passant", "rnbqkbnr/pppp1ppp/8/8/Pp6/8/1PPPPPPP/RNBQKBNR b KQkq a3 0 3", 0, "b4a3",
     -7, RESULT_DRAW, 0},
    {"promotion", "8/1P4k1/8/8/8/8/6K1/3r4 w - - 0 60", 0, "b7b8q", 500, RESULT_WHITE_WINS, -1},
    {"underpromotion", "8/8/8/8/8/6k1/1p6/4K3 b - - 0 70", 0, "b2b1n", -31000, RESULT_BLACK_WINS,
     -1},
    {"high counters", "8/8/4k3/8/8/3K4/8/7R b - - 99 300", 0, "e6e5", -900, RESULT_WHITE_WINS, -1},
    {"no move", "4k3/8/8/8/8/8/8/4K3 w - - 100 9999", 0, "", 0, RESULT_DRAW, -1},
};

// Write, read and the text form, field by field, for every kind of state
// the record must carry.
TEST(TrainingRecord, RoundTripsThroughBinaryAndText) {
  for (const RoundTripCase &c : ROUND_TRIP) {
    SCOPED_TRACE(c.what);
    TestPos tp;
    ASSERT_TRUE(tp.set(c.fen, c.chess960));
    // An empty move text stands for a record without a best move.
    Move m = *c.move ? legal_move(tp.pos, c.move, c.chess960) : MOVE_NONE;
    // Catches a mistyped move in the table, which would otherwise turn the case into another test
    // of MOVE_NONE.
    ASSERT_EQ(m != MOVE_NONE, *c.move != 0);
    Record r = record_from_pos(tp.pos, c.score, m, c.result);

    RecordFields f = record_unpack(r);
    EXPECT_EQ(f.occupancy, pieces(tp.pos));
    EXPECT_EQ(f.score, c.score);
    EXPECT_EQ(f.black_to_move, stm(tp.pos) == BLACK);
    EXPECT_EQ(f.result, c.result);
    EXPECT_EQ(f.ep_file, c.ep_file);
    EXPECT_EQ(f.chess960, c.chess960 != 0);
    EXPECT_EQ(f.rule50, tp.pos->st->rule50);
    const std::string fen = c.fen;
    // The move number is the last field of the FEN: "... - 4 10" gives "10".
    EXPECT_EQ(std::to_string(f.move_number), fen.substr(fen.rfind(' ') + 1));
    // Pack and unpack are inverse, and the position comes back whole.
    Record again = record_pack(f);
    EXPECT_EQ(0, std::memcmp(again.bytes, r.bytes, RECORD_SIZE));
    EXPECT_EQ(record_fen(r), c.fen);
    TestPos back;
    // This board has not been through set, so st is pointed at the root record by hand before
    // record_to_pos fills the position.
    back.pos->st = back.root();
    ASSERT_TRUE(record_to_pos(r, back.pos));
    EXPECT_EQ(fen_of(back.pos), fen_of(tp.pos));
    // The move is read against the restored position, so this also depends on the board having
    // come back right.
    EXPECT_EQ(record_move(r, back.pos), m);

    std::string text = record_to_text(r);
    Record parsed;
    ASSERT_TRUE(record_from_text(text, &parsed)) << text;
    // Comparing the bytes shows that the text form loses nothing, including castling rights,
    // counters and the Chess960 flag.
    EXPECT_EQ(0, std::memcmp(parsed.bytes, r.bytes, RECORD_SIZE)) << text;
  }
}

TEST(TrainingRecord, TextFormRejectsBrokenLinesAndReadsOtherResultForms) {
  test_tables_init();
  // Apart from the empty line, each entry has one broken part: the board, a score that is no
  // number, an unknown result, a score too large for its two bytes, a missing result, and an
  // illegal move.
  const char *bad[] = {"",
                       "8/8/8/8 w - - 0 1 | 0 | 0.5",  // no kings
                       "4k3/8/8/8/8/8/8/4K3 w - - 0 1 | x | 0.5",
                       "4k3/8/8/8/8/8/8/4K3 w - - 0 1 | 10 | 2",
                       "4k3/8/8/8/8/8/8/4K3 w - - 0 1 | 99999 | 0.5",
                       "4k3/8/8/8/8/8/8/4K3 w - - 0 1 | 10",
                       "4k3/8/8/8/8/8/8/4K3 w - - 0 1 | 10 | 0.5 | e2e4"};  // move not legal
  for (const char *line : bad) {
    Record r;
    EXPECT_FALSE(record_from_text(line, &r)) << line;
  }
  const struct {
    const char *result;
    int want;
  } forms[] = {{"1-0", RESULT_WHITE_WINS}, {"1/2-1/2", RESULT_DRAW}, {"0-1", RESULT_BLACK_WINS}};
  for (const auto &f : forms) {
    Record r;
    // With Black to move the score changes sign, from 25 to -25. The result does not: it names the
    // winning colour whoever is to move.
    ASSERT_TRUE(
        record_from_text(std::string("4k3/8/8/8/8/8/8/4K3 b - - 0 1 | 25 | ") + f.result, &r));
    EXPECT_EQ(record_result(r), f.want);
    EXPECT_EQ(record_score(r), -25) << "the text is White's view, the record the mover's";
  }
}

// One game from a book position that the rules or the tables decide at once
// or after a mate in one: the right end and result, and nothing written
// (the mating move's score is a mate score).
TEST(Datagen, GamesEndByTheRulesAndTheTablebases) {
  test_tables_init();
  std::string tb = shared_path("tb");
  // Without the table files the test ends here and passes with nothing checked.
  if (tb.empty())
    return;
  // Keeps what TB_init prints out of the test output.
  captured([&] { TB_init(tb.c_str()); });
  const struct {
    const char *fen;
    GameEnd end;
    int result;
    // How many moves were searched: 0 when the first position is already decided, 1 when a mating
    // move has to be found first.
    int searched;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", END_TABLEBASE, RESULT_WHITE_WINS, 0},
      {"4k3/8/8/8/8/8/8/3QK3 b - - 0 1", END_TABLEBASE, RESULT_WHITE_WINS, 0},
      {"4k3/8/8/8/8/8/r7/4K2R w - - 0 1", END_TABLEBASE, RESULT_DRAW, 0},
      {"4k3/8/8/8/8/8/8/4KN2 w - - 0 1", END_MATERIAL, RESULT_DRAW, 0},
      {"4k3/8/8/8/8/8/r7/R3K3 w - - 100 80", END_FIFTY, RESULT_DRAW, 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 100 80", END_FIFTY, RESULT_DRAW, 0},
      {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 30", END_MATE, RESULT_WHITE_WINS, 1},
      {"3r2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 30", END_MATE, RESULT_BLACK_WINS, 1},
  };
  // The searcher is given this address, so the flag is declared first and outlives solo_free. It
  // stays 0 throughout.
  std::atomic<uint8_t> never{0};
  SearchThread *searcher = solo_create(1, &never);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fen);
    // With a single line in the book, the game can start from this FEN alone. The settings hold a
    // pointer to the vector, so it must live as long as they do.
    std::vector<std::string> book = {c.fen};
    GameSettings g{{&book, 0, false, VALUE_INFINITE, 200}, DEFAULT_ADJUDICATION, 200, 0};
    GameBoard board(g);
    Rng rng{1};
    std::vector<Record> recs;
    // One searcher serves all the cases, so the setup is repeated before each game.
    solo_run_setup();
    GameOutcome o = play_game(&board, searcher, &rng, g, &recs);
    EXPECT_EQ(o.end, c.end);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.searched, c.searched);
    EXPECT_TRUE(recs.empty());
  }
  solo_free(searcher);
  TB_init("");
}

// The threads of a run draw from streams of one seed; streams that were the
// same sequence shifted made threads play each other's games.
TEST(Datagen, ThreadStreamsShareNoDraws) {
  std::set<uint64_t> seen;
  for (uint64_t seed : {1, 2})
    for (uint64_t k = 0; k < 8; k++) {
      // Two generators made from the same seed and index must agree draw for draw, or a run could
      // not be repeated.
      Rng r = Rng::stream(seed, k), again = Rng::stream(seed, k);
      for (int i = 0; i < 1000; i++) {
        uint64_t v = r.next();
        EXPECT_EQ(v, again.next());
        seen.insert(v);
      }
    }
  // Two seeds with eight streams of 1000 draws make 16000 values. One shared value would make the
  // set smaller, and streams shifted against each other would share hundreds.
  EXPECT_EQ(seen.size(), 16000u);
}

// The raw bytes are kept beside the records because reading records hides an incomplete one at the
// end.
struct RunOutput {
  std::vector<Record> records;
  std::string bytes;
};

// Takes the arguments of the datagen command without "out", which is added here. Failures are
// reported with EXPECT because ASSERT cannot be used in a function that returns a value.
RunOutput run_datagen(const std::string &args, const std::string &name) {
  test_tables_init();
  std::string path = temp_file(name);
  DatagenConfig c;
  std::string error;
  EXPECT_TRUE(datagen_parse((args + " out " + path).c_str(), &c, &error)) << error;
  EXPECT_TRUE(datagen_start(c, &error)) << error;
  // The file may be read and removed only after the run has ended; before that, records could
  // still be missing.
  datagen_wait();
  RunOutput o{read_records(path), file_bytes(path)};
  std::filesystem::remove(path);
  return o;
}

TEST(Datagen, SameSeedGivesTheSameFileOtherSeedsOtherGames) {
  RunOutput a = run_datagen("positions 150 nodes 400 seed 5", "a.tvd");
  RunOutput b = run_datagen("positions 150 nodes 400 seed 5", "b.tvd");
  RunOutput c = run_datagen("positions 150 nodes 400 seed 6", "c.tvd");
  // Exactly 150 whole records, neither fewer nor a few extra from the last game. The same check on
  // c also makes records[0] valid below.
  ASSERT_EQ(a.bytes.size(), 150 * RECORD_SIZE);
  EXPECT_EQ(a.bytes, b.bytes);
  ASSERT_EQ(c.bytes.size(), 150 * RECORD_SIZE);
  EXPECT_NE(record_fen(a.records[0]), record_fen(c.records[0]));
}

// Every written position is one the filters let through, in a real run that
// also includes Chess960 games.
TEST(Datagen, WrittenPositionsPassTheFilters) {
  for (const char *kind : {"chess960 0", "chess960 1"}) {
    SCOPED_TRACE(kind);
    RunOutput o = run_datagen(std::string("positions 400 nodes 600 seed 3 ") + kind, "f.tvd");
    ASSERT_EQ(o.records.size(), 400u);
    std::set<int> results;
    // The ply is worked out from the move number: White to move at move 9 is 2 * 8 + 0 = 16 and
    // passes, Black to move at move 8 is 2 * 7 + 1 = 15 and fails.
    for (const Record &r : o.records) {
      TestPos tp;
      tp.pos->st = tp.root();
      ASSERT_TRUE(record_to_pos(r, tp.pos)) << record_fen(r);
      SCOPED_TRACE(record_to_text(r));
      Move m = record_move(r, tp.pos);
      ASSERT_NE(m, MOVE_NONE) << "the best move is legal";
      // The filters keep quiet positions: no check, a best move that neither captures nor
      // promotes, and a score below the mate range.
      EXPECT_FALSE(checkers(tp.pos));
      EXPECT_FALSE(is_capture_or_promotion(tp.pos, m));
      EXPECT_LT(std::abs(record_score(r)), VALUE_MATE_IN_MAX_PLY);
      // 16 plies from the start position are never written.
      EXPECT_GE(2 * (record_unpack(r).move_number - 1) + (stm(tp.pos) == BLACK), 16);
      // Index 9 is the digit after "chess960 ".
      EXPECT_EQ(record_unpack(r).chess960, kind[9] == '1');
      results.insert(record_result(r));
    }
    // A result that was never filled in, or was the same for each game, would leave one value in
    // the set.
    EXPECT_GE(results.size(), 2u) << "games end in different ways";
  }
}

TEST(Datagen, ArgumentsAreCheckedByName) {
  // A missing value, values of zero or below, an unknown name, a flag beyond 1 and a word where a
  // number belongs. Each must fail and also leave a message for the user.
  const char *bad[] = {"positions", "positions 0", "threads 0", "nodes -5",
                       "bogus 1",   "chess960 2",  "plies x"};
  for (const char *args : bad) {
    DatagenConfig c;
    std::string error;
    EXPECT_FALSE(datagen_parse(args, &c, &error)) << args;
    EXPECT_FALSE(error.empty());
  }
  DatagenConfig c;
  std::string error;
  ASSERT_TRUE(datagen_parse("threads 3 nodes 777 book None seed 9 out x.tvd", &c, &error));
  EXPECT_EQ(c.threads, 3);
  EXPECT_EQ(c.nodes, 777u);
  EXPECT_EQ(c.seed, 9u);
  EXPECT_EQ(c.out, "x.tvd");
  // "book None" means no book, not a file called None.
  EXPECT_TRUE(c.book.empty());
}

// Runs the engine with the command and quit as arguments and returns the FENs it printed. Other
// output lines are ignored, so tests check the count to notice missing ones.
std::vector<std::string> genfens_lines(const std::string &command) {
  EngineProcess e({command, "quit"});
  EXPECT_TRUE(e.wait_exit(HANG_GUARD_MS));
  std::vector<std::string> fens;
  const std::string prefix = "info string genfens ";
  for (const std::string &l : e.out_lines())
    if (l.rfind(prefix, 0) == 0)
      fens.push_back(l.substr(prefix.size()));
  return fens;
}

// Called the way testing frameworks call it: the command and quit as two
// arguments.
TEST(Genfens, PrintsDistinctLegalUndecidedOpeningsForTheSeed) {
  std::vector<std::string> a = genfens_lines("genfens 24 seed 7 book None");
  ASSERT_EQ(a.size(), 24u);
  // A set drops duplicates, so equal sizes mean that all openings differ.
  EXPECT_EQ(std::set<std::string>(a.begin(), a.end()).size(), a.size());
  for (const std::string &fen : a) {
    TestPos tp;
    ASSERT_TRUE(tp.set(fen)) << fen;
    ScoredMove list[MAX_MOVES];
    // generate_legal returns the end of the list it filled; an end equal to the start means no
    // legal move.
    EXPECT_NE(generate_legal(tp.pos, list), list) << fen << ": mate or stalemate";
    // The printed FEN must already be in the form this program writes itself, so that reading and
    // printing it again changes nothing.
    EXPECT_EQ(fen_of(tp.pos), fen);
  }
  EXPECT_EQ(genfens_lines("genfens 24 seed 7 book None"), a);
  EXPECT_NE(genfens_lines("genfens 24 seed 8 book None"), a);
}

TEST(Genfens, TakesItsOpeningsFromTheBook) {
  std::string book = temp_file("book.epd");
  // One line in EPD form with an operation in place of the counters, one full FEN and one that is
  // no position. The last must not cost an opening: six are asked for and six must come.
  const char *lines[] = {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - bm e5;",
                         "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
                         "not a position"};
  {
    // The inner block closes the stream, so the lines are on disk before the engine opens the
    // book.
    std::ofstream out(book);
    for (const char *l : lines)
      out << l << "\n";
  }
  std::vector<std::string> fens = genfens_lines("genfens 6 seed 1 book " + book);
  std::filesystem::remove(book);
  ASSERT_EQ(fens.size(), 6u);
  // Eight random plies after a book line that starts 1. e4: the e-pawn of
  // White has left e2 in every opening.
  for (const std::string &fen : fens) {
    TestPos tp;
    ASSERT_TRUE(tp.set(fen));
    EXPECT_NE(piece_on(tp.pos, SQ_E2), W_PAWN) << fen;
  }
}

// quit and the end of input stop a run in the command loop; the file then
// holds whole records only.
TEST(Datagen, StoppedRunLeavesWholeRecords) {
  for (bool by_quit : {true, false}) {
    SCOPED_TRACE(by_quit ? "quit" : "end of input");
    std::string path = temp_file("stopped.tvd");
    EngineProcess e;
    // Far more positions than can be made within the time limit, so the run ends because it is
    // stopped.
    ASSERT_TRUE(e.send("datagen positions 100000000 threads 2 nodes 300 out " + path));
    // Waits for ten records on disk, so that the stop comes in the middle of writing.
    // HANG_GUARD_MS bounds the wait, and the size check at the end then reports a run that wrote
    // too little.
    for (int waited = 0; waited < HANG_GUARD_MS && file_bytes(path).size() < 10 * RECORD_SIZE;
         waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // In the other round no further command is sent, and the engine must still exit within the
    // limit.
    if (by_quit) {
      ASSERT_TRUE(e.send("quit"));
    }
    ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS));
    EXPECT_TRUE(e.exited_normally());
    // Read after the process has exited, when nothing can still be writing, and before the file is
    // removed.
    size_t size = file_bytes(path).size();
    std::filesystem::remove(path);
    EXPECT_GE(size, 10 * RECORD_SIZE);
    EXPECT_EQ(size % RECORD_SIZE, 0u);
  }
}

}  // namespace
