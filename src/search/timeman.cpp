#include "search/timeman.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "search/limits.h"
#include "search/params.h"
#include "search/search_settings.h"
#include "search/shared.h"
#include "search/thread_pool.h"

TimeManager Time;
EasyMoveManager EM;

// Largest clock (ms or nodes) planned with; keeps every sum below in an int.
static constexpr int64_t CLOCK_CAP = int64_t(1) << 30;

static void raise_stop() {
  Signals.stop = 1;
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Importance of a move at a game ply: falls off through the middle game,
// so the plan saves time for the moves that decide the game. Never 0.
double move_importance(int ply) {
  return std::pow(1 + std::exp((ply - IMPORTANCE_MIDDLE_PLY) / IMPORTANCE_WIDTH),
                  IMPORTANCE_EXPONENT) +
         DBL_MIN;
}

// myTime's share for this move, given its importance and the sum of the
// importances of the other moves to go.
static int share_of(int myTime, double this_importance, double other_importance, int type) {
  double max_ratio = type == TIME_OPTIMUM ? 1 : MAX_RATIO;
  double steal_ratio = type == TIME_OPTIMUM ? 0 : STEAL_RATIO;
  double ratio1 = max_ratio * this_importance / (max_ratio * this_importance + other_importance);
  double ratio2 =
      (this_importance + steal_ratio * other_importance) / (this_importance + other_importance);
  return int(myTime * std::min(ratio1, ratio2));
}

int remaining(int myTime, int movesToGo, int ply, int slowMover, int type) {
  double this_importance = move_importance(ply) * slowMover / 100;
  double other_importance = 0;
  for (int i = 1; i < movesToGo; i++)
    other_importance += move_importance(ply + 2 * i);
  return share_of(myTime, this_importance, other_importance, type);
}

// On a low clock the plan above spends too much: the minimum thinking time,
// and the overhead counted again for every future move, make its share of
// what is left grow as the clock runs down, until nothing is left. There a
// move takes at most an even share of what lies above the reserve (the
// move overhead and the engine's own answer time for the moves to come)
// over the next LOW_CLOCK_MOVES moves, with the increments the plan counts
// on, and the hard limit a few shares but never the reserve. Without
// increment the clock then shrinks smoothly, by a twentieth a move; on a
// comfortable clock these bounds lie above the plan and change nothing.
static void low_clock_limits(Color us, int overhead) {
  const int64_t reserve = overhead + ANSWER_LATENCY_MS * ANSWER_RESERVE_MOVES;
  const int64_t usable = int64_t(Limits.time[us]) - reserve;
  if (usable <= 0) {
    // At the reserve: answer with the first iteration.
    Time.optimum_time = Time.maximum_time = 0;
    return;
  }
  const int horizon = Limits.movestogo ? std::min(Limits.movestogo, MOVE_HORIZON) : MOVE_HORIZON;
  const int moves = std::min(horizon, LOW_CLOCK_MOVES);
  const int64_t share = (usable + int64_t(Limits.inc[us]) * (horizon - 1)) / moves;
  Time.maximum_time =
      int(std::min<int64_t>(Time.maximum_time, std::min(usable, share * LOW_CLOCK_MAX_SHARES)));
  Time.optimum_time = int(std::min<int64_t>({Time.optimum_time, share, Time.maximum_time}));
}

// Search calls between two looks at the clock. One thread makes about 800
// calls per millisecond, so a budget of a few milliseconds is checked every
// few hundredths of a millisecond, one of a quarter second and more every
// 4096 calls (a few milliseconds).
static int check_interval() {
  if (Limits.nodes)
    return int(std::min<int64_t>(4096, Limits.nodes / 1024));
  int64_t budget = -1;
  if (use_time_management())
    budget = Time.maximum_time;
  if (Limits.movetime && (budget < 0 || Limits.movetime < budget))
    budget = Limits.movetime;
  if (budget < 0)
    return 4096;
  if (Limits.npmsec)
    budget /= Limits.npmsec;  // nodes to milliseconds
  return int(std::clamp<int64_t>(budget * 16, 16, 4096));
}

void time_init(Color us, int ply) {
  int npmsec = search_settings.nodestime;
  if (npmsec) {
    if (!Time.available_nodes)
      Time.available_nodes = int64_t(npmsec) * Limits.time[us];
    Limits.npmsec = npmsec;
    // Node budgets outgrow an int on long clocks; cap them where the plan
    // below still has room.
    Limits.time[us] = int(std::clamp<int64_t>(Time.available_nodes, 0, CLOCK_CAP));
    Limits.inc[us] = int(std::clamp<int64_t>(int64_t(Limits.inc[us]) * npmsec, 0, CLOCK_CAP));
  }

  int min_thinking = search_settings.min_thinking_time;
  int overhead = search_settings.move_overhead;
  int slow_mover = search_settings.slow_mover;

  Time.start_time = Limits.start_time;
  Time.optimum_time = Time.maximum_time = std::max(Limits.time[us], min_thinking);

  int max_mtg = Limits.movestogo ? std::min(Limits.movestogo, MOVE_HORIZON) : MOVE_HORIZON;
  // Plan for every number of moves up to the horizon and keep the most
  // cautious result. The importances of the other moves are summed as
  // remaining() sums them, one move more each round, in the same order.
  const double this_importance = move_importance(ply) * slow_mover / 100;
  double other_importance = 0;
  for (int hyp_mtg = 1; hyp_mtg <= max_mtg; hyp_mtg++) {
    if (hyp_mtg > 1)
      other_importance += move_importance(ply + 2 * (hyp_mtg - 1));
    int64_t hyp = int64_t(Limits.time[us]) + int64_t(Limits.inc[us]) * (hyp_mtg - 1) -
                  overhead * (2 + std::min(hyp_mtg, MAX_OVERHEAD_MOVES));
    int hyp_my_time = int(std::clamp<int64_t>(hyp, 0, CLOCK_CAP));
    int t1 = min_thinking + share_of(hyp_my_time, this_importance, other_importance, TIME_OPTIMUM);
    int t2 = min_thinking + share_of(hyp_my_time, this_importance, other_importance, TIME_MAXIMUM);
    Time.optimum_time = std::min(Time.optimum_time, t1);
    Time.maximum_time = std::min(Time.maximum_time, t2);
  }

  // A pondering engine gets part of its thinking on the opponent's time.
  if (search_settings.ponder)
    Time.optimum_time += Time.optimum_time / 4;

  low_clock_limits(us, overhead);
  Time.check_interval = check_interval();
}

void time_update_available_nodes(Color us) {
  Time.available_nodes += Limits.inc[us] - int64_t(threads_nodes_searched());
}

bool use_time_management() {
  return !(Limits.movetime | Limits.mate | Limits.depth | Limits.infinite) && !Limits.nodes;
}

int time_elapsed() {
  if (Limits.npmsec)
    return int(threads_nodes_searched());
  return int(now() - Time.start_time);
}

void check_time() {
  // No limit cuts the main thread's first iteration short: it takes well
  // under a millisecond, and without it the move played would be unsearched.
  if (!__atomic_load_n(&Threads.pos[0]->completed_depth, __ATOMIC_RELAXED))
    return;
  int elapsed = time_elapsed();
  if (__atomic_load_n(&Limits.ponder, __ATOMIC_RELAXED))  // "ponderhit" clears it meanwhile
    return;
  if ((use_time_management() && elapsed > Time.maximum_time - 10) ||
      (Limits.movetime && elapsed >= Limits.movetime) ||
      (Limits.nodes && int64_t(threads_nodes_searched()) >= Limits.nodes))
    raise_stop();
}

void easy_move_clear() { std::memset(&EM, 0, sizeof(EM)); }

Move easy_move_take(Key root_key) {
  Move easy = EM.expectedPosKey == root_key ? EM.pv[2] : 0;
  easy_move_clear();
  return easy;
}

static void easy_move_update(SearchThread *th, const Move *pv, int pv_size) {
  if (pv_size < 3) {
    easy_move_clear();
    return;
  }
  EM.stableCnt = pv[2] == EM.pv[2] ? EM.stableCnt + 1 : 0;
  if (pv[0] != EM.pv[0] || pv[1] != EM.pv[1] || pv[2] != EM.pv[2]) {
    EM.pv[0] = pv[0];
    EM.pv[1] = pv[1];
    EM.pv[2] = pv[2];
    Pos *pos = &th->pos;
    do_move(pos, pv[0], gives_check(pos, pos->st, pv[0]));
    do_move(pos, pv[1], gives_check(pos, pos->st, pv[1]));
    // Counted as nodes searched, like every move the thread makes.
    __atomic_store_n(&th->nodes, th->nodes + 2, __ATOMIC_RELAXED);
    EM.expectedPosKey = pos->st->key;
    undo_move(pos, pv[1]);
    undo_move(pos, pv[0]);
  }
}

void time_iteration_end(SearchThread *th, Value best_value, Move easy_move, int num_root_moves,
                        const Move *pv, int pv_size) {
  if (Limits.mate && best_value >= VALUE_MATE_IN_MAX_PLY &&
      VALUE_MATE - best_value <= 2 * Limits.mate)
    raise_stop();

  if (!use_time_management())
    return;

  if (!Signals.stop && !Signals.stop_on_ponderhit) {
    // A fail low or a falling score asks for more time, a rising one less.
    int improving_factor = IMPROVING_BASE + IMPROVING_FAIL_LOW * mainThread.failed_low -
                           IMPROVING_PER_CP * (best_value - mainThread.previous_root_score);
    improving_factor = std::clamp(improving_factor, IMPROVING_MIN, IMPROVING_MAX);

    int elapsed = time_elapsed();
    bool do_easy_move = pv[0] == easy_move &&
                        mainThread.best_move_changes < EASY_MOVE_MAX_CHANGES &&
                        elapsed > Time.optimum_time * EASY_MOVE_NUM / EASY_MOVE_DEN;

    if (num_root_moves == 1 ||
        elapsed > Time.optimum_time * (mainThread.best_move_changes + 1) * improving_factor /
                      IMPROVING_DIVISOR ||
        (mainThread.easy_move_played = do_easy_move)) {
      if (__atomic_load_n(&Limits.ponder, __ATOMIC_RELAXED)) {
        Signals.stop_on_ponderhit = 1;
        std::atomic_thread_fence(std::memory_order_seq_cst);
      } else
        raise_stop();
    }
  }

  easy_move_update(th, pv, pv_size);
}

void easy_move_finish() {
  if (EM.stableCnt < EASY_MOVE_STABLE || mainThread.easy_move_played)
    easy_move_clear();
}
