#include "search/search.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/network.h"
#include "eval/pawns.h"
#include "movegen/history.h"
#include "movegen/movegen.h"
#include "movegen/movepick.h"
#include "platform/assert.h"
#include "search/limits.h"
#include "search/output.h"
#include "search/params.h"
#include "search/shared.h"
#include "search/solo_record.h"
#include "search/thread_pool.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebase/tbprobe.h"

int Reductions[2][2][64][64];
int FutilityMoveCounts[2][16];

constexpr Depth MOVE_COUNT_DEPTHS = Depth(std::size(FutilityMoveCounts[0]));

static inline int futility_margin(Depth d) { return FUTILITY_MARGIN_PER_PLY * d; }

void search_init() {
  for (int imp = 0; imp <= 1; imp++)
    for (int d = 1; d < 64; d++)
      for (int m = 1; m < 64; m++) {
        int r = int(std::lround(std::log(double(d)) * std::log(double(m)) * LMR_LOG_SCALE));
        Reductions[0][imp][d][m] = r;
        if (r >= 2) {
          Reductions[1][imp][d][m] = r - 1;
          // Non-PV nodes whose evaluation is not improving reduce one more.
          if (!imp)
            Reductions[0][0][d][m] = r + 1;
        } else {
          Reductions[1][imp][d][m] = 0;
        }
      }
  for (int imp = 0; imp <= 1; imp++)
    for (int d = 0; d < MOVE_COUNT_DEPTHS; d++)
      FutilityMoveCounts[imp][d] = int(
          MOVE_COUNT_BASE[imp] +
          MOVE_COUNT_SCALE[imp] * std::pow(d + MOVE_COUNT_DEPTH_OFFSET[imp], MOVE_COUNT_EXPONENT));
}

enum NodeType { NonPV, PV };

static inline int reduction(bool pv, bool improving, Depth d, int mc) {
  return Reductions[pv][improving][std::min(d, 63)][std::min(mc, 63)];
}

// Making a move also moves the thread's evaluation records along: the
// network's sums get a record of their own when the evaluation uses them,
// and the material and pawn entries the evaluation will read are fetched
// while the search goes on.
static inline void after_move(SearchThread *th) {
  Pos *pos = &th->pos;
  const Stack *st = pos->st;
  if (st->material_key != st[-1].material_key)
    prefetch(material_entry_slot(&th->caches, st->material_key));
  if (st->pawn_key != st[-1].pawn_key)
    prefetch(pawn_entry_slot(&th->caches, st->pawn_key));
  if (eval_settings.use_network)
    net_push(th->caches.net);
}

static inline void make_move(SearchThread *th, Move m, bool givesCheck) {
  do_move(&th->pos, m, givesCheck);
  // Other search threads sum the counters while this one searches.
  __atomic_store_n(&th->nodes, th->nodes + 1, __ATOMIC_RELAXED);
  after_move(th);
}

static inline void unmake_move(SearchThread *th, Move m) {
  if (eval_settings.use_network)
    net_pop(th->caches.net);
  undo_move(&th->pos, m);
}

// A pawn leaving its fifth, sixth or seventh rank.
static inline bool advanced_pawn_push(const Pos *pos, Move m) {
  return type_of(moved_piece(pos, m)) == PAWN && relative_rank_s(stm(pos), from_sq(m)) > RANK_4;
}

static inline int cmh_entry(const PieceToHistory *row, Piece pc, Square to) {
  return row ? (*row)[pc][to] : 0;
}

// pv <- move followed by the child's 0-terminated line.
static inline void update_pv(Move *pv, Move move, const Move *child) {
  *pv++ = move;
  if (child)
    while (*child)
      *pv++ = *child++;
  *pv = 0;
}

template <NodeType NT, bool InCheck>
static Value qsearch(SearchThread *th, SearchPly *ss, Value alpha, Value beta, Depth depth);

template <NodeType NT>
static Value search(SearchThread *th, SearchPly *ss, Value alpha, Value beta, Depth depth,
                    bool cutNode);

// What a node may return, and the windows it may be given.
[[maybe_unused]] static inline bool is_search_value(Value v) {
  return v > -VALUE_INFINITE && v < VALUE_INFINITE;
}

[[maybe_unused]] static inline bool is_window(Value alpha, Value beta) {
  return -VALUE_INFINITE <= alpha && alpha < beta && beta <= VALUE_INFINITE;
}

static inline Value checked(Value v) {
  TARVIK_ASSERT(is_search_value(v));
  return v;
}

Value search_PV(SearchThread *th, SearchPly *ss, Value alpha, Value beta, Depth depth) {
  return checked(search<PV>(th, ss, alpha, beta, depth, false));
}

Value search_NonPV(SearchThread *th, SearchPly *ss, Value alpha, Depth depth, bool cutNode) {
  return checked(search<NonPV>(th, ss, alpha, alpha + 1, depth, cutNode));
}

Value qsearch_PV_false(SearchThread *th, SearchPly *ss, Value alpha, Value beta, Depth depth) {
  return checked(qsearch<PV, false>(th, ss, alpha, beta, depth));
}
Value qsearch_PV_true(SearchThread *th, SearchPly *ss, Value alpha, Value beta, Depth depth) {
  return checked(qsearch<PV, true>(th, ss, alpha, beta, depth));
}
Value qsearch_NonPV_false(SearchThread *th, SearchPly *ss, Value alpha, Depth depth) {
  return checked(qsearch<NonPV, false>(th, ss, alpha, alpha + 1, depth));
}
Value qsearch_NonPV_true(SearchThread *th, SearchPly *ss, Value alpha, Depth depth) {
  return checked(qsearch<NonPV, true>(th, ss, alpha, alpha + 1, depth));
}

// Every node runs on the thread's current record, within the records and
// the move buffer the thread owns, with room for one more full move list.
[[maybe_unused]] static inline bool node_fits(const SearchThread *th, const SearchPly *ss) {
  const Pos *pos = &th->pos;
  const Stack *st = pos->st;
  return ss - th->plies == st - th->stack && ss->ply <= MAX_PLY &&
         ss + 2 < th->plies + THREAD_STACK_RECORDS && st[-1].end_moves >= th->move_list &&
         st[-1].end_moves + MAX_MOVES <= th->move_list + THREAD_MOVE_LIST_SIZE;
}

// A search of its own looks at its limits and abort flag by itself.
static void solo_check(SearchThread *th) {
  th->calls_cnt = SOLO_CHECK_NODES;
  SoloSearch *solo = th->solo;
  if ((th->nodes >= solo->hard_nodes && th->completed_depth) || *solo->abort)
    solo->stop = 1;
}

// Node and clock accounting shared by all threads: whichever thread runs out
// of its call budget first checks the limits for everybody.
static inline void check_calls(SearchThread *th) {
  // Other threads set the flag at any time.
  if (__atomic_load_n(&th->reset_calls, __ATOMIC_RELAXED)) {
    __atomic_store_n(&th->reset_calls, 0, __ATOMIC_RELAXED);
    th->calls_cnt = Time.check_interval;
  }
  if (--th->calls_cnt <= 0) {
    if (th->solo) {
      solo_check(th);
      return;
    }
    // A flag already set is not written again: each write takes the line
    // away from its owner.
    for (int i = 0; i < Threads.num_threads; i++)
      if (!__atomic_load_n(&Threads.pos[i]->reset_calls, __ATOMIC_RELAXED))
        __atomic_store_n(&Threads.pos[i]->reset_calls, 1, __ATOMIC_RELAXED);
    check_time();
  }
}

static bool in_root_group(const SearchThread *th, Move m) {
  const RootMoves *rm = th->root_moves;
  for (int i = th->pv_idx; i < th->pv_last; i++)
    if (rm->move[i].pv[0] == m)
      return true;
  return false;
}

static RootMove *find_root_move(SearchThread *th, Move m) {
  RootMoves *rm = th->root_moves;
  for (int i = th->pv_idx; i < th->pv_last; i++)
    if (rm->move[i].pv[0] == m)
      return &rm->move[i];
  return nullptr;
}

// Statistics after a node whose best move (or TT move) refuted the
// previous move, and the penalty for that previous move when it was the
// first one tried at its node.
static void update_refutation_stats(SearchThread *th, SearchPly *ss, Move best, const Move *quiets,
                                    int quietCount, Depth depth) {
  Pos *pos = &th->pos;
  if (!is_capture_or_promotion(pos, best))
    update_stats(pos, &th->stats, ss, best, quiets, quietCount, stat_bonus(depth));
  if (ss[-1].move_count == 1 && !pos->st->captured_piece) {
    Square prevSq = to_sq(ss[-1].current_move);
    update_cm_stats(ss - 1, piece_on(pos, prevSq), prevSq, -stat_penalty(depth));
  }
}

// The steps of search() below are its own: each is inlined into both node
// types, so that naming them costs no call.
#if defined(__GNUC__)
#define SEARCH_STEP static inline __attribute__((always_inline))
#else
#define SEARCH_STEP static inline
#endif

// The WDL value when the tablebases cover the position, else VALUE_NONE.
SEARCH_STEP Value probe_tablebases(SearchThread *th, SearchPly *ss, TTEntry *tte, Key posKey,
                                   Depth depth) {
  Pos *pos = &th->pos;
  int pieceCount = popcount(pieces(pos));
  if ((pieceCount < TB_Cardinality || (pieceCount == TB_Cardinality && depth >= TB_ProbeDepth)) &&
      pos->st->rule50 == 0 && !pos->st->castling_rights) {
    int found;
    uint64_t made = 0;
    int v = TB_probe_wdl(pos, &found, &made);
    // The probe's moves count as nodes, like every move the thread makes.
    __atomic_store_n(&th->nodes, th->nodes + made, __ATOMIC_RELAXED);
    if (found) {
      // Summed by other threads while this one searches.
      __atomic_store_n(&th->tb_hits, th->tb_hits + 1, __ATOMIC_RELAXED);
      Value value = TB_wdl_to_value(v, ss->ply);
      tte_save(tte, posKey, value_to_tt(value, ss->ply), BOUND_EXACT,
               std::min(depth + TB_DEPTH_BONUS, TT_MAX_DEPTH), 0, VALUE_NONE, th->tt->generation8);
      return value;
    }
  }
  return VALUE_NONE;
}

// Static evaluation of a node not in check, into ss->static_eval; the value
// returned is sharpened by the TT bound. A fresh evaluation is stored at once.
SEARCH_STEP Value static_evaluation(SearchThread *th, SearchPly *ss, TTEntry *tte, int ttHit,
                                    Value ttValue, Key posKey) {
  Pos *pos = &th->pos;
  Value eval;
  if (ttHit) {
    eval = ss->static_eval = tte->eval16 == VALUE_NONE ? evaluate(pos, &th->caches) : tte->eval16;
    if (ttValue != VALUE_NONE && (tte_bound(tte) & (ttValue > eval ? BOUND_LOWER : BOUND_UPPER)))
      eval = ttValue;
  } else {
    eval = ss->static_eval = ss[-1].current_move == MOVE_NULL
                                 ? NULL_MOVE_EVAL_TEMPO - ss[-1].static_eval
                                 : evaluate(pos, &th->caches);
    tte_save(tte, posKey, VALUE_NONE, BOUND_NONE, DEPTH_NONE, 0, eval, th->tt->generation8);
  }
  return eval;
}

// Razoring: so far below alpha that only captures could help. The
// quiescence value, or VALUE_NONE to search on.
SEARCH_STEP Value razor(SearchThread *th, SearchPly *ss, Value alpha, Depth depth, Value eval) {
  if (depth >= RAZOR_DEPTH || eval + razor_margin[depth] > alpha)
    return VALUE_NONE;
  if (depth <= 1)
    return qsearch_NonPV_false(th, ss, alpha, 0);
  Value ralpha = alpha - razor_margin[depth];
  Value v = qsearch_NonPV_false(th, ss, ralpha, 0);
  return v <= ralpha ? v : VALUE_NONE;
}

// Null move: when even passing beats beta the node fails high; at high depth
// a reduced search of the node itself confirms it. The value to return, or
// VALUE_NONE.
SEARCH_STEP Value null_move(SearchThread *th, SearchPly *ss, Value alpha, Value beta, Depth depth,
                            Value eval, bool cutNode) {
  Pos *pos = &th->pos;
  Depth R = (NULL_R_BASE + NULL_R_PER_PLY * depth) / NULL_R_DIVISOR +
            std::min((eval - beta) / PawnValueMg, NULL_R_EVAL_MAX);

  ss->current_move = MOVE_NULL;
  ss->cmh_row = nullptr;
  Stack *st = pos->st;
  do_null_move(pos);
  if (eval_settings.use_network)
    net_push(th->caches.net);
  tt_prefetch(th->tt, pos->st->key);
  st->end_moves = st[-1].end_moves;
  ss[1].skip_early_pruning = 1;
  Value nullValue = depth - R < 1 ? -qsearch_NonPV_false(th, ss + 1, -beta, 0)
                                  : -search_NonPV(th, ss + 1, -beta, depth - R, !cutNode);
  ss[1].skip_early_pruning = 0;
  if (eval_settings.use_network)
    net_pop(th->caches.net);
  undo_null_move(pos);

  if (nullValue >= beta) {
    // Do not return unproven mate scores
    if (nullValue >= VALUE_MATE_IN_MAX_PLY)
      nullValue = beta;
    if (depth < NULL_VERIFY_DEPTH && std::abs(beta) < VALUE_KNOWN_WIN)
      return nullValue;
    ss->skip_early_pruning = 1;
    Value v = depth - R < 1 ? qsearch_NonPV_false(th, ss, alpha, 0)
                            : search_NonPV(th, ss, alpha, depth - R, false);
    ss->skip_early_pruning = 0;
    if (v >= beta)
      return nullValue;
  }
  return VALUE_NONE;
}

// ProbCut: a good capture that beats beta by a margin at reduced depth
// almost surely refutes the previous move. Its value, or VALUE_NONE.
SEARCH_STEP Value probcut(SearchThread *th, SearchPly *ss, Value beta, Depth depth, Move ttMove,
                          bool cutNode) {
  Pos *pos = &th->pos;
  Value rbeta = beta + PROBCUT_MARGIN;
  MovePicker mp;
  mp_init_pc(&mp, pos, &th->stats, ss, ttMove, rbeta - ss->static_eval);
  Move move;
  while ((move = next_move(&mp))) {
    if (!is_legal(pos, move))
      continue;
    ss->current_move = move;
    ss->cmh_row = &(*th->cmh)[moved_piece(pos, move)][to_sq(move)];
    make_move(th, move, gives_check(pos, pos->st, move));
    Value value = -search_NonPV(th, ss + 1, -rbeta, depth - PROBCUT_REDUCTION, !cutNode);
    unmake_move(th, move);
    if (value >= rbeta)
      return value;
  }
  return VALUE_NONE;
}

// Internal iterative deepening: a shallower search of the node itself
// leaves a TT move to try first.
template <NodeType NT>
SEARCH_STEP void internal_iterative_deepening(SearchThread *th, SearchPly *ss, Value alpha,
                                              Value beta, Depth depth, bool cutNode) {
  Depth d = (IID_DEPTH_NUM * depth) / IID_DEPTH_DEN - IID_REDUCTION;
  ss->skip_early_pruning = 1;
  if (NT == PV)
    search_PV(th, ss, alpha, beta, d);
  else
    search_NonPV(th, ss, alpha, d, cutNode);
  ss->skip_early_pruning = 0;
}

// Singular extension: 1 when the TT move alone holds the bound and all
// others fail low well below it. The nested search on this record runs a
// picker of its own; the node's picker (mp) resumes where it was.
template <NodeType NT>
SEARCH_STEP Depth singular_extension(SearchThread *th, SearchPly *ss, const MovePicker &mp,
                                     Move ttMove, Value ttValue, Depth depth, bool cutNode) {
  Value rBeta = std::max(ttValue - SINGULAR_MARGIN_PER_PLY * depth, -VALUE_MATE);
  ss->excluded_move = ttMove;
  ss->skip_early_pruning = 1;
  Value v =
      search_NonPV(th, ss, rBeta - 1, depth / SINGULAR_DEPTH_DIVISOR, NT == PV ? false : cutNode);
  ss->skip_early_pruning = 0;
  ss->excluded_move = 0;
  // The searches below the TT move list their moves where they would have.
  th->pos.st->end_moves = mp.end_moves;
  return v < rBeta ? 1 : 0;
}

// What the move loop knows of one move before making it.
struct MoveFacts {
  Move move;
  Piece piece;
  Square to;
  bool captureOrPromotion;
  bool givesCheck;
  bool moveCountPruning;
  Depth extension;
};

// The counter-move history rows of the previous moves 1, 2 and 4 plies back.
struct CmhRows {
  const PieceToHistory *cmh1, *cmh2, *cmh4;
};

// Pruning at shallow depth: a late quiet move, one the counter-move
// histories dislike after the previous moves, a futile one, or one that
// loses too much by exchange is not searched.
template <NodeType NT>
SEARCH_STEP bool prune_at_shallow_depth(const Pos *pos, const SearchPly *ss, const MoveFacts &m,
                                        const CmhRows &rows, Value alpha, Depth depth,
                                        Depth newDepth, int moveCount, bool improving,
                                        bool inCheck) {
  if (!m.captureOrPromotion && !m.givesCheck &&
      !(advanced_pawn_push(pos, m.move) && non_pawn_material(pos) < ADVANCED_PAWN_NPM)) {
    if (m.moveCountPruning)
      return true;
    int lmrDepth = std::max(newDepth - reduction(NT == PV, improving, depth, moveCount), 0);
    const PieceToHistory *cmh1 = rows.cmh1, *cmh2 = rows.cmh2, *cmh4 = rows.cmh4;
    // Counter-move history says this move is bad after the previous ones
    if (lmrDepth < CMH_PRUNING_DEPTH && (!cmh1 || (*cmh1)[m.piece][m.to] < 0) &&
        (!cmh2 || (*cmh2)[m.piece][m.to] < 0) &&
        (!cmh4 || (*cmh4)[m.piece][m.to] < 0 || (cmh1 && cmh2)))
      return true;
    if (!inCheck && lmrDepth < MOVE_FUTILITY_DEPTH &&
        ss->static_eval + MOVE_FUTILITY_BASE + MOVE_FUTILITY_PER_PLY * lmrDepth <= alpha)
      return true;
    if (lmrDepth < SEE_QUIET_DEPTH && !m.extension &&
        !see_test(pos, m.move, -SEE_QUIET_MARGIN * lmrDepth * lmrDepth))
      return true;
  } else if (depth < SEE_CAPTURE_DEPTH && !m.extension &&
             !see_test(pos, m.move, -PawnValueEg * depth)) {
    return true;
  }
  return false;
}

// Late-move reduction of a move just made. For a quiet move it also sets
// ss->stat_score from its histories.
template <NodeType NT>
SEARCH_STEP Depth late_move_reduction(const SearchThread *th, SearchPly *ss, Color us,
                                      const MoveFacts &m, const CmhRows &rows, Depth depth,
                                      int moveCount, bool improving, bool cutNode) {
  const Pos *pos = &th->pos;
  int r = reduction(NT == PV, improving, depth, moveCount);
  if (m.captureOrPromotion)
    return r ? r - 1 : 0;
  const Move move = m.move;
  const Piece movedPiece = m.piece;
  const Square to = m.to;
  if (NT != PV && cutNode)
    r += LMR_CUT_NODE;
  // A move that escapes a capture: the reverse move loses material
  else if (move_type(move) == NORMAL && !see_test(pos, make_move(to, from_sq(move)), 0))
    r -= LMR_ESCAPE;
  ss->stat_score = th->stats.history[movedPiece][to] + cmh_entry(rows.cmh1, movedPiece, to) +
                   cmh_entry(rows.cmh2, movedPiece, to) + cmh_entry(rows.cmh4, movedPiece, to) +
                   th->stats.from_to[us][from_to(move)] - STAT_SCORE_OFFSET;
  if (ss->stat_score > 0 && ss[-1].stat_score < 0)
    r -= 1;
  else if (ss->stat_score < 0 && ss[-1].stat_score > 0)
    r += 1;
  return std::max(0, r - ss->stat_score / STAT_SCORE_PER_PLY);
}

// The root move's score and PV after its search; a move that failed low
// sorts behind the others.
SEARCH_STEP void update_root_move(SearchThread *th, const SearchPly *ss, Move move, Value value,
                                  Value alpha, int moveCount) {
  RootMove *rm = find_root_move(th, move);
  if (moveCount == 1 || value > alpha) {
    rm->score = value;
    rm->pv_size = 1;
    rm->pv[0] = move;
    for (const Move *m = ss[1].pv; m && *m && rm->pv_size < MAX_PLY; m++)
      rm->pv[rm->pv_size++] = *m;
    if (moveCount > 1 && th->thread_idx == 0)
      mainThread.best_move_changes += 1.0;
  } else {
    rm->score = -VALUE_INFINITE;
  }
}

template <NodeType NT>
static Value search(SearchThread *th, SearchPly *ss, Value alpha, Value beta, Depth depth,
                    bool cutNode) {
  Pos *pos = &th->pos;
  constexpr bool PvNode = NT == PV;
  const bool rootNode = PvNode && ss[-1].ply == 0;
  TARVIK_ASSERT(node_fits(th, ss) && is_window(alpha, beta));

  Move pv[MAX_PLY + 1];
  Move quietsSearched[MAX_QUIETS_SEARCHED];
  int quietCount = 0;

  // 1. Node initialisation
  const bool inCheck = checkers(pos) != 0;
  const Color us = stm(pos);
  ss->move_count = 0;
  ss->stat_score = 0;
  Value bestValue = -VALUE_INFINITE;
  Move bestMove = 0;
  int moveCount = 0;

  // 2. Time and node limits
  check_calls(th);

  // 3. Selective depth shown in the PV line
  if (PvNode && ss->ply > th->max_ply)
    th->max_ply = ss->ply;

  // 4. Aborted search, draw, ply limit; mate-distance pruning
  if (!rootNode) {
    if (*th->stop || is_draw(pos) || ss->ply >= MAX_PLY)
      return ss->ply >= MAX_PLY && !inCheck ? evaluate(pos, &th->caches) : DrawValue[us];
    if (PvNode) {
      alpha = std::max(mated_in(ss->ply), alpha);
      beta = std::min(mate_in(ss->ply + 1), beta);
      if (alpha >= beta)
        return alpha;
    } else {
      if (mated_in(ss->ply) > alpha)
        return mated_in(ss->ply);
      if (alpha >= mate_in(ss->ply + 1))
        return alpha;
    }
  }

  // 5. Prepare the ply
  const Move excludedMove = ss->excluded_move;
  ss->cmh_row = nullptr;
  ss[1].excluded_move = 0;
  ss[2].killers[0] = ss[2].killers[1] = 0;
  const Square prevSq = to_sq(ss[-1].current_move);

  // 6. Transposition table lookup; a singular search sees its own entry
  const Key posKey = pos->st->key ^ Key(excludedMove);
  int ttHit;
  TTEntry *tte = tt_probe(th->tt, posKey, &ttHit);
  Value ttValue = ttHit ? value_from_tt(tte->value16, ss->ply) : VALUE_NONE;
  Move ttMove = rootNode ? th->root_moves->move[th->pv_idx].pv[0] : ttHit ? tte->move16 : 0;

  // 7. TT cut-off at non-PV nodes
  if (!PvNode && ttHit && tte->depth8 >= depth && ttValue != VALUE_NONE &&
      (tte_bound(tte) & (ttValue >= beta ? BOUND_LOWER : BOUND_UPPER))) {
    if (ttValue >= beta && ttMove)
      update_refutation_stats(th, ss, ttMove, nullptr, 0, depth);
    return ttValue;
  }

  // 8. Tablebases
  if (!rootNode && TB_Cardinality) {
    Value v = probe_tablebases(th, ss, tte, posKey, depth);
    if (v != VALUE_NONE)
      return v;
  }

  // 9. Static evaluation
  Value eval;
  if (inCheck) {
    ss->static_eval = eval = VALUE_NONE;
    goto moves_loop;
  }
  eval = static_evaluation(th, ss, tte, ttHit, ttValue, posKey);

  // 10. Nested searches on this record skip the early pruning
  if (ss->skip_early_pruning)
    goto moves_loop;

  // 11. Razoring
  if (!PvNode) {
    Value v = razor(th, ss, alpha, depth, eval);
    if (v != VALUE_NONE)
      return v;
  }

  // 12. Futility pruning at the child
  if (!rootNode && depth < FUTILITY_DEPTH && eval - futility_margin(depth) >= beta &&
      eval < VALUE_KNOWN_WIN && non_pawn_material_c(pos, us))
    return eval;

  // 13. Null move with verification at high depth
  if (!PvNode && eval >= beta &&
      (ss->static_eval >= beta + NULL_EVAL_MARGIN * (NULL_EVAL_MARGIN_DEPTH - depth) ||
       depth >= NULL_ANY_EVAL_DEPTH) &&
      non_pawn_material_c(pos, us)) {
    Value v = null_move(th, ss, alpha, beta, depth, eval, cutNode);
    if (v != VALUE_NONE)
      return v;
  }

  // 14. ProbCut
  if (!PvNode && depth >= PROBCUT_DEPTH && std::abs(beta) < VALUE_MATE_IN_MAX_PLY) {
    Value v = probcut(th, ss, beta, depth, ttMove, cutNode);
    if (v != VALUE_NONE)
      return v;
  }

  // 15. Internal iterative deepening
  if (!ttMove && depth >= IID_DEPTH && (PvNode || ss->static_eval + IID_MARGIN >= beta)) {
    internal_iterative_deepening<NT>(th, ss, alpha, beta, depth, cutNode);
    tte = tt_probe(th->tt, posKey, &ttHit);
    ttMove = ttHit ? tte->move16 : 0;
  }

moves_loop:
  // 16. Move loop set-up
  {
    MovePicker mp;
    mp_init(&mp, pos, &th->stats, ss, ttMove, depth);
    const bool improving =
        ss->static_eval >= ss[-2].static_eval || ss[-2].static_eval == VALUE_NONE;
    const bool singularExtensionNode = !rootNode && depth >= SINGULAR_DEPTH && ttMove &&
                                       !excludedMove && (tte_bound(tte) & BOUND_LOWER) &&
                                       tte->depth8 >= depth - SINGULAR_TT_DEPTH_MARGIN;
    const CmhRows rows = {ss[-1].cmh_row, ss[-2].cmh_row, ss[-4].cmh_row};
    Value value = bestValue;
    Move move;

    // 17. Moves, best first
    while ((move = next_move(&mp))) {
      if (move == excludedMove)
        continue;
      if (rootNode && !in_root_group(th, move))
        continue;

      // Issued before the extension and pruning tests: the cluster is on its
      // way while they run, and the wait it saves outweighs the prefetches
      // of moves that are then pruned.
      tt_prefetch(th->tt, key_after(pos, move));
      ss->move_count = ++moveCount;
      if (rootNode && th->thread_idx == 0 && time_elapsed() > PROGRESS_AFTER_MS)
        print_currmove(th, depth, move, moveCount + th->pv_idx);
      if (PvNode)
        ss[1].pv = nullptr;

      MoveFacts m;
      m.move = move;
      m.captureOrPromotion = is_capture_or_promotion(pos, move);
      m.piece = moved_piece(pos, move);
      m.to = to_sq(move);
      m.givesCheck = gives_check(pos, pos->st, move);
      m.moveCountPruning =
          depth < MOVE_COUNT_DEPTHS && moveCount >= FutilityMoveCounts[improving][depth];

      if (singularExtensionNode && move == ttMove && is_legal(pos, move))
        m.extension = singular_extension<NT>(th, ss, mp, ttMove, ttValue, depth, cutNode);
      else
        m.extension = m.givesCheck && !m.moveCountPruning && see_test(pos, move, 0) ? 1 : 0;

      const Depth newDepth = depth - 1 + m.extension;

      if (!rootNode && bestValue > VALUE_MATED_IN_MAX_PLY &&
          prune_at_shallow_depth<NT>(pos, ss, m, rows, alpha, depth, newDepth, moveCount, improving,
                                     inCheck))
        continue;

      if (!rootNode && !is_legal(pos, move)) {
        ss->move_count = --moveCount;
        continue;
      }

      ss->current_move = move;
      ss->cmh_row = &(*th->cmh)[m.piece][m.to];
      make_move(th, move, m.givesCheck);

      // Late-move reductions
      bool doFullDepthSearch;
      if (depth >= LMR_DEPTH && moveCount > 1 && (!m.captureOrPromotion || m.moveCountPruning)) {
        Depth r =
            late_move_reduction<NT>(th, ss, us, m, rows, depth, moveCount, improving, cutNode);
        Depth d = std::max(newDepth - r, 1);
        value = -search_NonPV(th, ss + 1, -(alpha + 1), d, true);
        doFullDepthSearch = value > alpha && d != newDepth;
      } else {
        doFullDepthSearch = !PvNode || moveCount > 1;
      }

      if (doFullDepthSearch)
        value = newDepth >= 1  ? -search_NonPV(th, ss + 1, -(alpha + 1), newDepth, !cutNode)
                : m.givesCheck ? -qsearch_NonPV_true(th, ss + 1, -(alpha + 1), 0)
                               : -qsearch_NonPV_false(th, ss + 1, -(alpha + 1), 0);

      // Full window for the first move and for moves that may raise alpha
      if (PvNode && (moveCount == 1 || (value > alpha && (rootNode || value < beta)))) {
        ss[1].pv = pv;
        pv[0] = 0;
        value = newDepth >= 1  ? -search_PV(th, ss + 1, -beta, -alpha, newDepth)
                : m.givesCheck ? -qsearch_PV_true(th, ss + 1, -beta, -alpha, 0)
                               : -qsearch_PV_false(th, ss + 1, -beta, -alpha, 0);
      }

      unmake_move(th, move);

      // After a stop the value is meaningless: store and learn nothing.
      if (*th->stop)
        return 0;

      if (rootNode)
        update_root_move(th, ss, move, value, alpha, moveCount);

      if (value > bestValue) {
        bestValue = value;
        if (value > alpha) {
          bestMove = move;
          if (PvNode && !rootNode)
            update_pv(ss->pv, move, ss[1].pv);
          if (PvNode && value < beta)
            alpha = value;
          else
            break;
        }
      }

      if (!m.captureOrPromotion && move != bestMove && quietCount < MAX_QUIETS_SEARCHED)
        quietsSearched[quietCount++] = move;
    }
  }

  // 18. Mate, stalemate and statistics
  if (!moveCount) {
    if (excludedMove)
      return alpha;
    bestValue = inCheck ? mated_in(ss->ply) : DrawValue[us];
  } else if (bestMove) {
    update_refutation_stats(th, ss, bestMove, quietsSearched, quietCount, depth);
  } else if (depth >= FAIL_LOW_STATS_DEPTH && !pos->st->captured_piece &&
             move_is_ok(ss[-1].current_move)) {
    // The previous move was good: none of our replies reached alpha.
    update_cm_stats(ss - 1, piece_on(pos, prevSq), prevSq, stat_bonus(depth));
  }

  // 19. TT store
  if (excludedMove)
    return bestValue;
  tte_save(tte, posKey, value_to_tt(bestValue, ss->ply),
           bestValue >= beta    ? BOUND_LOWER
           : PvNode && bestMove ? BOUND_EXACT
                                : BOUND_UPPER,
           depth, bestMove, ss->static_eval, th->tt->generation8);
  return bestValue;
}

template <NodeType NT, bool InCheck>
static Value qsearch(SearchThread *th, SearchPly *ss, Value alpha, Value beta, Depth depth) {
  Pos *pos = &th->pos;
  constexpr bool PvNode = NT == PV;
  TARVIK_ASSERT(node_fits(th, ss) && is_window(alpha, beta));

  Move pv[MAX_PLY + 1];
  Value oldAlpha = alpha;
  if (PvNode) {
    ss[1].pv = pv;
    ss->pv[0] = 0;
  }

  const Color us = stm(pos);
  if (InCheck) {
    if (is_draw(pos) || ss->ply >= MAX_PLY)
      return DrawValue[us];
  } else {
    if (is_draw(pos))
      return ss->ply >= MAX_PLY ? evaluate(pos, &th->caches) : DrawValue[us];
    if (ss->ply >= MAX_PLY)
      return evaluate(pos, &th->caches);
  }

  // All recapture plies share the entries of depth -1.
  const Depth ttDepth = InCheck || depth >= DEPTH_QS_CHECKS ? DEPTH_QS_CHECKS : DEPTH_QS_NO_CHECKS;

  const Key posKey = pos->st->key;
  int ttHit;
  TTEntry *tte = tt_probe(th->tt, posKey, &ttHit);
  const Move ttMove = ttHit ? tte->move16 : 0;
  const Value ttValue = ttHit ? value_from_tt(tte->value16, ss->ply) : VALUE_NONE;

  if (!PvNode && ttHit && tte->depth8 >= ttDepth && ttValue != VALUE_NONE &&
      (tte_bound(tte) & (ttValue >= beta ? BOUND_LOWER : BOUND_UPPER)))
    return ttValue;

  Value bestValue, futilityBase;
  if (InCheck) {
    ss->static_eval = VALUE_NONE;
    bestValue = futilityBase = -VALUE_INFINITE;
  } else {
    if (ttHit) {
      ss->static_eval = bestValue =
          tte->eval16 == VALUE_NONE ? evaluate(pos, &th->caches) : tte->eval16;
      if (ttValue != VALUE_NONE &&
          (tte_bound(tte) & (ttValue > bestValue ? BOUND_LOWER : BOUND_UPPER)))
        bestValue = ttValue;
    } else {
      ss->static_eval = bestValue = ss[-1].current_move == MOVE_NULL
                                        ? NULL_MOVE_EVAL_TEMPO - ss[-1].static_eval
                                        : evaluate(pos, &th->caches);
    }

    // Stand pat
    if (bestValue >= beta) {
      if (!ttHit)
        tte_save(tte, posKey, value_to_tt(bestValue, ss->ply), BOUND_LOWER, DEPTH_NONE, 0,
                 ss->static_eval, th->tt->generation8);
      return bestValue;
    }
    if (PvNode && bestValue > alpha)
      alpha = bestValue;
    futilityBase = bestValue + QS_FUTILITY_MARGIN;
  }

  MovePicker mp;
  mp_init_q(&mp, pos, &th->stats, ss, ttMove, depth);
  Move bestMove = 0;
  Move move;
  while ((move = next_move(&mp))) {
    // Issued before the pruning tests: the cluster is on its way while they
    // run, which gains more than the prefetches of pruned moves cost.
    tt_prefetch(th->tt, key_after(pos, move));
    const bool givesCheck = gives_check(pos, pos->st, move);

    if (!InCheck) {
      // Futility: even winning the captured piece cannot reach alpha
      if (!givesCheck && futilityBase > -VALUE_KNOWN_WIN && !advanced_pawn_push(pos, move)) {
        Value futilityValue = futilityBase + PieceValue[EG][piece_on(pos, to_sq(move))];
        if (futilityValue <= alpha) {
          bestValue = std::max(bestValue, futilityValue);
          continue;
        }
        if (futilityBase <= alpha && !see_test(pos, move, 1)) {
          bestValue = std::max(bestValue, futilityBase);
          continue;
        }
      }
      if (move_type(move) != PROMOTION && !see_test(pos, move, 0))
        continue;
    } else {
      // Once mate is averted, losing non-capturing evasions are not tried
      if (bestValue > VALUE_MATED_IN_MAX_PLY && !is_capture(pos, move) &&
          move_type(move) != PROMOTION && !see_test(pos, move, 0))
        continue;
    }

    if (!is_legal(pos, move))
      continue;

    ss->current_move = move;
    make_move(th, move, givesCheck);
    Value value;
    if (PvNode)
      value = givesCheck ? -qsearch<NT, true>(th, ss + 1, -beta, -alpha, depth - 1)
                         : -qsearch<NT, false>(th, ss + 1, -beta, -alpha, depth - 1);
    else
      value = givesCheck ? -qsearch<NT, true>(th, ss + 1, -(alpha + 1), -alpha, depth - 1)
                         : -qsearch<NT, false>(th, ss + 1, -(alpha + 1), -alpha, depth - 1);
    unmake_move(th, move);
    TARVIK_ASSERT(is_search_value(value));

    if (value > bestValue) {
      bestValue = value;
      if (value > alpha) {
        if (PvNode)
          update_pv(ss->pv, move, ss[1].pv);
        if (PvNode && value < beta) {
          alpha = value;
          bestMove = move;
        } else {
          tte_save(tte, posKey, value_to_tt(value, ss->ply), BOUND_LOWER, ttDepth, move,
                   ss->static_eval, th->tt->generation8);
          return value;
        }
      }
    }
  }

  if (InCheck && bestValue == -VALUE_INFINITE)
    return mated_in(ss->ply);

  tte_save(tte, posKey, value_to_tt(bestValue, ss->ply),
           PvNode && bestValue > oldAlpha ? BOUND_EXACT : BOUND_UPPER, ttDepth, bestMove,
           ss->static_eval, th->tt->generation8);
  return bestValue;
}
