#include "search/output.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "board/notation.h"
#include "search/search.h"
#include "search/search_settings.h"
#include "search/thread_pool.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "search/wdl.h"
#include "tablebase/tbprobe.h"

Mutex io_mutex;

void uci_print_pv(Pos *pos, Depth depth, Value alpha, Value beta) {
  const int elapsed = time_elapsed() + 1;
  const RootMoves *rm = pos->root_moves;
  const int multiPV = std::min(search_settings.multi_pv, rm->size);
  const uint64_t nodes = threads_nodes_searched();
  const uint64_t tbHits = threads_tb_hits();
  const int chess960 = search_settings.chess960;
  char buf[16];

  for (int i = 0; i < multiPV; i++) {
    const bool updated = i <= pos->pv_idx;
    if (depth == 1 && !updated)
      continue;
    const Depth d = updated ? depth : depth - 1;
    Value v = updated ? rm->move[i].score : rm->move[i].previous_score;
    // A stop during the first iteration leaves moves without a score.
    if (v == -VALUE_INFINITE)
      continue;
    const bool tb = TB_RootInTB && std::abs(v) < VALUE_MATE - MAX_PLY;
    if (tb)
      v = TB_rank_to_score(rm->move[i].tb_rank, tb_probe_settings.rule50);

    printf("info depth %d seldepth %d multipv %d score %s", d, pos->max_ply, i + 1,
           uci_value(buf, v));
    if (!tb && i == pos->pv_idx)
      printf("%s", v >= beta ? " lowerbound" : v <= alpha ? " upperbound" : "");
    if (search_settings.show_wdl) {
      int wdl[3];
      // A root in the tablebases has its result proven, a draw included
      // (also a win or loss the fifty-move rule turns into one).
      if (tb)
        wdl_certain(v >= VALUE_MATE_IN_MAX_PLY ? 1 : v <= VALUE_MATED_IN_MAX_PLY ? -1 : 0, wdl);
      else
        wdl_from_value(v, wdl_material(pos), wdl);
      printf(" wdl %d %d %d", wdl[0], wdl[1], wdl[2]);
    }
    printf(" nodes %" PRIu64 " nps %" PRIu64, nodes, nodes * 1000 / uint64_t(elapsed));
    if (elapsed > 1000)
      printf(" hashfull %d", tt_hashfull());
    printf(" tbhits %" PRIu64 " time %d pv", tbHits, elapsed);
    for (int j = 0; j < rm->move[i].pv_size; j++)
      printf(" %s", uci_move(buf, rm->move[i].pv[j], chess960));
    printf("\n");
  }
  fflush(stdout);
}

void uci_print_pv_locked(Pos *pos, Depth depth, Value alpha, Value beta) {
  mutex_lock(&io_mutex);
  uci_print_pv(pos, depth, alpha, beta);
  mutex_unlock(&io_mutex);
}

void print_currmove(Pos *pos, Depth depth, Move move, int number) {
  char buf[8];
  mutex_lock(&io_mutex);
  printf("info depth %d currmove %s currmovenumber %d\n", depth,
         uci_move(buf, move, is_chess960(pos)), number);
  fflush(stdout);
  mutex_unlock(&io_mutex);
}

void print_no_moves(Value v) {
  char buf[16];
  mutex_lock(&io_mutex);
  printf("info depth 0 score %s", uci_value(buf, v));
  if (search_settings.show_wdl) {
    // No move left: the game is over, so the result is certain.
    int wdl[3];
    wdl_certain(v ? -1 : 0, wdl);
    printf(" wdl %d %d %d", wdl[0], wdl[1], wdl[2]);
  }
  printf("\n");
  fflush(stdout);
  mutex_unlock(&io_mutex);
}

void print_bestmove(Pos *best, Pos *main) {
  char buf1[8], buf2[8];
  int chess960 = search_settings.chess960;
  RootMove *rm = &best->root_moves->move[0];
  mutex_lock(&io_mutex);
  if (best != main)
    uci_print_pv(best, best->completed_depth, -VALUE_INFINITE, VALUE_INFINITE);
  printf("bestmove %s", uci_move(buf1, rm->pv[0], chess960));
  if (rm->pv_size > 1 || (rm->pv[0] && extract_ponder_from_tt(rm, main)))
    printf(" ponder %s", uci_move(buf2, rm->pv[1], chess960));
  printf("\n");
  fflush(stdout);
  mutex_unlock(&io_mutex);
}

void print_thread_binding(int idx, const NumaBinding &b) {
  // Where the system has processor groups the line names the group and the
  // system's own node number.
  if (b.group < 0)
    printf("info string Binding thread %d to node %d.\n", idx, b.node);
  else
    printf("info string Binding thread %d to node %d in group %d.\n", idx, b.number, b.group);
  if (b.error)
    printf("info string error code = %d\n", b.error);
  fflush(stdout);
}
