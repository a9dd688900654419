/*
 * Checks the conversions between the engine's values and the text of the UCI protocol, and the
 * printed board. Scores and moves are turned into text from tables of cases, through small helpers
 * that supply the buffer. The way back needs a position, because a text counts only if it names a
 * legal move there. The display tests capture what is printed and compare it with the expected
 * text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "out_capture.h"
#include "test_pos.h"
#include "uci/notation.h"

namespace {

// The longest text in these tests, "(none)", needs seven bytes with its end mark. The returned
// string is a copy, so it outlives the local buffer.
std::string uci_text(Move m, int chess960) {
  char buf[8];
  return uci_move(buf, m, chess960);
}

std::string value_text(Value v) {
  char buf[16];
  return uci_value(buf, v);
}

}  // namespace

// 248 units make 100 centipawns, cut towards zero: 247 gives 99.6 and so 99. From 31872 on, the
// distance to 32000 is the number of plies to mate, halved and rounded up to moves: 31997 is three
// plies away, hence mate 2.
TEST(Notation, ScoreTexts) {
  struct Case {
    Value v;
    const char *text;
  } cases[] = {
      {0, "cp 0"},        {247, "cp 99"},       {248, "cp 100"},       {-249, "cp -100"},
      {-247, "cp -99"},   {31871, "cp 12851"},  {-31871, "cp -12851"}, {31872, "mate 64"},
      {31999, "mate 1"},  {31998, "mate 1"},    {31997, "mate 2"},     {-31998, "mate -1"},
      {-32000, "mate 0"}, {-31872, "mate -64"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(value_text(c.v), c.text) << c.v;
}

// Castling is stored as the king moving to its own rook's square. Only the Chess960 form prints
// that square; the other prints where the king lands, on the g or c file.
TEST(Notation, MoveTexts) {
  struct Case {
    Move m;
    int chess960;
    const char *text;
  } cases[] = {
      {make_special(CASTLING, SQ_E1, SQ_H1), 0, "e1g1"},
      {make_special(CASTLING, SQ_E1, SQ_H1), 1, "e1h1"},
      {make_special(CASTLING, SQ_E1, SQ_A1), 0, "e1c1"},
      {make_special(CASTLING, SQ_E1, SQ_A1), 1, "e1a1"},
      {make_special(CASTLING, SQ_E8, SQ_H8), 0, "e8g8"},
      {make_special(CASTLING, SQ_E8, SQ_A8), 0, "e8c8"},
      {make_special(CASTLING, SQ_E8, SQ_H8), 1, "e8h8"},
      // Chess960: king on b1 castling long with the rook on a1 still ends on c1.
      {make_special(CASTLING, SQ_B1, SQ_A1), 0, "b1c1"},
      {make_promotion(SQ_E7, SQ_E8, QUEEN), 0, "e7e8q"},
      {make_promotion(SQ_B2, SQ_A1, KNIGHT), 0, "b2a1n"},
      {make_special(ENPASSANT, SQ_E5, SQ_D6), 0, "e5d6"},
      {make_move(SQ_G1, SQ_F3), 0, "g1f3"},
      {MOVE_NONE, 0, "(none)"},
      {MOVE_NULL, 0, "0000"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(uci_text(c.m, c.chess960), c.text) << c.text;
}

// The text must match a legal move in full. Only the promotion letter may be in either case, and a
// trailing extra character spoils the match.
TEST(Notation, TextToLegalMove) {
  TestPos b;
  ASSERT_TRUE(b.set("r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1"));
  struct Case {
    const char *text;
    Move expect;
  } cases[] = {
      {"b7b8q", make_promotion(SQ_B7, SQ_B8, QUEEN)},
      {"b7b8Q", make_promotion(SQ_B7, SQ_B8, QUEEN)},
      {"b7b8n", make_promotion(SQ_B7, SQ_B8, KNIGHT)},
      {"b7b8", MOVE_NONE},  // a promotion needs its piece
      {"B7B8Q", MOVE_NONE},
      {"E1G1", MOVE_NONE},  // squares are lower case
      {"e1g1", make_special(CASTLING, SQ_E1, SQ_H1)},
      {"e1c1", make_special(CASTLING, SQ_E1, SQ_A1)},
      {"e1h1", MOVE_NONE},  // king takes rook is Chess960 notation
      {"a1a8", make_move(SQ_A1, SQ_A8)},
      {"a1a9", MOVE_NONE},
      {"e1e3", MOVE_NONE},
      {"", MOVE_NONE},
      {"b7b8qq", MOVE_NONE},
      {"0000", MOVE_NONE},
  };
  for (const Case &c : cases)
    EXPECT_EQ(uci_to_move(b.pos, c.text), c.expect) << c.text;

  // With the Chess960 flag set the two castling forms change places: e1h1 is now accepted and e1g1
  // refused.
  TestPos c960;
  ASSERT_TRUE(c960.set("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 1));
  EXPECT_EQ(uci_to_move(c960.pos, "e1h1"), make_special(CASTLING, SQ_E1, SQ_H1));
  EXPECT_EQ(uci_to_move(c960.pos, "e1a1"), make_special(CASTLING, SQ_E1, SQ_A1));
  EXPECT_EQ(uci_to_move(c960.pos, "e1g1"), MOVE_NONE);
}

// The capture must exist before the board is printed, and its text is read while it is still
// alive.
static std::string display(Pos *pos) {
  OutCapture cap;
  print_pos(pos);
  return cap.text();
}

TEST(Notation, BoardDisplayOfStartPosition) {
  TestPos b;
  ASSERT_TRUE(b.set(StartFEN));
  char key[32];
  // The key is taken from the position, so the test depends on the format only: capital hex
  // digits, padded on the left with spaces, not zeros, to 16 places.
  snprintf(key, sizeof key, "%16llX", (unsigned long long)b.pos->st->key);
  const std::string sep = " +---+---+---+---+---+---+---+---+\n";
  std::string expected = "\n" + sep + " | r | n | b | q | k | b | n | r |\n" + sep +
                         " | p | p | p | p | p | p | p | p |\n" + sep;
  // The four empty ranks, 6 down to 3.
  for (int i = 0; i < 4; i++)
    expected += " |   |   |   |   |   |   |   |   |\n" + sep;
  expected += " | P | P | P | P | P | P | P | P |\n" + sep +
              " | R | N | B | Q | K | B | N | R |\n" + sep + "\nFen: " + StartFEN +
              "\nKey: " + key + "\nCheckers: \n";
  EXPECT_EQ(display(b.pos), expected);
}

// Both the knight and the rook give check. The order goes by rank first, so f3 precedes e8
// although the e file comes before the f file.
TEST(Notation, BoardDisplayListsCheckersInSquareOrder) {
  TestPos b;
  ASSERT_TRUE(b.set("4r1k1/8/8/8/8/5n2/8/4K3 w - - 0 1"));
  std::string out = display(b.pos);
  EXPECT_NE(out.find("\nCheckers: f3 e8 \n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Tablebases"), std::string::npos);
}
