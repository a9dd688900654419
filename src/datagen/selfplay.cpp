/*
 * Plays one game of the engine against itself and collects its quiet positions as records.
 * play_game sets up an opening, then for each position asks game_over for an end by rule,
 * searches, records the position if keep_position allows, feeds the score to AdjudicationState and
 * makes the move. Records wait in board->pending, because the result they need is known only when
 * the loop ends. The history lies in board->records, one Stack entry a ply, and both threefold and
 * the ply counts rely on that layout.
 */
#include "datagen/selfplay.h"

#include <algorithm>
#include <cstdlib>

#include "board/bitboard.h"
#include "movegen/movegen.h"
#include "search/solo.h"
#include "tablebase/tbprobe.h"

// Indexed by GameEnd, so the order must follow that enum.
const char *const GameEndName[GAME_END_KINDS] = {
    "mate",     "stalemate",  "repetition",      "fifty moves",
    "material", "tablebases", "adjudicated win", "adjudicated draw",
    "length",   "aborted",    "no opening"};

// Free records above the last position, for the tablebase probes.
constexpr int GAME_RECORDS_ABOVE = 16;

// Sized for the longest game these settings allow. play_game stops by its own settings, so it must
// not be given longer limits than the board was built with.
GameBoard::GameBoard(const GameSettings &s)
    : pos{}, records(size_t(GAME_RECORDS_BELOW + s.opening.random_plies + s.adjudication.max_plies +
                            GAME_RECORDS_ABOVE)),
      moves(4096) {}

bool keep_position(const Pos *pos, Move best, Value score, int plies_from_start, int skip_plies) {
  return plies_from_start >= skip_plies && !checkers(pos) && best &&
         !is_capture_or_promotion(pos, best) && std::abs(score) < VALUE_MATE_IN_MAX_PLY;
}

static bool threefold(const Pos *pos) {
  // Positions before the last capture, pawn move or null move cannot recur, so the walk stops
  // there.
  const int end = std::min<int>(pos->st->rule50, pos->st->plies_from_null);
  int seen = 0;
  // The same side is to move every second ply, and a position needs at least four plies to come
  // back. With end = 8 the entries 4, 6 and 8 plies back are compared; a second match makes the
  // third occurrence.
  for (int i = 4; i <= end; i += 2)
    if ((pos->st - i)->key == pos->st->key && ++seen == 2)
      return true;
  return false;
}

// Neither side can mate: no pawns, rooks or queens and at most one minor piece.
static bool insufficient_material(const Pos *pos) {
  return !pieces_p(pos, PAWN) && !pieces_pp(pos, ROOK, QUEEN) &&
         popcount(pieces_pp(pos, KNIGHT, BISHOP)) <= 1;
}

static int winner(Color c) { return c == WHITE ? RESULT_WHITE_WINS : RESULT_BLACK_WINS; }

// The result by the rules or the tablebases before the side to move plays;
// false when the game goes on.
static bool game_over(GameBoard *board, GameOutcome *o) {
  Pos *pos = &board->pos;
  ScoredMove list[MAX_MOVES];
  const Color us = stm(pos);
  // Tested before the draws, so a mate delivered on the hundredth quiet ply still counts as a win.
  if (generate_legal(pos, list) == list) {
    o->end = checkers(pos) ? END_MATE : END_STALEMATE;
    o->result = checkers(pos) ? winner(us ^ 1) : RESULT_DRAW;
    return true;
  }
  o->result = RESULT_DRAW;
  if (pos->st->rule50 >= 100)
    o->end = END_FIFTY;
  else if (threefold(pos))
    o->end = END_REPETITION;
  else if (insufficient_material(pos))
    o->end = END_MATERIAL;
  else if (TB_MaxCardinality && popcount(pieces(pos)) <= TB_MaxCardinality &&
           !pos->st->castling_rights) {
    (pos->st - 1)->end_moves = board->moves.data();
    int found;
    int wdl = TB_probe_wdl(pos, &found);
    // A failed probe is no verdict, so the game goes on.
    if (!found)
      return false;
    // A cursed win or blessed loss is a draw under the fifty-move rule.
    o->end = END_TABLEBASE;
    o->result = wdl > 1 ? winner(us) : wdl < -1 ? winner(us ^ 1) : RESULT_DRAW;
  } else {
    return false;
  }
  return true;
}

// Follows the scores; true (with the result) when the game is adjudicated.
struct AdjudicationState {
  int win_run = 0, win_side = 0, draw_run = 0;
  bool update(const Adjudication &a, Value white_score, int plies, GameOutcome *o) {
    if (std::abs(white_score) >= a.win_score) {
      int side = white_score > 0 ? 1 : -1;
      // A lead that changes sides starts a new run: 1200, 1100, -1300 give runs of 1, 2 and 1 when
      // win_score is 1000. This works only with scores from White's view, as the mover's would
      // change sign every ply.
      win_run = side == win_side ? win_run + 1 : 1;
      win_side = side;
    } else {
      win_run = 0;
    }
    // With the default settings the count can begin at ply 80, so ten level scores in a row end
    // the game at ply 89 at the earliest.
    draw_run = plies >= a.draw_from_ply && std::abs(white_score) <= a.draw_score ? draw_run + 1 : 0;
    if (win_run >= a.win_plies) {
      o->end = END_ADJUDICATED_WIN;
      o->result = win_side > 0 ? RESULT_WHITE_WINS : RESULT_BLACK_WINS;
      return true;
    }
    if (draw_run >= a.draw_plies) {
      o->end = END_ADJUDICATED_DRAW;
      o->result = RESULT_DRAW;
      return true;
    }
    return false;
  }
};

GameOutcome play_game(GameBoard *board, SearchThread *searcher, Rng *rng, const GameSettings &s,
                      std::vector<Record> *out) {
  GameOutcome o{END_ABORTED, RESULT_DRAW, 0, 0, 0};
  Pos *pos = &board->pos;
  solo_clear(searcher);
  Stack *first = &board->records[GAME_RECORDS_BELOW];
  if (!opening_pick(pos, first, rng, s.opening, searcher)) {
    // A failed opening has two causes, told apart by the abort flag.
    o.end = searcher->solo->abort->load() ? END_ABORTED : END_NO_OPENING;
    return o;
  }
  board->pending.clear();
  AdjudicationState adj;
  for (;;) {
    // Includes the random opening plies, which is why they are subtracted for the length limit and
    // for o.plies but not for skip_plies.
    const int played = int(pos->st - first);
    if (game_over(board, &o))
      break;
    if (played - s.opening.random_plies >= s.adjudication.max_plies) {
      o.end = END_LENGTH;
      o.result = RESULT_DRAW;
      break;
    }
    // The search looks back at most this far for repetitions.
    if (pos->st->plies_from_null > 99)
      pos->st->plies_from_null = 99;
    SoloResult r = solo_search(searcher, pos, s.nodes, s.nodes);
    // Returns before pending is copied, so an aborted game leaves out unchanged.
    if (!r.move) {
      o.end = END_ABORTED;
      return o;
    }
    o.searched++;
    o.nodes += r.nodes;
    // The draw is a placeholder, overwritten for every pending record after the loop. The record
    // has to be made before do_move changes pos.
    if (keep_position(pos, r.move, r.score, played, s.skip_plies))
      board->pending.push_back(record_from_pos(pos, r.score, r.move, RESULT_DRAW));
    const Value white_score = stm(pos) == WHITE ? r.score : -r.score;
    if (adj.update(s.adjudication, white_score, played, &o))
      break;
    do_move(pos, r.move, gives_check(pos, pos->st, r.move));
    pos->game_ply++;
  }
  o.plies = int(pos->st - first) - s.opening.random_plies;
  for (Record &rec : board->pending)
    record_set_result(&rec, o.result);
  out->insert(out->end(), board->pending.begin(), board->pending.end());
  return o;
}
