// Specialised endgame functions and the KPK bitbase.
#include "eval_positions.h"
#include "out_capture.h"
#include "tablebase/tbprobe.h"

namespace {

struct FnCase {
  const char *fen;
  Color strong;
  int expected;
};

void expect_cases(EndgameFn fn, const char *name, const std::vector<FnCase> &cases) {
  TestPos p(WITH_EVAL_TABLES);
  for (const FnCase &c : cases) {
    ASSERT_TRUE(p.set(c.fen)) << c.fen;
    EXPECT_EQ(fn(p.pos, c.strong), c.expected) << name << " " << c.fen;
  }
}

TEST(Bitbase, Probes) {
  test_tables_init();
  // Squares normalised: pawn side White, pawn on files a-d.
  struct {
    Square wk, psq, bk;
    Color us;
    bool won;
  } cases[] = {
      // Pawn on the seventh, promotion square free and out of the black king's reach.
      {SQ_A1, SQ_C7, SQ_H1, WHITE, true},
      // The black king to move takes the undefended pawn.
      {SQ_A1, SQ_C7, SQ_B8, BLACK, false},
      // King on the sixth rank in front of its pawn wins whoever moves.
      {SQ_D6, SQ_D5, SQ_D8, WHITE, true},
      {SQ_D6, SQ_D5, SQ_D8, BLACK, true},
      {SQ_D7, SQ_D6, SQ_B8, BLACK, true},
      // Rook pawn with the defending king in the corner: draw whoever moves.
      {SQ_B5, SQ_A5, SQ_A8, WHITE, false},
      {SQ_B5, SQ_A5, SQ_A8, BLACK, false},
  };
  for (auto &c : cases)
    EXPECT_EQ(bitbases_probe(c.wk, c.psq, c.bk, c.us), c.won)
        << c.wk << " " << c.psq << " " << c.bk;
}

TEST(Endgame, KPKThroughEvaluate) {
  struct {
    const char *fen;
    Value v;
  } cases[] = {
      // White king a1, pawn h4, black king a8, Black to move: won (pawn on the
      // fourth rank normalises to a4, rank index 3).
      {"k7/8/8/8/7P/8/8/K7 b - - 0 1", -(10000 + 248 + 3)},
      // Black king g5 takes the pawn.
      {"8/8/8/6k1/7P/8/8/K7 b - - 0 1", 0},
      // Black pawn side, Black to move: positive for the pawn side to move.
      {"k7/8/8/p7/8/8/8/7K b - - 0 1", 10000 + 248 + 3},
  };
  TestPos p(WITH_EVAL_TABLES);
  for (auto &c : cases) {
    ASSERT_TRUE(p.set(c.fen));
    EXPECT_EQ(material_probe(p.pos, &p.caches)->eval_fn, EG_KPK) << c.fen;
    EXPECT_EQ(evaluate(p.pos, &p.caches), c.v) << c.fen;
  }
}

// Every KPvK row of the tablebase reference: EvaluateKPK calls a position
// won exactly when the tablebase does.
TEST(Endgame, KPKAgreesWithTablebaseReference) {
  std::string path = shared_path("tb/reference.tsv");
  if (path.empty())
    return;
  std::ifstream in(path);
  TestPos p(WITH_EVAL_TABLES);
  int rows = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#')
      continue;
    std::string fen = line.substr(0, line.find('\t'));
    int wdl = std::atoi(line.c_str() + line.find('\t') + 1);
    ASSERT_TRUE(p.set(fen)) << fen;
    if (popcount(pieces(p.pos)) != 3 || popcount(pieces_p(p.pos, PAWN)) != 1)
      continue;
    rows++;
    Value v = evaluate(p.pos, &p.caches);
    if (wdl > 0)
      EXPECT_GT(v, 0) << fen;
    else if (wdl < 0)
      EXPECT_LT(v, 0) << fen;
    else
      EXPECT_EQ(v, 0) << fen;
  }
  EXPECT_GE(rows, 10);
}

TEST(Endgame, KXK) {
  expect_cases(EvaluateKXK, "KXK",
               {
                   // Lone king to move and stalemated.
                   {"7k/8/6Q1/8/8/8/8/K7 b - - 0 1", WHITE, 0},
                   // Same position with the queen side to move: 2513 + edge 100 + close 10 + win.
                   {"7k/8/6Q1/8/8/8/8/K7 w - - 0 1", WHITE, 2513 + 100 + 10 + 10000},
                   // Seen from the lone king to move (not stalemated).
                   {"8/8/8/3k4/8/8/8/R3K3 b - - 0 1", WHITE, -(1285 + 20 + 60 + 10000)},
                   // Two bishops on one square colour: no win bonus.
                   {"8/8/8/3k4/8/7B/8/4KB2 w - - 0 1", WHITE, 2 * 814 + 20 + 60},
                   // Bishops on both colours: win bonus.
                   {"8/8/8/3k4/8/8/8/2B1KB2 w - - 0 1", WHITE, 2 * 814 + 20 + 60 + 10000},
                   // Pawns count as endgame pawns; black strong side.
                   {"k1r5/8/8/8/8/8/5p2/7K b - - 0 1", BLACK, 1285 + 248 + 100 + 10 + 10000},
               });
}

TEST(Endgame, EvaluationFunctions) {
  expect_cases(EvaluateKNNK, "KNNK",
               {
                   {"8/8/8/3k4/8/8/8/1N2KN2 w - - 0 1", WHITE, 0},
                   {"8/8/8/3k4/8/8/8/1N2KN2 b - - 0 1", WHITE, 0},
               });
  expect_cases(EvaluateKBNK, "KBNK",
               {
                   // Dark bishop: drive to a1/h8. Weak king a1 (200), kings 2 apart (100).
                   {"8/8/8/8/8/8/2K5/k1B2N2 w - - 0 1", WHITE, 10000 + 100 + 200},
                   // Light bishop: the board is mirrored, so a8 counts like a1.
                   {"k1B2N2/2K5/8/8/8/8/8/8 w - - 0 1", WHITE, 10000 + 100 + 130 + 70},
               });
  expect_cases(EvaluateKQKP, "KQKP",
               {
                   // Bishop pawn on c2 backed by its king: no material bonus.
                   {"K7/8/8/8/8/8/1kp5/7Q w - - 0 1", WHITE, 20},
                   // Centre pawn: queen minus pawn added.
                   {"K7/8/8/8/8/8/2kp4/7Q w - - 0 1", WHITE, 20 + 2400},
               });
  expect_cases(EvaluateKQKR, "KQKR",
               {
                   {"8/8/8/8/8/8/8/k1K1Q2r w - - 0 1", WHITE, 2648 - 1371 + 100 + 100},
               });
  expect_cases(EvaluateKRKB, "KRKB",
               {
                   {"8/8/8/3k4/8/1b6/8/R3K3 w - - 0 1", WHITE, 20},
               });
  expect_cases(EvaluateKRKN, "KRKN",
               {
                   {"8/8/8/3k4/8/8/8/R3K2n b - - 0 1", WHITE, -(20 + 60)},
               });
  expect_cases(EvaluateKRKP, "KRKP",
               {
                   // Strong king in front of the pawn.
                   {"7R/8/8/8/4p3/8/4K3/k7 w - - 0 1", WHITE, 1371 - 2},
                   // Weak king far from the pawn and the rook.
                   {"k7/8/8/4K3/8/8/6p1/7R b - - 0 1", WHITE, -(1371 - 3)},
               });
}

TEST(Endgame, ScalingFunctions) {
  expect_cases(ScaleKRPKR, "KRPKR",
               {
                   // Pawn on the sixth, defending king on the queening square, defending
                   // rook on its first rank, defender to move: rule 3.
                   {"4k3/6K1/4P3/8/8/8/7R/r7 b - - 0 1", WHITE, 0},
                   // White to move with the king next to the pawn: no rule applies.
                   {"4k3/8/4PK2/8/8/8/7R/r7 w - - 0 1", WHITE, SF_NONE},
                   // Mirrored colours give the same factor.
                   {"R7/8/8/8/4pk2/8/4K3/8 b - - 0 1", BLACK, SF_NONE},
               });
  expect_cases(ScaleKPKP, "KPKP",
               {
                   // A non-rook pawn on the fifth: no probe, whatever the position.
                   {"8/8/4k3/4P3/8/8/p7/K7 w - - 0 1", WHITE, SF_NONE},
                   // Rook pawn with the defending king in the corner: drawn by the bitbase.
                   {"k7/8/8/P7/1K6/8/7p/8 w - - 0 1", WHITE, 0},
               });
  expect_cases(ScaleKNPK, "KNPK",
               {
                   {"k7/P7/8/8/8/8/8/K5N1 w - - 0 1", WHITE, 0},
                   {"7k/P7/8/8/8/8/8/K5N1 w - - 0 1", WHITE, SF_NONE},
               });
  expect_cases(ScaleKBPsK, "KBPsK",
               {
                   // Wrong rook pawn: the bishop does not control the queening square.
                   {"7k/8/8/7P/8/8/8/K4B2 w - - 0 1", WHITE, 0},
                   {"7k/8/8/7P/8/8/8/K3B3 w - - 0 1", WHITE, SF_NONE},
               });
  expect_cases(ScaleKBPKB, "KBPKB",
               {
                   // Weak king blocks on a square the strong bishop cannot reach.
                   {"4k3/8/8/4P3/8/8/2b5/K3B3 w - - 0 1", WHITE, 0},
                   // Opposite bishops, pawn not past the fifth rank.
                   {"8/8/8/4P3/8/k7/2b5/K3B3 w - - 0 1", WHITE, 0},
                   // Opposite bishops, pawn on the sixth, path neither blocked nor watched.
                   {"k7/8/4P3/8/8/8/8/K3B2b w - - 0 1", WHITE, SF_NONE},
               });
  expect_cases(ScaleKPsK, "KPsK",
               {
                   {"k7/8/8/P7/P7/8/8/K7 w - - 0 1", WHITE, 0},
                   {"k7/8/8/8/8/8/7P/K7 w - - 0 1", WHITE, SF_NONE},
               });
}

// Every legal KPvK position with the pawn side White, either side to move:
// EvaluateKPK calls it won exactly when the WDL table does.
TEST(Endgame, KPKAgreesWithTablebaseEverywhere) {
  std::string dir = shared_path("tb");
  if (dir.empty())
    return;
  test_tables_init();
  captured([&] { TB_init(dir.c_str()); });
  TestPos p(WITH_EVAL_TABLES);
  int checked = 0, won = 0;
  for (Square psq = SQ_A2; psq <= SQ_H7; psq++)
    for (Square wk = 0; wk < 64; wk++)
      for (Square bk = 0; bk < 64; bk++)
        for (Color us = WHITE; us <= BLACK; us++) {
          if (wk == psq || bk == psq || wk == bk)
            continue;
          char board[64] = {};
          board[wk] = 'K', board[bk] = 'k', board[psq] = 'P';
          std::string fen;
          for (int r = 7; r >= 0; r--) {
            for (int f = 0, empty = 0; f < 8; f++) {
              char c = board[8 * r + f];
              if (c) {
                if (empty)
                  fen += char('0' + empty);
                fen += c;
                empty = 0;
              } else if (++empty, f == 7) {
                fen += char('0' + empty);
              }
            }
            if (r)
              fen += '/';
          }
          fen += us == WHITE ? " w - - 0 1" : " b - - 0 1";
          if (!p.set(fen))
            continue;  // kings adjacent or the side not to move in check
          int success;
          int wdl = TB_probe_wdl(p.pos, &success);
          ASSERT_NE(success, 0) << fen;
          bool tbWon = us == WHITE ? wdl > 0 : wdl < 0;
          Value v = EvaluateKPK(p.pos, WHITE);
          ASSERT_EQ(v != 0, tbWon) << fen;
          checked++;
          won += tbWon;
        }
  TB_init("");
  EXPECT_GT(checked, 300000);
  EXPECT_GT(won, 100000);
}

}  // namespace
