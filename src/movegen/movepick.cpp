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

static void score_captures(const Pos *pos) {
  Stack *st = pos->st;
  Color us = stm(pos);
  for (ScoredMove *m = st->cur; m < st->end_moves; m++) {
    Square to = to_sq(m->move);
    m->value = PieceValue[MG][piece_on(pos, to)] - CAPTURE_RANK_PENALTY * relative_rank_s(us, to);
  }
}

static void score_evasions(const Pos *pos) {
  Stack *st = pos->st;
  Color us = stm(pos);
  for (ScoredMove *m = st->cur; m < st->end_moves; m++) {
    Move move = m->move;
    Piece pc = moved_piece(pos, move);
    if (is_capture(pos, move))
      m->value = PieceValue[MG][piece_on(pos, to_sq(move))] - type_of(pc) + (1 << 28);
    else
      m->value = pos->from_to[us][from_to(move)] + pos->history[pc][to_sq(move)];
  }
}

void score_quiets(Pos *pos) {
  Stack *st = pos->st;
  Color us = stm(pos);
  const PieceToHistory *row1 = (st - 1)->cmh_row;
  const PieceToHistory *row2 = (st - 2)->cmh_row;
  const PieceToHistory *row4 = (st - 4)->cmh_row;
  for (ScoredMove *m = st->cur; m < st->end_moves; m++) {
    Move move = m->move;
    Piece pc = moved_piece(pos, move);
    Square to = to_sq(move);
    m->value = (row1 ? (*row1)[pc][to] : 0) + pos->history[pc][to] +
               (row2 ? (*row2)[pc][to] : 0) + (row4 ? (*row4)[pc][to] : 0) +
               pos->from_to[us][from_to(move)];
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

void mp_init(Pos *pos, Move tt_move, Depth depth) {
  Stack *st = pos->st;
  st->mp_depth = depth;
  Square prev_sq = to_sq((st - 1)->current_move);
  st->countermove = pos->counter_moves[piece_on(pos, prev_sq)][prev_sq];
  st->stage = checkers(pos) ? STAGE_EVASION_TT : STAGE_MAIN_TT;
  st->tt_move = tt_move;
  if (!tt_move || !is_pseudo_legal(pos, tt_move)) {
    st->tt_move = 0;
    st->stage++;
  }
}

void mp_init_q(Pos *pos, Move tt_move, Depth depth) {
  Stack *st = pos->st;
  if (checkers(pos))
    st->stage = STAGE_EVASION_TT;
  else if (depth >= DEPTH_QS_CHECKS)
    st->stage = STAGE_QS_CHECKS_TT;
  else if (depth > DEPTH_QS_RECAPTURES)
    st->stage = STAGE_QS_TT;
  else {
    st->stage = STAGE_RECAPTURES_INIT;
    st->recapture_square = uint8_t(to_sq((st - 1)->current_move));
    return;
  }
  st->tt_move = tt_move;
  if (!tt_move || !is_pseudo_legal(pos, tt_move)) {
    st->tt_move = 0;
    st->stage++;
  }
}

void mp_init_pc(Pos *pos, Move tt_move, Value threshold) {
  Stack *st = pos->st;
  st->stage = STAGE_PROBCUT_TT;
  st->threshold = threshold;
  if (tt_move && is_pseudo_legal(pos, tt_move) && is_capture(pos, tt_move) &&
      see_test(pos, tt_move, threshold))
    st->tt_move = tt_move;
  else {
    st->tt_move = 0;
    st->stage++;
  }
}

static void generate_scored_captures(Pos *pos) {
  Stack *st = pos->st;
  st->cur = (st - 1)->end_moves;
  st->end_moves = generate_captures(pos, st->cur);
  score_captures(pos);
}

static void generate_scored_evasions(Pos *pos) {
  Stack *st = pos->st;
  st->cur = (st - 1)->end_moves;
  st->end_moves = generate_evasions(pos, st->cur);
  score_evasions(pos);
}

// Quiet checks need no score: they are tried in generation order.
static void generate_listed_quiet_checks(Pos *pos) {
  Stack *st = pos->st;
  st->cur = (st - 1)->end_moves;
  st->end_moves = generate_quiet_checks(pos, st->cur);
}

// Best first among the rest of the list, skipping the moves accept rejects.
template <typename Accept> static inline Move pick_best_accepted(Stack *st, Accept accept) {
  while (st->cur < st->end_moves) {
    Move move = pick_best(st->cur++, st->end_moves);
    if (accept(move))
      return move;
  }
  return 0;
}

// In list order, skipping the TT move.
static inline Move next_listed(Stack *st) {
  while (st->cur < st->end_moves) {
    Move move = (st->cur++)->move;
    if (move != st->tt_move)
      return move;
  }
  return 0;
}

// Winning and equal captures; losing ones wait at the front of the list for
// the last stage.
static inline Move next_good_capture(const Pos *pos, Stack *st) {
  while (st->cur < st->end_moves) {
    Move move = pick_best(st->cur++, st->end_moves);
    if (move == st->tt_move)
      continue;
    if (see_test(pos, move, 0))
      return move;
    (st->end_bad_captures++)->move = move;
  }
  return 0;
}

// A killer or the counter move, when it is a legal quiet move here that the
// TT stage has not already returned.
static inline bool is_refutation(const Pos *pos, const Stack *st, Move move) {
  return move && move != st->tt_move && is_usable_quiet(pos, move);
}

static inline void generate_sorted_quiets(Pos *pos, Stack *st) {
  st->cur = st->end_bad_captures;
  st->end_moves = generate_quiets(pos, st->cur);
  score_quiets(pos);
  // At shallow depth the moves without a positive score are rarely
  // reached, so they are left unsorted.
  if (st->mp_depth <= PARTIAL_SORT_DEPTH)
    insertion_sort(st->cur, partition_positive(st->cur, st->end_moves));
  else
    insertion_sort(st->cur, st->end_moves);
}

// In sorted order, skipping the moves the earlier stages returned.
static inline Move next_quiet(Stack *st) {
  while (st->cur < st->end_moves) {
    Move move = (st->cur++)->move;
    if (move != st->tt_move && move != st->killers[0] && move != st->killers[1] &&
        move != st->countermove)
      return move;
  }
  return 0;
}

// One case per stage, so that a call jumps straight to its stage; the
// stages fall through to the next one when they run out of moves.
Move next_move(Pos *pos) {
  Stack *st = pos->st;
  Move move;

  switch (st->stage) {
  case STAGE_MAIN_TT:
  case STAGE_EVASION_TT:
  case STAGE_QS_CHECKS_TT:
  case STAGE_QS_TT:
  case STAGE_PROBCUT_TT:
    st->end_moves = (st - 1)->end_moves;
    st->stage++;
    return st->tt_move;

  case STAGE_CAPTURES_INIT:
    st->end_bad_captures = (st - 1)->end_moves;
    generate_scored_captures(pos);
    st->stage = STAGE_GOOD_CAPTURES;
    [[fallthrough]];

  case STAGE_GOOD_CAPTURES:
    if ((move = next_good_capture(pos, st)))
      return move;
    st->stage = STAGE_KILLER_2;
    if (is_refutation(pos, st, st->killers[0]))
      return st->killers[0];
    [[fallthrough]];

  case STAGE_KILLER_2:
    st->stage = STAGE_COUNTERMOVE;
    if (is_refutation(pos, st, st->killers[1]))
      return st->killers[1];
    [[fallthrough]];

  case STAGE_COUNTERMOVE:
    st->stage = STAGE_QUIETS_INIT;
    move = st->countermove;
    if (move != st->killers[0] && move != st->killers[1] && is_refutation(pos, st, move))
      return move;
    [[fallthrough]];

  case STAGE_QUIETS_INIT:
    generate_sorted_quiets(pos, st);
    st->stage = STAGE_QUIETS;
    [[fallthrough]];

  case STAGE_QUIETS:
    if ((move = next_quiet(st)))
      return move;
    st->stage = STAGE_BAD_CAPTURES;
    st->cur = (st - 1)->end_moves;
    [[fallthrough]];

  case STAGE_BAD_CAPTURES:
    return st->cur < st->end_bad_captures ? (st->cur++)->move : 0;

  case STAGE_EVASIONS_INIT:
    generate_scored_evasions(pos);
    st->stage = STAGE_REMAINING;
    return pick_best_accepted(st, [st](Move m) { return m != st->tt_move; });

  case STAGE_QS_CHECKS_CAPTURES_INIT:
    generate_scored_captures(pos);
    st->stage = STAGE_QS_CHECKS_CAPTURES;
    [[fallthrough]];

  case STAGE_QS_CHECKS_CAPTURES:
    if ((move = pick_best_accepted(st, [st](Move m) { return m != st->tt_move; })))
      return move;
    generate_listed_quiet_checks(pos);
    st->stage = STAGE_QS_QUIET_CHECKS;
    [[fallthrough]];

  case STAGE_QS_QUIET_CHECKS:
    return next_listed(st);

  case STAGE_QS_CAPTURES_INIT:
    generate_scored_captures(pos);
    st->stage = STAGE_REMAINING;
    [[fallthrough]];

  case STAGE_REMAINING:
    return pick_best_accepted(st, [st](Move m) { return m != st->tt_move; });

  case STAGE_RECAPTURES_INIT:
    generate_scored_captures(pos);
    st->stage = STAGE_RECAPTURES;
    [[fallthrough]];

  case STAGE_RECAPTURES:
    return pick_best_accepted(st, [st](Move m) { return to_sq(m) == st->recapture_square; });

  case STAGE_PROBCUT_INIT:
    generate_scored_captures(pos);
    st->stage = STAGE_PROBCUT_CAPTURES;
    [[fallthrough]];

  case STAGE_PROBCUT_CAPTURES:
    return pick_best_accepted(
        st, [pos, st](Move m) { return m != st->tt_move && see_test(pos, m, st->threshold); });

  default:
    return 0;
  }
}
