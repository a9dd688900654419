// Move generators: exact emission order, the special rules of evasions and
// castling, and agreement between the generators on many positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "test_pos.h"

namespace {

typedef std::vector<std::string> Texts;

// One position, one generator and the moves in the order they must come out. In the texts a final
// letter is the promotion piece, "(ep)" marks en passant and "(c)" castling, which is written as
// the king moving to the rook's square, as in e1h1(c).
struct OrderCase {
  const char *what;
  const char *fen;
  bool chess960;
  Generator gen;
  Texts expected;
};

const OrderCase order_cases[] = {
    {"start position, legal",
     "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
     false,
     generate_legal,
     {"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3", "a2a4", "b2b4",
      "c2c4", "d2d4", "e2e4", "f2f4", "g2g4", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"}},
    {"seventh-rank pawn, captures: queen promotions right, left, push",
     "3r1r1k/4P3/8/8/8/8/8/K7 w - - 0 1",
     false,
     generate_captures,
     {"e7f8q", "e7d8q", "e7e8q"}},
    {"seventh-rank pawn, quiets: under-promotions including captures",
     "3r1r1k/4P3/8/8/8/8/8/K7 w - - 0 1",
     false,
     generate_quiets,
     {"e7f8r", "e7f8b", "e7f8n", "e7d8r", "e7d8b", "e7d8n", "e7e8r", "e7e8b", "e7e8n", "a1b1",
      "a1a2", "a1b2"}},
    {"non-evasions: pushes, promotions, captures, en passant, pieces, castling",
     "r3k3/1P6/4n3/2pP4/8/8/7P/1N2K2R w K c6 0 1",
     false,
     generate_non_evasions,
     {"h2h3",  "d5d6",  "h2h4",  "b7a8q", "b7a8r",    "b7a8b", "b7a8n", "b7b8q",
      "b7b8r", "b7b8b", "b7b8n", "d5e6",  "d5c6(ep)", "b1d2",  "b1a3",  "b1c3",
      "h1f1",  "h1g1",  "e1d1",  "e1f1",  "e1d2",     "e1e2",  "e1f2",  "e1h1(c)"}},
    {"same position, captures",
     "r3k3/1P6/4n3/2pP4/8/8/7P/1N2K2R w K c6 0 1",
     false,
     generate_captures,
     {"b7a8q", "b7b8q", "d5e6", "d5c6(ep)"}},
    {"same position, quiets",
     "r3k3/1P6/4n3/2pP4/8/8/7P/1N2K2R w K c6 0 1",
     false,
     generate_quiets,
     {"h2h3", "d5d6", "h2h4", "b7a8r", "b7a8b", "b7a8n", "b7b8r", "b7b8b", "b7b8n", "b1d2",
      "b1a3", "b1c3", "h1f1", "h1g1",  "e1d1",  "e1f1",  "e1d2",  "e1e2",  "e1f2",  "e1h1(c)"}},
    {"mirrored for Black, non-evasions",
     "1n2k2r/7p/8/8/2Pp4/4N3/1p6/R3K3 b k c3 0 1",
     false,
     generate_non_evasions,
     {"d4d3",  "h7h6",  "h7h5",  "b2a1q", "b2a1r",    "b2a1b", "b2a1n", "b2b1q",
      "b2b1r", "b2b1b", "b2b1n", "d4e3",  "d4c3(ep)", "b8a6",  "b8c6",  "b8d7",
      "h8f8",  "h8g8",  "e8d7",  "e8e7",  "e8f7",     "e8d8",  "e8f8",  "e8h8(c)"}},
    {"single check: king, pawn blocks, piece blocks, capture",
     "4k3/8/8/b7/8/8/1PP5/RN2K3 w - - 0 1",
     false,
     generate_evasions,
     {"e1d1", "e1f1", "e1e2", "e1f2", "c2c3", "b2b4", "b1d2", "b1c3", "a1a5"}},
    {"double check: king moves only, not back along the rook's file",
     "4r2k/8/8/8/8/R2n4/8/4K3 w - - 0 1",
     false,
     generate_evasions,
     {"e1d1", "e1f1", "e1d2", "e1f2"}},
    {"double check, legal",
     "4r2k/8/8/8/8/R2n4/8/4K3 w - - 0 1",
     false,
     generate_legal,
     {"e1d1", "e1f1", "e1d2"}},
    {"checking pawn after a double step is taken en passant",
     "7k/8/8/3pP3/4K3/8/8/8 w - d6 0 1",
     false,
     generate_evasions,
     {"e4d3", "e4e3", "e4f3", "e4d4", "e4f4", "e4d5", "e4f5", "e5d6(ep)"}},
    {"double step uncovering a bishop check: no en passant",
     "2b4k/8/8/3pP3/6K1/8/8/8 w - d6 0 1",
     false,
     generate_evasions,
     {"g4f3", "g4g3", "g4f4", "g4h4", "g4g5", "g4h5", "e5e6"}},
    {"pinned knight: each illegal move replaced by the last one",
     "4r2k/8/8/8/8/8/4N3/4K3 w - - 0 1",
     false,
     generate_legal,
     {"e1f2", "e1d2", "e1f1", "e1d1"}},
    {"quiet checks: discovered by a knight, direct by a rook",
     "4k3/3N4/8/1B6/8/8/P7/K6R w - - 0 1",
     false,
     generate_quiet_checks,
     {"d7c5", "d7e5", "d7b6", "d7f6", "d7b8", "d7f8", "h1e1", "h1h8"}},
    {"quiet checks: pawn push, knight promotion, rook, castling",
     "8/1P1k4/8/2P5/8/8/8/R3K3 w Q - 0 1",
     false,
     generate_quiet_checks,
     {"c5c6", "b7b8n", "a1d1", "e1a1(c)"}},
    {"quiet checks: double push and discovered pawn pushes off the king's file",
     "8/8/8/4k3/8/2P5/1B3P2/4K3 w - - 0 1",
     false,
     generate_quiet_checks,
     {"c3c4", "f2f4"}},
    {"quiet checks: the king uncovers a rook but not along the enemy king's lines",
     "8/8/8/8/R2K3k/8/8/8 w - - 0 1",
     false,
     generate_quiet_checks,
     {"d4c3", "d4d3", "d4e3", "d4c5", "d4d5", "d4e5"}},
};

// Pins down the sequence as well as the contents, so reordering a generator fails here even if it
// still finds the same moves.
TEST(MoveGen, EmissionOrder) {
  for (const OrderCase &c : order_cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.fen);
    auto b = make_pos(c.fen, c.chess960);
    // Vectors compare element by element, so order counts. In the pinned knight case six knight
    // moves come before e1d1, e1f1, e1d2, e1f2. Each illegal one is overwritten by the last move
    // in the list, which leaves the king moves reversed: e1f2, e1d2, e1f1, e1d1.
    EXPECT_EQ(gen_texts(b->pos, c.gen), c.expected);
  }
}

bool has_castling(const Texts &moves) {
  return std::any_of(moves.begin(), moves.end(),
                     [](const std::string &m) { return m.find("(c)") != std::string::npos; });
}

// The expected list holds castling moves only; an empty one means that castling must not be
// generated at all, even where the FEN grants the right.
struct CastlingCase {
  const char *what;
  const char *fen;
  bool chess960;
  Texts expected;  // the castling moves of generate_quiets, king side first
};

// Most rows block or attack one square at a time. The king's start, path and target must not be
// attacked, while the rook may cross or land on an attacked square. In Chess960 the rook leaving
// its square can also open a line to the king's target.
const CastlingCase castling_cases[] = {
    {"both sides free", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, {"e1h1(c)", "e1a1(c)"}},
    {"f1 attacked by a rook", "4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1", false, {"e1a1(c)"}},
    {"f1 attacked by a pawn", "4k3/8/8/8/8/8/6p1/R3K2R w KQ - 0 1", false, {"e1a1(c)"}},
    {"g1 attacked by a knight", "4k3/8/8/8/8/7n/8/R3K2R w KQ - 0 1", false, {"e1a1(c)"}},
    {"d1 attacked", "3rk3/8/8/8/8/8/8/R3K2R w KQ - 0 1", false, {"e1h1(c)"}},
    {"c1 attacked by a bishop", "4k3/8/8/8/8/b7/8/R3K2R w KQ - 0 1", false, {"e1h1(c)"}},
    {"b1 attacked: the king does not cross it",
     "1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1",
     false,
     {"e1h1(c)", "e1a1(c)"}},
    {"b1 occupied", "4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1", false, {"e1h1(c)"}},
    {"right not held", "4k3/8/8/8/8/8/8/R3K2R w K - 0 1", false, {"e1h1(c)"}},
    {"black, g8 attacked", "r3k2r/8/8/8/8/8/8/4K1R1 b kq - 0 1", false, {"e8a8(c)"}},
    {"standard game, rook on b1: removing it exposes c1 to a queen",
     "4k3/8/8/8/8/8/8/qR2K3 w Q - 0 1",
     false,
     {}},
    {"960: removing the rook exposes c1 to a queen", "4k3/8/8/8/8/8/8/qRK5 w B - 0 1", true, {}},
    {"960: king on c1 already, bishop behind the rook",
     "4k3/8/8/8/8/8/8/bRK5 w B - 0 1",
     true,
     {"c1b1(c)"}},
    {"960: king on c1 already, rook lands on an attacked d1",
     "3rk3/8/8/8/8/8/8/R1K5 w A - 0 1",
     true,
     {"c1a1(c)"}},
    {"960: king on g1 already, rook lands on an attacked f1",
     "5rk1/8/8/8/8/8/8/6KR w H - 0 1",
     true,
     {"g1h1(c)"}},
    {"960: both sides from c1",
     "r1k1r2q/p1ppp1pp/8/8/8/8/P1PPP1PP/R1K1R2Q w KQkq - 0 1",
     true,
     {"c1e1(c)", "c1a1(c)"}},
    {"960: rook e1 stands on the king's path to c1",
     "4rrk1/8/8/8/8/8/8/4RRK1 w Ff - 0 1",
     true,
     {}},
};

TEST(MoveGen, CastlingNeedsEmptyPathAndUnattackedKingSquares) {
  for (const CastlingCase &c : castling_cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.fen);
    auto b = make_pos(c.fen, c.chess960);
    // Both generators must agree on castling, while the capture generator below must give none.
    for (Generator gen : {generate_quiets, generate_non_evasions}) {
      // Filters without sorting, so the king side still has to come before the queen side.
      Texts castles;
      for (const std::string &m : gen_texts(b->pos, gen))
        if (m.find("(c)") != std::string::npos)
          castles.push_back(m);
      EXPECT_EQ(castles, c.expected);
    }
    EXPECT_FALSE(has_castling(gen_texts(b->pos, generate_captures)));
  }
}

// The king on a5 and the rook on h5 have only the pawns on b5 and c5 between them. Capturing en
// passant removes both at once and opens the rank, so the move may appear among the pseudo-legal
// ones but not among the legal ones. Pushing b5b6 leaves the c5 pawn as a shield and stays legal.
TEST(MoveGen, EnPassantExposingTheKingAlongTheRankIsNotLegal) {
  auto b = make_pos("8/8/8/KPp4r/8/8/8/7k w - c6 0 1");
  Texts pseudo = gen_texts(b->pos, generate_non_evasions);
  Texts legal = gen_texts(b->pos, generate_legal);
  EXPECT_NE(std::find(pseudo.begin(), pseudo.end(), "b5c6(ep)"), pseudo.end());
  EXPECT_EQ(std::find(legal.begin(), legal.end(), "b5c6(ep)"), legal.end());
  EXPECT_NE(std::find(legal.begin(), legal.end(), "b5b6"), legal.end());
}

// Positions for the cross-checks: a few rich roots and everything within
// two plies of them.
std::vector<std::pair<std::string, bool>> walk_positions() {
  // The second member says whether the FEN is to be read as Chess960; it is carried along to every
  // position reached from that root.
  const std::pair<const char *, bool> roots[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false},
      {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false},
      {"8/8/8/B2p3Q/2qPp1P1/b7/2P2PkP/4K2R b K - 0 1", false},
      {"3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1", false},
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 1", true},
      {"r1k1r2q/p1ppp1pp/8/8/8/8/P1PPP1PP/R1K1R2Q w KQkq - 0 1", true},
      // Discovered and double checks a ply or two away.
      {"4r2k/8/8/8/8/R2n4/8/4K3 w - - 0 1", false},
      {"1k2r3/8/2n5/4N3/8/2B5/4P2Q/R3K2R w KQ - 0 1", false},
      {"r3k3/1p3p2/8/3NB3/8/8/1Q2R3/4K3 w q - 0 1", false},
      {"4k3/3N4/8/1B6/8/8/P7/K6R w - - 0 1", false},
      {"8/1P1k4/8/2P5/8/8/8/R3K3 w Q - 0 1", false},
      // An en-passant capture that blocks a check (set up only by FEN).
      {"8/8/8/1k6/3Pp3/8/8/4KQ2 b - d3 0 1", false},
  };
  std::vector<std::pair<std::string, bool>> out;
  // One board serves the whole walk, so each move played must be undone before the next one is
  // tried.
  auto b = std::make_unique<TestPos>();
  for (auto [fen, c960] : roots) {
    b->set(fen, c960);
    // Stores the board's own FEN rather than the root's text, so that roots and descendants are
    // written the same way.
    out.push_back({b->fen(), c960});
    // The moves are collected in a vector before any is played, so changing the board inside the
    // loop does not disturb the list.
    for (Move m1 : gen_moves(b->pos, generate_legal)) {
      play(b->pos, m1);
      out.push_back({b->fen(), c960});
      for (Move m2 : gen_moves(b->pos, generate_legal)) {
        play(b->pos, m2);
        out.push_back({b->fen(), c960});
        // Moves are taken back in reverse order, m2 here and m1 after the inner loop, so that each
        // undo meets the position its move produced.
        undo_move(b->pos, m2);
      }
      undo_move(b->pos, m1);
    }
  }
  // Positions reached by different move orders are kept more than once. The start position alone
  // contributes 1 + 20 + 400 = 421 entries.
  return out;
}

// The walk runs on the first call and its result is then shared by the tests, which must treat it
// as read-only.
const std::vector<std::pair<std::string, bool>> &positions() {
  static const std::vector<std::pair<std::string, bool>> all = walk_positions();
  return all;
}

// Ignores order but keeps the number of copies, so a move generated twice does not equal one
// generated once.
std::multiset<Move> as_set(const std::vector<Move> &v) {
  return std::multiset<Move>(v.begin(), v.end());
}

// Checks three things in each position without a check: both halves hold the right kind of move,
// together they equal the non-evasions, and no move occurs twice.
TEST(MoveGen, CapturesAndQuietsPartitionNonEvasions) {
  ASSERT_GT(positions().size(), 10000u);
  auto b = std::make_unique<TestPos>();
  int checked = 0;
  for (auto &[fen, c960] : positions()) {
    b->set(fen, c960);
    if (checkers(b->pos))
      continue;
    SCOPED_TRACE(fen);
    const Pos *pos = b->pos;
    std::vector<Move> all = gen_moves(pos, generate_captures);
    std::vector<Move> quiets = gen_moves(pos, generate_quiets);
    // Queen promotions belong with the captures even when nothing is taken, as in e7e8q, and
    // under-promotions belong with the quiets even when something is, as in e7f8r. The assertions
    // below follow that split rather than captures alone.
    auto queening = [](Move m) { return move_type(m) == PROMOTION && promotion_type(m) == QUEEN; };
    for (Move m : all)
      ASSERT_TRUE(is_capture(pos, m) || queening(m)) << move_text(m);
    for (Move m : quiets) {
      ASSERT_FALSE(queening(m)) << move_text(m);
      ASSERT_TRUE(!is_capture(pos, m) || move_type(m) == PROMOTION) << move_text(m);
    }
    all.insert(all.end(), quiets.begin(), quiets.end());
    std::vector<Move> non_evasions = gen_moves(pos, generate_non_evasions);
    ASSERT_EQ(as_set(all), as_set(non_evasions));
    // Needed besides the comparison above, which would accept a duplicate that both sides contain.
    ASSERT_EQ(std::set<Move>(all.begin(), all.end()).size(), all.size()) << "duplicate move";
    ++checked;
  }
  // Guards against a pass in which nearly every position was skipped.
  EXPECT_GT(checked, 9000);
}

// Every quiet check is a quiet move (or a knight promotion) that checks; the
// quiet checking moves it leaves out are king moves onto a line of the
// enemy king, which the generator does not try.
TEST(MoveGen, QuietChecksAreTheCheckingQuietMoves) {
  auto b = std::make_unique<TestPos>();
  int with_checks = 0, with_discovered = 0;
  for (auto &[fen, c960] : positions()) {
    b->set(fen, c960);
    if (checkers(b->pos))
      continue;
    SCOPED_TRACE(fen);
    const Pos *pos = b->pos;
    // The side to move gives the checks, so the target is the other side's king.
    const Square eksq = pos->st->enemy_king_square;
    std::set<Move> expected;
    for (Move m : gen_moves(pos, generate_quiets)) {
      if (!gives_check(pos, pos->st, m))
        continue;
      // Of the promotions, only a knight that attacks the king from its new square is expected.
      // Checking rook or bishop promotions are left out, and so are knight promotions that check
      // merely by uncovering another piece. The white knight table serves both colours because
      // knight steps are symmetric.
      if (move_type(m) == PROMOTION &&
          (promotion_type(m) != KNIGHT || !(StepAttacksBB[W_KNIGHT][to_sq(m)] & sq_bb(eksq))))
        continue;
      expected.insert(m);
    }
    std::vector<Move> got = gen_moves(pos, generate_quiet_checks);
    std::set<Move> got_set(got.begin(), got.end());
    ASSERT_EQ(got_set.size(), got.size()) << "duplicate move";
    // The two directions differ in strictness: whatever was generated must be expected, but an
    // expected move may be missing if it passes the king test that follows.
    for (Move m : got)
      ASSERT_TRUE(expected.count(m)) << "not a quiet check: " << move_text(m);
    for (Move m : expected) {
      if (got_set.count(m))
        continue;
      ASSERT_EQ(moved_piece(pos, m), make_piece(stm(pos), KING)) << "missed: " << move_text(m);
      // These are queen lines on an empty board, so pieces standing between the two squares are
      // not considered.
      ASSERT_TRUE(PseudoAttacks[QUEEN][eksq] & sq_bb(to_sq(m))) << "missed: " << move_text(m);
    }
    with_checks += !got.empty();
    // Counts positions where the mover has a piece of its own shielding the enemy king from a line
    // piece, whether or not moving it gives a check.
    with_discovered += (blockers_for_king(pos, stm(pos) ^ 1) & pieces_c(pos, stm(pos))) != 0;
  }
  EXPECT_GT(with_checks, 2500);
  EXPECT_GT(with_discovered, 500);
}

// Whether no enemy piece attacks the mover's king once the pseudo-legal,
// non-castling move m is made, judged from the squares it empties and fills
// (making it would break the move maker's contract when it is illegal).
bool king_safe_after(const Pos *pos, Move m) {
  Color us = stm(pos);
  Square from = from_sq(m), to = to_sq(m);
  // When the king itself moves, its new square is the one to test.
  Square king = from == king_square(pos, us) ? to : king_square(pos, us);
  // An en passant victim stands one step behind the target square: for White capturing on d6 it is
  // the pawn on d5.
  Bitboard gone = sq_bb(from) | (move_type(m) == ENPASSANT ? sq_bb(to - pawn_push(us)) : 0);
  // The vacated square must be empty here, or a king stepping straight back from a rook would seem
  // to be shielded by its own old square.
  Bitboard occupied = (pieces(pos) & ~gone) | sq_bb(to);
  // A captured piece no longer attacks. Its square stays occupied by the mover, so it has to be
  // removed from the enemies separately.
  Bitboard enemies = pieces_c(pos, us ^ 1) & ~gone & ~sq_bb(to);
  return !(attackers_to_occ(pos, king, occupied) & enemies);
}

// In check, the legal moves are exactly the evasions that pass the legality
// test, and none of the generators meant for quiet positions is needed.
TEST(MoveGen, EvasionsCoverEveryLegalMoveInCheck) {
  auto b = std::make_unique<TestPos>();
  int in_check = 0, double_check = 0;
  for (auto &[fen, c960] : positions()) {
    b->set(fen, c960);
    Pos *pos = b->pos;
    if (!checkers(pos))
      continue;
    SCOPED_TRACE(fen);
    ++in_check;
    double_check += more_than_one(checkers(pos));
    // Reference: every pseudo-legal move that leaves the king safe.
    std::set<Move> expected;
    // The non-evasion generator ignores the check, which makes it an independent source of
    // candidates. Castling is dropped because it is not allowed out of check; king_safe_after does
    // not handle it either.
    for (Move m : gen_moves(pos, generate_non_evasions))
      if (move_type(m) != CASTLING && king_safe_after(pos, m))
        expected.insert(m);
    std::vector<Move> legal = gen_moves(pos, generate_legal);
    // Compared as sets, so neither order nor repetition matters here.
    ASSERT_EQ(std::set<Move>(legal.begin(), legal.end()), expected);
    if (more_than_one(checkers(pos))) {
      // Two checkers cannot both be captured or blocked by one move, so even the evasions not yet
      // tested for legality must all start from the king's square.
      for (Move m : gen_moves(pos, generate_evasions))
        ASSERT_EQ(from_sq(m), king_square(pos, stm(pos))) << move_text(m);
    }
  }
  EXPECT_GT(in_check, 300);
  // Double checks are rare in the walk, so the limit is low; it only ensures that the branch above
  // was really exercised.
  EXPECT_GT(double_check, 2);
}

}  // namespace
