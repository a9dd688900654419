/*
 * Supplies the positions from which games start. book_load keeps the lines of a file that pos_set
 * accepts, and chess960_fen builds a start position from its number. opening_pick repeats
 * opening_try, which sets up a base position and plays random legal moves, until a short solo
 * search scores the result within the limit. All tries reuse the caller's records from the same
 * first one, so a rejected try leaves nothing to undo.
 */
#include "datagen/opening.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "movegen/movegen.h"
#include "search/solo.h"

bool book_load(const char *path, std::vector<std::string> *fens, std::string *error) {
  std::ifstream in(path);
  if (!in) {
    *error = std::string("cannot read ") + path;
    return false;
  }
  // Scratch position and records, used only to let pos_set judge each line.
  Pos pos{};
  Stack st[2]{};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string field[6], fen;
    int n = 0;
    while (n < 6 && words >> field[n])
      n++;
    if (n < 4)
      continue;
    fen = field[0] + ' ' + field[1] + ' ' + field[2] + ' ' + field[3];
    // EPD lines carry operations after the fourth field, FEN lines counters.
    if (n == 6 && field[4].find_first_not_of("0123456789") == std::string::npos &&
        field[5].find_first_not_of("0123456789") == std::string::npos)
      fen += ' ' + field[4] + ' ' + field[5];
    pos.st = st;
    // Rights given by rook files, such as HAha, hold letters outside KQkq and mark a Chess960
    // line.
    bool chess960 = field[2].find_first_not_of("KQkq-") != std::string::npos;
    if (pos_set(&pos, fen.c_str(), chess960))
      fens->push_back(fen);
  }
  if (fens->empty()) {
    *error = std::string("no position in ") + path;
    return false;
  }
  return true;
}

// n is read as digits of base 4, 4, 6 and 10, 960 in all. 518 gives 2, 1, 2, 5: bishops on f1 and
// c1, queen on the third free square d1, knights on the free squares 1 and 3, b1 and g1, then
// rook, king, rook: RNBQKBNR.
std::string chess960_fen(int n) {
  char rank[9] = "........";
  // k counts down on free squares only, because the test for '.' comes first.
  auto place_nth_free = [&rank](int k, char piece) {
    for (int f = 0; f < 8; f++)
      if (rank[f] == '.' && k-- == 0) {
        rank[f] = piece;
        return;
      }
  };
  rank[(n % 4) * 2 + 1] = 'B';
  n /= 4;
  rank[(n % 4) * 2] = 'B';
  n /= 4;
  place_nth_free(n % 6, 'Q');
  n /= 6;
  static const int knights[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                     {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
  // The later knight first, so that the earlier one's index is unchanged.
  place_nth_free(knights[n][1], 'N');
  place_nth_free(knights[n][0], 'N');
  // Three squares are left; filling them from the left puts the king between the rooks.
  place_nth_free(0, 'R');
  place_nth_free(0, 'K');
  place_nth_free(0, 'R');
  std::string white(rank), black(rank);
  for (char &c : black)
    c = char(c - 'A' + 'a');
  std::string rights;
  // Castling rights are written as rook files, h-side first: HAha for number 518.
  for (int f = 7; f >= 0; f--)
    if (rank[f] == 'R')
      rights += char('A' + f);
  for (int f = 7; f >= 0; f--)
    if (rank[f] == 'R')
      rights += char('a' + f);
  return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w " + rights + " - 0 1";
}

// One try: the base position and the random plies; false when a ply found
// no legal move.
static bool opening_try(Pos *game, Stack *first, Rng *rng, const OpeningSettings &s) {
  std::string fen;
  bool chess960 = s.chess960;
  if (s.book && !s.book->empty()) {
    fen = (*s.book)[size_t(rng->below(int(s.book->size())))];
    // The second space ends the side to move, so the castling field lies between it and the third.
    // book_load joins the fields with single spaces, which this relies on.
    size_t sp = fen.find(' ', fen.find(' ') + 1);
    chess960 =
        chess960 || fen.substr(sp + 1, fen.find(' ', sp + 1) - sp - 1).find_first_not_of("KQkq-") !=
                        std::string::npos;
  } else {
    fen = s.chess960 ? chess960_fen(rng->below(960)) : std::string(StartFEN);
  }
  game->st = first;
  if (!pos_set(game, fen.c_str(), chess960))
    return false;
  ScoredMove list[MAX_MOVES];
  for (int i = 0; i < s.random_plies; i++) {
    ScoredMove *end = generate_legal(game, list);
    if (end == list)
      return false;
    Move m = list[rng->below(int(end - list))].move;
    do_move(game, m, gives_check(game, game->st, m));
    game->game_ply++;
  }
  // Refuses mate and stalemate, so the game and the level check have a move to play.
  return generate_legal(game, list) != list;
}

bool opening_pick(Pos *game, Stack *first, Rng *rng, const OpeningSettings &s,
                  SearchThread *searcher) {
  // Failed tries count as well, so unsuitable settings end in false, not in an endless loop.
  for (int attempt = 0; attempt < 1000; attempt++) {
    if (searcher->solo->abort->load())
      return false;
    if (!opening_try(game, first, rng, s))
      continue;
    SoloResult r = solo_search(searcher, game, s.check_nodes, s.check_nodes);
    // The absolute value makes the limit hold for either side: with 300, a score of -280 passes
    // and 310 does not. A search without a move is refused too.
    if (r.move && std::abs(r.score) <= s.max_score)
      return true;
  }
  return false;
}
