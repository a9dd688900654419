/*
 * Checks how PGN games and text lines become Records, and how lists of Records are shuffled,
 * deduplicated and summarised. Input is a small string stream or a list built from FENs by
 * record_of, and the outcome is compared with expected values or with another run on the same
 * list. Results are mostly read back through the record accessors or record_to_text. The notation
 * test stands apart: it walks the legal moves of a position and uses no Record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/notation.h"
#include "datagen/record.h"
#include "datagen/tools.h"
#include "test_pos.h"

namespace {

Record record_of(const std::string &fen, int score, int result) {
  TestPos tp;
  // gtest's ASSERT macros return without a value, so a helper that returns a Record has to use
  // EXPECT; a rejected FEN fails the test but does not stop it.
  EXPECT_TRUE(tp.set(fen));
  return record_from_pos(tp.pos, score, MOVE_NONE, result);
}

// Two games the way a match manager writes them: tags, book moves without a
// score, score comments, a variation, NAGs; then an unfinished game and one
// with an illegal move, which give nothing.
const char *const FIXTURE_PGN = R"([Event "fixture"]
[White "tarvik"]
[Black "tarvik"]
[Result "1-0"]

1. e4 {book} e5 2. Nf3 {+0.35/12 0.120s} Nc6 {-0.20/11 0.110s} 3. Bb5 {+0.41/13
0.130s} a6 {-0.30/12 0.100s} (3... Nf6 4. O-O) 4. Bxc6 {+0.50/12 0.090s} dxc6
{-0.10/14 0.200s} 5. O-O $1 {+0.25/12 0.100s} f6 {-0.15/10 0.1s} 6. d4 {+M5/20
0.050s} Bg4 {-1.50/9 0.1s} 1-0

[Event "unfinished"]
[Result "*"]

1. d4 {+0.20/10 0.1s} d5 {-0.20/10 0.1s} *

[Event "illegal"]
[FEN "4k3/8/8/8/8/8/8/4K2R w K - 0 1"]
[Result "1/2-1/2"]

1. Rh8+ {+9.00/5 0.1s} Kd7 {-9.00/5 0.1s} 2. Qd1 {+9.00/5 0.1s} 1/2-1/2
)";

TEST(PgnConverter, KeepsScoredQuietMovesOfFinishedGames) {
  test_tables_init();
  std::istringstream in(FIXTURE_PGN);
  PgnStats stats;
  // A score comment is the view of the side that moved: Black's -0.20 on 2... Nc6 becomes 20 *
  // 2.48 = 49.6, rounded to 50, and is positive in White's view. Moves that yield no record are
  // still played on the board, so the record for 5. O-O already has the bishop and knight traded
  // on c6.
  std::vector<Record> recs = records_from_pgn(in, &stats);
  EXPECT_EQ(stats.games, 1u);
  // The illegal game fails only at 2. Qd1, yet its two earlier scored moves are dropped with it.
  EXPECT_EQ(stats.skipped_games, 2u);
  // Captures (4. Bxc6, 4... dxc6) and the mate score (6. d4) are dropped;
  // 0.01 pawn is 2.48 internal units, and the text gives White's view.
  const std::vector<std::string> want = {
      "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2 | 87 | 1.0 | g1f3",
      "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2 | 50 | 1.0 | b8c6",
      "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3 | 102 | 1.0 | f1b5",
      "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3 | 74 | 1.0 | a7a6",
      "r1bqkbnr/1pp2ppp/p1p5/4p3/4P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 0 5 | 62 | 1.0 | e1g1",
      "r1bqkbnr/1pp2ppp/p1p5/4p3/4P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 1 5 | 37 | 1.0 | f7f6",
      "r1bqkbnr/1pp3pp/p1p2p2/4p3/3PP3/5N2/PPP2PPP/RNBQ1RK1 b kq - 0 6 | 372 | 1.0 | c8g4"};
  std::vector<std::string> got;
  for (const Record &r : recs)
    got.push_back(record_to_text(r));
  EXPECT_EQ(got, want);
}

// SAN as match managers and GUIs write it, with every kind of
// disambiguation; the SAN of the legal moves of a position never repeats.
TEST(PgnConverter, WritesStandardAlgebraicNotation) {
  // Qa2b2 needs the full origin square: the queen on a1 shares the file of a2 and the one on c2
  // shares its rank, and both also reach b2. In exd8=Q the new queen attacks the king on e8, but
  // the expected text has no check sign.
  const struct {
    const char *fen;
    const char *uci;
    const char *san;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/RN2K1NR w - - 0 1", "b1d2", "Nd2"},
      {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "b1d2", "Nbd2"},
      {"4k3/8/8/8/R7/8/8/R3K3 w - - 0 1", "a1a2", "R1a2"},
      {"4k3/8/8/8/8/8/Q1Q5/Q3K3 w - - 0 1", "a2b2", "Qa2b2"},
      {"3qk3/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8q", "exd8=Q"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "exd6"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "O-O-O"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "O-O"},
  };
  for (const auto &c : cases) {
    TestPos tp;
    ASSERT_TRUE(tp.set(c.fen)) << c.fen;
    ScoredMove list[MAX_MOVES];
    ScoredMove *end = generate_legal(tp.pos, list);
    std::set<std::string> seen;
    // The longest move text here, such as e7d8q, takes five characters and a terminator.
    char buf[8];
    // Without this flag a case whose move is absent from the generated list would pass without
    // comparing any SAN.
    bool found = false;
    for (ScoredMove *m = list; m < end; m++) {
      std::string san = san_move(tp.pos, m->move);
      EXPECT_TRUE(seen.insert(san).second) << c.fen << ": " << san << " twice";
      if (std::string(uci_move(buf, m->move, 0)) == c.uci) {
        EXPECT_EQ(san, c.san) << c.fen;
        found = true;
      }
    }
    EXPECT_TRUE(found) << c.fen << " " << c.uci;
  }
}

TEST(DataTools, ShuffleIsAPermutationFixedBySeed) {
  std::vector<Record> recs;
  // The records differ only in score, so the score serves as a label for the starting index.
  for (int i = 0; i < 50; i++)
    recs.push_back(record_of("4k3/8/8/8/8/8/8/4K3 w - - 0 1", i, RESULT_DRAW));
  std::vector<Record> a = recs, b = recs, c = recs;
  records_shuffle(&a, 1);
  records_shuffle(&b, 1);
  records_shuffle(&c, 2);
  auto scores = [](const std::vector<Record> &v) {
    std::vector<int> s;
    for (const Record &r : v)
      s.push_back(record_score(r));
    return s;
  };
  EXPECT_EQ(scores(a), scores(b));
  EXPECT_NE(scores(a), scores(c));
  EXPECT_NE(scores(a), scores(recs));
  // The input scores ascend from 0 to 49, so sorting the shuffled ones must restore the input
  // exactly; a lost or doubled record would show.
  std::vector<int> sorted = scores(a);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, scores(recs));
}

// A position counts once whatever its score, result or counters; the side
// to move, castling and en passant make it another.
TEST(DataTools, DedupKeepsTheFirstRecordOfEachPosition) {
  std::vector<Record> recs = {
      record_of("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", 10, RESULT_DRAW),
      record_of("4k3/8/8/8/8/8/8/R3K3 w Q - 7 40", 99, RESULT_WHITE_WINS),
      record_of("4k3/8/8/8/8/8/8/R3K3 b Q - 0 1", 10, RESULT_DRAW),
      record_of("4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 10, RESULT_DRAW),
      record_of("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", 0, RESULT_DRAW),
      record_of("4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", 0, RESULT_DRAW),
  };
  // The call edits the list in place, so recs stays untouched for the comparison below.
  std::vector<Record> kept = recs;
  // The return value is the number removed. Only the second record goes: it differs from the first
  // in score, result and move counters alone.
  EXPECT_EQ(records_dedup(&kept), 1u);
  ASSERT_EQ(kept.size(), 5u);
  // A score of 10 rather than 99 shows that the earlier duplicate survives, and the next check
  // that the survivors keep their order.
  EXPECT_EQ(record_score(kept[0]), 10);
  EXPECT_EQ(record_fen(kept[1]), record_fen(recs[2]));
}

TEST(DataTools, SummaryCountsResultsScoresAndPieces) {
  std::vector<Record> recs = {
      record_of("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", -1500, RESULT_BLACK_WINS),
      record_of("4k3/8/8/8/8/8/8/R3K3 b Q - 0 1", -1000, RESULT_DRAW),
      record_of("4k3/8/8/8/8/8/8/R3K3 b Q - 0 1", 0, RESULT_DRAW),
      record_of(StartFEN, 999, RESULT_WHITE_WINS),
      record_of(StartFEN, 1000, RESULT_WHITE_WINS),
  };
  Summary s = records_summary(recs);
  EXPECT_EQ(s.count, 5u);
  // The two Black-to-move rook records are one position and the two start positions another, which
  // leaves three.
  EXPECT_EQ(s.distinct, 3u);
  EXPECT_EQ(s.results[RESULT_WHITE_WINS], 2u);
  EXPECT_EQ(s.results[RESULT_DRAW], 2u);
  EXPECT_EQ(s.results[RESULT_BLACK_WINS], 1u);
  EXPECT_EQ(s.black_to_move, 2u);
  EXPECT_EQ(s.pieces[3], 3u);
  EXPECT_EQ(s.pieces[32], 2u);
  // Twenty buckets of 100 cover -1000 to 999, with one more at each end. Inside that range the
  // index is (score + 1000) / 100 + 1, so 999 gives 19 + 1 = 20. The -1000 record has Black to
  // move and still lands in bucket 1, so scores are not turned to White's view.
  const std::vector<uint64_t> buckets(s.score_buckets, s.score_buckets + 22);
  std::vector<uint64_t> want(22, 0);
  want[0] = 1;   // below -1000
  want[1] = 1;   // -1000 .. -901
  want[11] = 1;  // 0 .. 99
  want[20] = 1;  // 900 .. 999
  want[21] = 1;  // 1000 and more
  EXPECT_EQ(buckets, want);
  std::ostringstream text;
  summary_print(s, text);
  EXPECT_NE(text.str().find("records 5, distinct positions 3"), std::string::npos) << text.str();
}

TEST(DataTools, TextInputSkipsBadLinesAndBlankOnes) {
  test_tables_init();
  std::istringstream in("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1 | 12 | 0.5 | a1a8\n"
                        "\n"
                        "garbage\n"
                        "4k3/8/8/8/8/8/8/R3K3 b Q - 0 1 | -12 | 0-1\n");
  // Left without a value, so records_from_text has to set the count itself. The blank line does
  // not add to it.
  uint64_t bad;
  std::vector<Record> recs = records_from_text(in, &bad, false);
  EXPECT_EQ(bad, 1u);
  ASSERT_EQ(recs.size(), 2u);
  // The text holds White's view and the record that of the side to move, so -12 with Black to move
  // reads back as 12. This line also has no move field and writes its result as 0-1 instead of a
  // number; both are accepted.
  EXPECT_EQ(record_score(recs[1]), 12);
  EXPECT_EQ(record_result(recs[1]), RESULT_BLACK_WINS);
}

}  // namespace
