/*
 * Turns root moves, scores and counts into UCI text. A line is put together from several
 * out_printf calls, so the output lock has to be held until its newline. The printing functions
 * take the lock themselves, except uci_print_pv, which print_bestmove calls with the lock already
 * held. Totals for the whole search arrive ready-made in InfoCounts. Finding a ponder move plays
 * the best move on a thread's board and takes it back.
 */
#include "search/output.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "board/notation.h"
#include "movegen/movegen.h"
#include "platform/out.h"
#include "search/search_settings.h"
#include "search/tt.h"
#include "search/wdl.h"
#include "tablebase/tbprobe.h"

void uci_print_pv(SearchThread *th, Depth depth, Value alpha, Value beta, const InfoCounts &c) {
  Pos *pos = &th->pos;
  // The added millisecond keeps the nps division away from zero.
  const int elapsed = c.elapsed + 1;
  const RootMoves *rm = th->root_moves;
  const int multiPV = std::min(search_settings.multi_pv, rm->size);
  const uint64_t nodes = c.nodes;
  const uint64_t tbHits = c.tb_hits;
  const int chess960 = search_settings.chess960;
  char buf[16];

  for (int i = 0; i < multiPV; i++) {
    const bool updated = i <= th->pv_idx;
    if (depth == 1 && !updated)
      continue;
    const Depth d = updated ? depth : depth - 1;
    Value v = updated ? rm->move[i].score : rm->move[i].previous_score;
    // A stop during the first iteration leaves moves without a score.
    if (v == -VALUE_INFINITE)
      continue;
    // A mate score found by the search is kept; other scores give way to the one from the
    // tablebase rank.
    const bool tb = TB_RootInTB && std::abs(v) < VALUE_MATE - MAX_PLY;
    if (tb)
      v = TB_rank_to_score(rm->move[i].tb_rank, tb_probe_settings.rule50);

    out_printf("info depth %d seldepth %d multipv %d score %s", d, th->max_ply, i + 1,
               uci_value(buf, v));
    // Only the line being searched can have failed its window. print_bestmove passes the full
    // window.
    if (!tb && i == th->pv_idx)
      out_printf("%s", v >= beta ? " lowerbound" : v <= alpha ? " upperbound" : "");
    if (search_settings.show_wdl) {
      int wdl[3];
      // A root in the tablebases has its result proven, a draw included
      // (also a win or loss the fifty-move rule turns into one).
      if (tb)
        wdl_certain(v >= VALUE_MATE_IN_MAX_PLY ? 1 : v <= VALUE_MATED_IN_MAX_PLY ? -1 : 0, wdl);
      else
        wdl_from_value(v, wdl_material(pos), wdl);
      out_printf(" wdl %d %d %d", wdl[0], wdl[1], wdl[2]);
    }
    out_printf(" nodes %" PRIu64 " nps %" PRIu64, nodes, nodes * 1000 / uint64_t(elapsed));
    if (elapsed > 1000)
      out_printf(" hashfull %d", tt_hashfull());
    out_printf(" tbhits %" PRIu64 " time %d pv", tbHits, elapsed);
    for (int j = 0; j < rm->move[i].pv_size; j++)
      out_printf(" %s", uci_move(buf, rm->move[i].pv[j], chess960));
    out_printf("\n");
  }
}

void uci_print_pv_locked(SearchThread *th, Depth depth, Value alpha, Value beta,
                         const InfoCounts &c) {
  out_lock();
  uci_print_pv(th, depth, alpha, beta, c);
  out_unlock();
}

void print_currmove(SearchThread *th, Depth depth, Move move, int number) {
  Pos *pos = &th->pos;
  char buf[8];
  out_lock();
  out_printf("info depth %d currmove %s currmovenumber %d\n", depth,
             uci_move(buf, move, is_chess960(pos)), number);
  out_unlock();
}

void print_no_moves(Value v) {
  char buf[16];
  out_lock();
  out_printf("info depth 0 score %s", uci_value(buf, v));
  if (search_settings.show_wdl) {
    // No move left: the game is over, so the result is certain.
    int wdl[3];
    // Any nonzero v counts as a loss for the side to move, zero as a draw.
    wdl_certain(v ? -1 : 0, wdl);
    out_printf(" wdl %d %d %d", wdl[0], wdl[1], wdl[2]);
  }
  out_printf("\n");
  out_unlock();
}

// Expects a PV of one move, so that the reply lands in pv[1].
bool extract_ponder_from_tt(RootMove *rm, SearchThread *th) {
  if (!rm->pv[0])
    return false;
  Pos *pos = &th->pos;
  Move m = rm->pv[0];
  do_move(pos, m, gives_check(pos, pos->st, m));
  // Counted as a node searched, like every move the thread makes.
  __atomic_store_n(&th->nodes, th->nodes + 1, __ATOMIC_RELAXED);
  int ttHit;
  TTEntry *tte = tt_probe(pos->st->key, &ttHit);
  if (ttHit) {
    // Copied once, so the move checked for legality is the very one stored in the PV.
    Move reply = tte->move16;
    ScoredMove list[MAX_MOVES];
    ScoredMove *end = generate_legal(pos, list);
    // A table entry may belong to another position with a matching key, so its move is accepted
    // only if it is found among the legal ones.
    for (ScoredMove *it = list; it < end; it++)
      if (it->move == reply) {
        rm->pv[rm->pv_size++] = reply;
        break;
      }
  }
  // Reached with or without a table hit, so the board is back at the root either way.
  undo_move(pos, m);
  return rm->pv_size > 1;
}

void print_bestmove(SearchThread *best, SearchThread *main, const InfoCounts &c) {
  char buf1[8], buf2[8];
  int chess960 = search_settings.chess960;
  RootMove *rm = &best->root_moves->move[0];
  out_lock();
  // During the search only the main thread prints PV lines, so a helper's line has to appear
  // before its move.
  if (best != main)
    uci_print_pv(best, best->completed_depth, -VALUE_INFINITE, VALUE_INFINITE, c);
  out_printf("bestmove %s", uci_move(buf1, rm->pv[0], chess960));
  // The table is asked only when the PV has a single, real move. It is probed from main's board,
  // which must stand at the root.
  if (rm->pv_size > 1 || (rm->pv[0] && extract_ponder_from_tt(rm, main)))
    out_printf(" ponder %s", uci_move(buf2, rm->pv[1], chess960));
  out_printf("\n");
  out_unlock();
}

void print_thread_binding(int idx, const NumaBinding &b) {
  // Where the system has processor groups the line names the group and the
  // system's own node number.
  out_lock();
  // A negative group marks a system without processor groups; the line then shows b.node instead
  // of b.number.
  if (b.group < 0)
    out_printf("info string Binding thread %d to node %d.\n", idx, b.node);
  else
    out_printf("info string Binding thread %d to node %d in group %d.\n", idx, b.number, b.group);
  if (b.error)
    out_printf("info string error code = %d\n", b.error);
  out_unlock();
}
