/*
 * Turns PGN games with engine score comments into training records. next_game reduces one game to
 * a flat list of moves and comments, and records_from_pgn replays that list on a Pos. A move is
 * found by writing the SAN of the legal moves with san_move and comparing text, so reading and
 * writing share one spelling. A move followed by a readable score gives a record of the position
 * before it, if keep_position accepts it. A game's records join the output only after its whole
 * move list has been replayed.
 */
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <istream>

#include "board/bitboard.h"
#include "datagen/selfplay.h"
#include "datagen/tools.h"
#include "movegen/movegen.h"

// m must be legal in pos, and pos must still stand before the move. No check or mate mark is
// added, so tokens lose theirs in san_core before they are compared.
std::string san_move(const Pos *pos, Move m) {
  // Both squares lie on one rank, so a target with the higher number is nearer the h-file:
  // kingside.
  if (move_type(m) == CASTLING)
    return to_sq(m) > from_sq(m) ? "O-O" : "O-O-O";
  const Square from = from_sq(m), to = to_sq(m);
  const PieceType pt = type_of(piece_on(pos, from));
  std::string san;
  if (pt == PAWN) {
    if (is_capture(pos, m))
      san += char('a' + file_of(from));
  } else {
    san += "PNBRQK"[pt - PAWN];
    // Other pieces of the kind that can go there legally ask for the file,
    // the rank, or both.
    ScoredMove list[MAX_MOVES];
    ScoredMove *end = generate_legal(pos, list);
    bool clash = false, same_file = false, same_rank = false;
    for (ScoredMove *o = list; o < end; o++) {
      Square f = from_sq(o->move);
      if (o->move == m || to_sq(o->move) != to || f == from || type_of(piece_on(pos, f)) != pt ||
          move_type(o->move) == CASTLING)
        continue;
      clash = true;
      same_file = same_file || file_of(f) == file_of(from);
      same_rank = same_rank || rank_of(f) == rank_of(from);
    }
    // The file alone will do unless a rival shares it: knights on b1 and f3 give Nbd2. Rooks on a1
    // and a5 share the file, so the rank is used instead: R1a3. Both are written when some rival
    // shares the file and some rival the rank.
    if (clash && (!same_file || same_rank))
      san += char('a' + file_of(from));
    if (clash && same_file)
      san += char('1' + rank_of(from));
  }
  if (is_capture(pos, m))
    san += 'x';
  san += char('a' + file_of(to));
  san += char('1' + rank_of(to));
  if (move_type(m) == PROMOTION) {
    san += '=';
    san += "PNBRQK"[promotion_type(m) - PAWN];
  }
  return san;
}

namespace {

// A SAN token without check marks and annotations; castling with zeros too.
std::string san_core(std::string t) {
  while (!t.empty() && std::strchr("+#!?", t.back()))
    t.pop_back();
  if (t == "0-0")
    t = "O-O";
  if (t == "0-0-0")
    t = "O-O-O";
  return t;
}

// The match is by exact text: Ngf3 finds nothing where san_move would write Nf3. MOVE_NONE makes
// records_from_pgn skip the whole game.
Move san_to_move(const Pos *pos, const std::string &token) {
  const std::string want = san_core(token);
  ScoredMove list[MAX_MOVES];
  ScoredMove *end = generate_legal(pos, list);
  for (ScoredMove *m = list; m < end; m++)
    if (san_move(pos, m->move) == want)
      return m->move;
  return MOVE_NONE;
}

// The score of a comment such as "+0.35/12 0.120s" or "-M5/20 ...", from
// the mover's view in internal units; false when the comment has none.
bool comment_score(const std::string &c, Value *v) {
  size_t i = c.find_first_not_of(" \t\r\n");
  if (i == std::string::npos)
    return false;
  int sign = 1;
  if (c[i] == '+' || c[i] == '-')
    sign = c[i++] == '-' ? -1 : 1;
  if (i < c.size() && c[i] == 'M') {
    int plies = std::atoi(c.c_str() + i + 1);
    if (plies <= 0 || c.find('/', i) == std::string::npos)
      return false;
    *v = sign * (VALUE_MATE - plies);
    return true;
  }
  char *end;
  // strtod stops at the first character that is no part of the number. That must be the slash
  // before the depth, so a remark such as "2 knights" is not taken for a score. With a pawn of 248
  // units, 0.35 becomes 86.8, rounded to 87.
  double pawns = std::strtod(c.c_str() + i, &end);
  if (end == c.c_str() + i || *end != '/')
    return false;
  *v = Value(std::lround(sign * pawns * double(PawnValueEg)));
  return true;
}

struct PgnMove {
  Move move;
  bool scored;
  Value score;
};

struct PgnGame {
  std::string fen;
  bool chess960 = false;
  // Stays -1 when the input ends without a result token and becomes -2 for "*"; records_from_pgn
  // skips the game on either negative value.
  int result = -1;
  std::vector<std::string> tokens;  // moves, with comments as "{...}"
};

// Reads the next game: tags, then the movetext up to its result token.
bool next_game(std::istream &in, PgnGame *g) {
  *g = PgnGame{};
  std::string line;
  // Lets a game cut off by the end of the input still be returned, and so counted as skipped,
  // while trailing blank lines give false and end the caller's loop.
  bool any = false;
  int depth = 0;  // inside a variation
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.rfind("[", 0) == 0 && g->tokens.empty()) {
      any = true;
      size_t q1 = line.find('"'), q2 = line.rfind('"');
      if (q1 == std::string::npos || q2 <= q1)
        continue;
      // In [FEN "..."] the first space is at index 4, so the name is the 3 characters from index
      // 1.
      std::string tag = line.substr(1, line.find(' ') - 1),
                  value = line.substr(q1 + 1, q2 - q1 - 1);
      if (tag == "FEN")
        g->fen = value;
      else if (tag == "Variant")
        g->chess960 = value.find("960") != std::string::npos || value == "fischerandom";
      continue;
    }
    for (size_t i = 0; i < line.size();) {
      char c = line[i];
      if (c == '{') {
        std::string comment;
        size_t close;
        while ((close = line.find('}', i)) == std::string::npos) {
          // The opening brace is skipped only while comment is empty. The space added here makes
          // it non-empty even after a bare brace, so the next line is taken from its first
          // character.
          comment += line.substr(i + (comment.empty() ? 1 : 0)) + ' ';
          if (!std::getline(in, line))
            return any;
          i = 0;
        }
        comment +=
            line.substr(i + (comment.empty() ? 1 : 0), close - i - (comment.empty() ? 1 : 0));
        // A comment inside a variation must not reach the list, or its score would be credited to
        // the main-line move before it.
        if (!depth)
          g->tokens.push_back("{" + comment);
        i = close + 1;
      } else if (c == '(') {
        depth++, i++;
      } else if (c == ')') {
        // Depth stays at zero on an unmatched bracket; a negative depth would hide the moves that
        // follow just as a variation does.
        depth -= depth > 0, i++;
      } else if (c == ';') {
        break;  // comment to the end of the line
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        i++;
      } else {
        size_t e = line.find_first_of(" \t{}();", i);
        std::string t = line.substr(i, e == std::string::npos ? std::string::npos : e - i);
        i = e == std::string::npos ? line.size() : e;
        any = true;
        if (depth || t[0] == '$' || std::isdigit(static_cast<unsigned char>(t[0])) || t == "*") {
          int r = t == "1-0"       ? RESULT_WHITE_WINS
                  : t == "0-1"     ? RESULT_BLACK_WINS
                  : t == "1/2-1/2" ? RESULT_DRAW
                  : t == "*"       ? -2
                                   : -1;
          // A result inside a variation does not end the game.
          if (r != -1 && !depth) {
            g->result = r;
            return true;
          }
          continue;  // move numbers and NAGs
        }
        g->tokens.push_back(t);
      }
    }
  }
  return any;
}

}  // namespace

std::vector<Record> records_from_pgn(std::istream &in, PgnStats *stats) {
  std::vector<Record> recs, game_recs;
  std::vector<Stack> records(2000);
  Pos pos{};
  PgnGame g;
  while (next_game(in, &g)) {
    // do_move takes one more Stack entry each ply, so every game starts again from the same entry.
    pos.st = &records[GAME_RECORDS_BELOW];
    const std::string fen = g.fen.empty() ? std::string(StartFEN) : g.fen;
    bool ok = g.result >= 0 && pos_set(&pos, fen.c_str(), g.chess960);
    game_recs.clear();
    for (size_t i = 0; ok && i < g.tokens.size(); i++) {
      if (g.tokens[i][0] == '{')
        continue;
      Move m = san_to_move(&pos, g.tokens[i]);
      // The bound keeps the next do_move inside records. A game too long for it is skipped whole,
      // like one with an unmatched move.
      if (!m || pos.st + 1 >= &records.back()) {
        ok = false;
        break;
      }
      stats->moves++;
      Value v;
      // The score must be in the token right after the move. The arguments 1 and 0 make the ply
      // test of keep_position pass, leaving its other filters at work. The record is taken before
      // do_move, while pos is still the position that was scored.
      if (i + 1 < g.tokens.size() && g.tokens[i + 1][0] == '{' &&
          comment_score(g.tokens[i + 1].substr(1), &v) && keep_position(&pos, m, v, 1, 0))
        game_recs.push_back(record_from_pos(&pos, v, m, g.result));
      do_move(&pos, m, gives_check(&pos, pos.st, m));
      // record_from_pos derives the move number from game_ply, so it has to advance with each
      // move.
      pos.game_ply++;
    }
    if (!ok) {
      stats->skipped_games++;
      continue;
    }
    stats->games++;
    stats->kept += game_recs.size();
    recs.insert(recs.end(), game_recs.begin(), game_recs.end());
  }
  return recs;
}
