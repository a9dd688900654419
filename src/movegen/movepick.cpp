#include "movegen/movepick.h"

#include "movegen/movegen.h"

// Captures by the value of the victim; a capture nearer the mover's own
// side of the board scores higher, so central and defensive captures come
// before deep raids of equal material.
// Stage parameters: captures lose CAPTURE_RANK_PENALTY per rank they reach
// into the enemy camp; quiet moves are fully sorted only above
// PARTIAL_SORT_DEPTH.
constexpr int CAPTURE_RANK_PENALTY = 200;
constexpr Depth PARTIAL_SORT_DEPTH = 2;

static void score_captures(MovePicker *mp) {
  const Pos *pos = mp->pos;
  Color us = stm(pos);
  for (ScoredMove *m = mp->cur; m < mp->end_moves; m++) {
    Square to = to_sq(m->move);
    m->value = PieceValue[MG][piece_on(pos, to)] - CAPTURE_RANK_PENALTY * relative_rank_s(us, to);
  }
}

static void score_evasions(MovePicker *mp) {
  const Pos *pos = mp->pos;
  Color us = stm(pos);
  for (ScoredMove *m = mp->cur; m < mp->end_moves; m++) {
    Move move = m->move;
    Piece pc = moved_piece(pos, move);
    if (is_capture(pos, move))
      m->value = PieceValue[MG][piece_on(pos, to_sq(move))] - type_of(pc) + (1 << 28);
    else
      m->value = mp->stats->from_to[us][from_to(move)] + mp->stats->history[pc][to_sq(move)];
  }
}

// Kept out of line: the quiet stage is reached at few nodes, and the
// picker's common path stays small.
void score_quiets(MovePicker *mp) {
  const Pos *pos = mp->pos;
  const SearchPly *ss = mp->ss;
  Color us = stm(pos);
  const PieceToHistory *row1 = (ss - 1)->cmh_row;
  const PieceToHistory *row2 = (ss - 2)->cmh_row;
  const PieceToHistory *row4 = (ss - 4)->cmh_row;
  for (ScoredMove *m = mp->cur; m < mp->end_moves; m++) {
    Move move = m->move;
    Piece pc = moved_piece(pos, move);
    Square to = to_sq(move);
    m->value = (row1 ? (*row1)[pc][to] : 0) + mp->stats->history[pc][to] +
               (row2 ? (*row2)[pc][to] : 0) + (row4 ? (*row4)[pc][to] : 0) +
               mp->stats->from_to[us][from_to(move)];
  }
}

// Moves the best entry of [begin, end) out of the list: the entry at begin
// takes its slot. The earliest of equal scores wins.
static Move pick_best(ScoredMove *begin, ScoredMove *end) {
  ScoredMove *best = begin;
  for (ScoredMove *p = begin + 1; p < end; p++)
    if (p->value > best->value)
      best = p;
  Move m = best->move;
  *best = *begin;
  return m;
}

// Moves the entries with a positive score to the front.
static ScoredMove *partition_positive(ScoredMove *left, ScoredMove *right) {
  for (;;) {
    while (left != right && left->value > 0)
      left++;
    if (left == right)
      return left;
    right--;
    while (right != left && right->value <= 0)
      right--;
    if (right == left)
      return left;
    ScoredMove tmp = *left;
    *left = *right;
    *right = tmp;
    left++;
  }
}

// Descending and stable: equal scores keep their order.
static void insertion_sort(ScoredMove *begin, ScoredMove *end) {
  for (ScoredMove *p = begin + 1; p < end; p++) {
    ScoredMove tmp = *p;
    ScoredMove *q = p;
    for (; q != begin && (q - 1)->value < tmp.value; q--)
      *q = *(q - 1);
    *q = tmp;
  }
}

static bool is_usable_quiet(const Pos *pos, Move m) {
  return is_pseudo_legal(pos, m) && !is_capture(pos, m);
}

// Where the node's lists begin: after those of the record below.
static inline ScoredMove *list_begin(const MovePicker *mp) { return (mp->st - 1)->end_moves; }

// The lists now end at end; the record tells the searches below.
static inline void set_list_end(MovePicker *mp, ScoredMove *end) {
  mp->end_moves = end;
  mp->st->end_moves = end;
}

static void picker_start(MovePicker *mp, const Pos *pos, const MoveStats *stats,
                         const SearchPly *ss) {
  mp->pos = pos;
  mp->stats = stats;
  mp->ss = ss;
  mp->st = pos->st;
}

void mp_init(MovePicker *mp, const Pos *pos, const MoveStats *stats, const SearchPly *ss,
             Move tt_move, Depth depth) {
  picker_start(mp, pos, stats, ss);
  mp->depth = depth;
  Square prev_sq = to_sq((ss - 1)->current_move);
  mp->countermove = stats->counter_moves[piece_on(pos, prev_sq)][prev_sq];
  mp->stage = checkers(pos) ? STAGE_EVASION_TT : STAGE_MAIN_TT;
  mp->tt_move = tt_move;
  if (!tt_move || !is_pseudo_legal(pos, tt_move)) {
    mp->tt_move = 0;
    mp->stage++;
  }
}

void mp_init_q(MovePicker *mp, const Pos *pos, const MoveStats *stats, const SearchPly *ss,
               Move tt_move, Depth depth) {
  picker_start(mp, pos, stats, ss);
  if (checkers(pos))
    mp->stage = STAGE_EVASION_TT;
  else if (depth >= DEPTH_QS_CHECKS)
    mp->stage = STAGE_QS_CHECKS_TT;
  else if (depth > DEPTH_QS_RECAPTURES)
    mp->stage = STAGE_QS_TT;
  else {
    mp->stage = STAGE_RECAPTURES_INIT;
    mp->recapture_square = uint8_t(to_sq((ss - 1)->current_move));
    return;
  }
  mp->tt_move = tt_move;
  if (!tt_move || !is_pseudo_legal(pos, tt_move)) {
    mp->tt_move = 0;
    mp->stage++;
  }
}

void mp_init_pc(MovePicker *mp, const Pos *pos, const MoveStats *stats, const SearchPly *ss,
                Move tt_move, Value threshold) {
  picker_start(mp, pos, stats, ss);
  mp->stage = STAGE_PROBCUT_TT;
  mp->threshold = threshold;
  if (tt_move && is_pseudo_legal(pos, tt_move) && is_capture(pos, tt_move) &&
      see_test(pos, tt_move, threshold))
    mp->tt_move = tt_move;
  else {
    mp->tt_move = 0;
    mp->stage++;
  }
}

static void generate_scored_captures(MovePicker *mp) {
  mp->cur = list_begin(mp);
  set_list_end(mp, generate_captures(mp->pos, mp->cur));
  score_captures(mp);
}

static void generate_scored_evasions(MovePicker *mp) {
  mp->cur = list_begin(mp);
  set_list_end(mp, generate_evasions(mp->pos, mp->cur));
  score_evasions(mp);
}

// Quiet checks need no score: they are tried in generation order.
static void generate_listed_quiet_checks(MovePicker *mp) {
  mp->cur = list_begin(mp);
  set_list_end(mp, generate_quiet_checks(mp->pos, mp->cur));
}

// Best first among the rest of the list, skipping the moves accept rejects.
template <typename Accept> static inline Move pick_best_accepted(MovePicker *mp, Accept accept) {
  while (mp->cur < mp->end_moves) {
    Move move = pick_best(mp->cur++, mp->end_moves);
    if (accept(move))
      return move;
  }
  return 0;
}

// In list order, skipping the TT move.
static inline Move next_listed(MovePicker *mp) {
  while (mp->cur < mp->end_moves) {
    Move move = (mp->cur++)->move;
    if (move != mp->tt_move)
      return move;
  }
  return 0;
}

// Winning and equal captures; losing ones wait at the front of the list for
// the last stage.
static inline Move next_good_capture(MovePicker *mp) {
  while (mp->cur < mp->end_moves) {
    Move move = pick_best(mp->cur++, mp->end_moves);
    if (move == mp->tt_move)
      continue;
    if (see_test(mp->pos, move, 0))
      return move;
    (mp->end_bad_captures++)->move = move;
  }
  return 0;
}

// A killer or the counter move, when it is a legal quiet move here that the
// TT stage has not already returned.
static inline bool is_refutation(const MovePicker *mp, Move move) {
  return move && move != mp->tt_move && is_usable_quiet(mp->pos, move);
}

static inline void generate_sorted_quiets(MovePicker *mp) {
  mp->cur = mp->end_bad_captures;
  set_list_end(mp, generate_quiets(mp->pos, mp->cur));
  score_quiets(mp);
  // At shallow depth the moves without a positive score are rarely
  // reached, so they are left unsorted.
  if (mp->depth <= PARTIAL_SORT_DEPTH)
    insertion_sort(mp->cur, partition_positive(mp->cur, mp->end_moves));
  else
    insertion_sort(mp->cur, mp->end_moves);
}

// In sorted order, skipping the moves the earlier stages returned.
static inline Move next_quiet(MovePicker *mp) {
  const Move *killers = mp->ss->killers;
  while (mp->cur < mp->end_moves) {
    Move move = (mp->cur++)->move;
    if (move != mp->tt_move && move != killers[0] && move != killers[1] && move != mp->countermove)
      return move;
  }
  return 0;
}

// One case per stage, so that a call jumps straight to its stage; the
// stages fall through to the next one when they run out of moves.
Move next_move(MovePicker *mp) {
  const Move *killers = mp->ss->killers;
  Move move;

  switch (mp->stage) {
  case STAGE_MAIN_TT:
  case STAGE_EVASION_TT:
  case STAGE_QS_CHECKS_TT:
  case STAGE_QS_TT:
  case STAGE_PROBCUT_TT:
    set_list_end(mp, list_begin(mp));
    mp->stage++;
    return mp->tt_move;

  case STAGE_CAPTURES_INIT:
    mp->end_bad_captures = list_begin(mp);
    generate_scored_captures(mp);
    mp->stage = STAGE_GOOD_CAPTURES;
    [[fallthrough]];

  case STAGE_GOOD_CAPTURES:
    if ((move = next_good_capture(mp)))
      return move;
    mp->stage = STAGE_KILLER_2;
    if (is_refutation(mp, killers[0]))
      return killers[0];
    [[fallthrough]];

  case STAGE_KILLER_2:
    mp->stage = STAGE_COUNTERMOVE;
    if (is_refutation(mp, killers[1]))
      return killers[1];
    [[fallthrough]];

  case STAGE_COUNTERMOVE:
    mp->stage = STAGE_QUIETS_INIT;
    move = mp->countermove;
    if (move != killers[0] && move != killers[1] && is_refutation(mp, move))
      return move;
    [[fallthrough]];

  case STAGE_QUIETS_INIT:
    generate_sorted_quiets(mp);
    mp->stage = STAGE_QUIETS;
    [[fallthrough]];

  case STAGE_QUIETS:
    if ((move = next_quiet(mp)))
      return move;
    mp->stage = STAGE_BAD_CAPTURES;
    mp->cur = list_begin(mp);
    [[fallthrough]];

  case STAGE_BAD_CAPTURES: return mp->cur < mp->end_bad_captures ? (mp->cur++)->move : 0;

  case STAGE_EVASIONS_INIT:
    generate_scored_evasions(mp);
    mp->stage = STAGE_REMAINING;
    return pick_best_accepted(mp, [mp](Move m) { return m != mp->tt_move; });

  case STAGE_QS_CHECKS_CAPTURES_INIT:
    generate_scored_captures(mp);
    mp->stage = STAGE_QS_CHECKS_CAPTURES;
    [[fallthrough]];

  case STAGE_QS_CHECKS_CAPTURES:
    if ((move = pick_best_accepted(mp, [mp](Move m) { return m != mp->tt_move; })))
      return move;
    generate_listed_quiet_checks(mp);
    mp->stage = STAGE_QS_QUIET_CHECKS;
    [[fallthrough]];

  case STAGE_QS_QUIET_CHECKS: return next_listed(mp);

  case STAGE_QS_CAPTURES_INIT:
    generate_scored_captures(mp);
    mp->stage = STAGE_REMAINING;
    [[fallthrough]];

  case STAGE_REMAINING: return pick_best_accepted(mp, [mp](Move m) { return m != mp->tt_move; });

  case STAGE_RECAPTURES_INIT:
    generate_scored_captures(mp);
    mp->stage = STAGE_RECAPTURES;
    [[fallthrough]];

  case STAGE_RECAPTURES:
    return pick_best_accepted(mp, [mp](Move m) { return to_sq(m) == mp->recapture_square; });

  case STAGE_PROBCUT_INIT:
    generate_scored_captures(mp);
    mp->stage = STAGE_PROBCUT_CAPTURES;
    [[fallthrough]];

  case STAGE_PROBCUT_CAPTURES:
    return pick_best_accepted(
        mp, [mp](Move m) { return m != mp->tt_move && see_test(mp->pos, m, mp->threshold); });

  default: return 0;
  }
}
