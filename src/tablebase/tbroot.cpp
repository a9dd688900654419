// Root ranking by the tablebases and the values the search derives from
// them.
#include <cstdlib>

#include "movegen/movegen.h"
#include "tablebase/tbprobe.h"

// When the root position is small enough, its moves are made, probed from the opponent's side and
// undone, and the negated results become ranks: by DTZ first, by WDL if a DTZ probe fails.
// TB_rank_root_moves also fills these globals from the settings; TB_wdl_to_value reads
// TB_UseRule50, so the ranking must run first.
int TB_Cardinality, TB_ProbeDepth, TB_UseRule50, TB_RootInTB;
TBProbeSettings tb_probe_settings;

// Indexed by WDL + 2. 899 stays just below the 900 bound of TB_rank_to_score, so a cursed win
// scores as a full win only with rule50 off.
static const int wdl_to_rank[5] = {-1000, -899, 0, 899, 1000};
static const int wdl_to_dtz[5] = {-1, -101, 0, 101, 1};

// A key of 0 is one the command loop cleared (a game position seen only
// once); two cleared records are not a repetition.
bool position_repeated(const Pos *pos) {
  for (const Stack *l = pos->st; l->plies_from_null >= 4; l--)
    if (l->key)
      for (int i = 4; i <= l->plies_from_null; i += 2)
        if ((l - i)->key == l->key)
          return true;
  return false;
}

static void make(Pos *pos, Move m) { do_move(pos, m, gives_check(pos, pos->st, m)); }

// Highest rank first, by plain exchanges.
static void sort_by_rank(ScoredMove *moves, int n) {
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      if (moves[i].value < moves[j].value) {
        ScoredMove t = moves[i];
        moves[i] = moves[j];
        moves[j] = t;
      }
}

static int dtz_rank(int v, int cnt50, bool rep) {
  // With v = 20, cnt50 = 90 gives 1000 - 110 = 890, below the 900 bound. After a repetition, cnt50
  // = 10 gives 970: still a win, but quicker ones rank higher.
  if (v > 0)
    return v + cnt50 <= 99 && !rep ? 1000 : 1000 - (v + cnt50);
  if (v < 0)
    return cnt50 - 2 * v >= 100 ? -1000 + (cnt50 - v) : -1000;
  return 0;
}

static bool TB_root_probe(Pos *pos, ScoredMove *moves, int n, int cnt50, bool rep) {
  for (int i = 0; i < n; i++) {
    Move m = moves[i].move;
    make(pos, m);
    int success, v;
    if (pos->st->rule50 == 0) {
      v = wdl_to_dtz[-TB_probe_wdl(pos, &success) + 2];
    } else {
      int d = TB_probe_dtz(pos, &success);
      // Negate for the mover and add the ply just made: d = -5 becomes 6, d = 5 becomes -6.
      v = d > 0 ? -d - 1 : d < 0 ? -d + 1 : 0;
    }
    if (success && v == 2 && checkers(pos)) {
      ScoredMove *list = (pos->st - 1)->end_moves;
      if (generate_legal(pos, list) == list)
        v = 1;  // mate in one
    }
    undo_move(pos, m);
    if (!success)
      return false;
    moves[i].value = dtz_rank(v, cnt50, rep);
  }
  return true;
}

static bool TB_root_probe_wdl(Pos *pos, ScoredMove *moves, int n) {
  for (int i = 0; i < n; i++) {
    Move m = moves[i].move;
    make(pos, m);
    int success;
    int w = TB_probe_wdl(pos, &success);
    undo_move(pos, m);
    if (!success) {
      for (int j = 0; j < n; j++)
        moves[j].value = 0;
      return false;
    }
    moves[i].value = wdl_to_rank[-w + 2];
  }
  return true;
}

void TB_rank_root_moves(Pos *pos, ScoredMove *moves, int n) {
  TB_RootInTB = 0;
  TB_UseRule50 = tb_probe_settings.rule50 != 0;
  TB_ProbeDepth = tb_probe_settings.probe_depth;
  TB_Cardinality = tb_probe_settings.probe_limit;
  if (TB_MaxCardinality < TB_Cardinality) {
    TB_Cardinality = TB_MaxCardinality;
    TB_ProbeDepth = 0;
  }
  for (int i = 0; i < n; i++)
    moves[i].value = 0;
  if (popcount(pieces(pos)) > TB_Cardinality || pos->st->castling_rights || n == 0)
    return;

  int cnt50 = pos->st->rule50;
  bool rep = position_repeated(pos);
  // After a root move, the probes read this record as st - 1 to find free list space.
  pos->st->end_moves = (pos->st - 1)->end_moves;

  if (TB_root_probe(pos, moves, n, cnt50, rep)) {
    TB_RootInTB = 1;
    sort_by_rank(moves, n);
    TB_Cardinality = 0;
    return;
  }
  // The failed DTZ pass may have ranked some moves already.
  for (int i = 0; i < n; i++)
    moves[i].value = 0;
  if (!TB_root_probe_wdl(pos, moves, n))
    return;
  TB_RootInTB = 1;
  sort_by_rank(moves, n);
  // After sorting, moves[0] holds the best rank. Only a winning root keeps probing in the search,
  // as WDL ranks show no progress towards the win.
  if (moves[0].value <= 0)
    TB_Cardinality = 0;
}

Value TB_rank_to_score(int r, int rule50) {
  int bound = rule50 ? 900 : 1;
  if (r >= bound)
    return VALUE_MATE - MAX_PLY - 1;
  // Rank 890 gives 90 * 248 / 200 = 111; ranks up to 803 give 3.
  if (r > 0)
    return (r - 800 > 3 ? r - 800 : 3) * 248 / 200;
  if (r == 0)
    return 0;
  if (r > -bound)
    return (r + 800 < -3 ? r + 800 : -3) * 248 / 200;
  return -VALUE_MATE + MAX_PLY + 1;
}

Value TB_wdl_to_value(int v, int ply) {
  // With the rule on, v = 1 yields 2, just above a draw; with it off, a win.
  int draw = TB_UseRule50 ? 1 : 0;
  if (v < -draw)
    return -VALUE_MATE + MAX_PLY + ply;
  if (v > draw)
    return VALUE_MATE - MAX_PLY - ply;
  return 2 * v * draw;
}
