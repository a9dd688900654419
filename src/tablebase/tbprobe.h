// Endgame tablebases: registry (TB_init) and the WDL and DTZ probes.
//
// Probes take a position without castling rights and with at most
// TB_MaxCardinality pieces. They generate moves into the thread's move buffer
// from (pos->st - 1)->end_moves on and set pos->st->end_moves, so that record
// must point at free list space (room for a few hundred moves per ply of
// captures searched) and the Stack array needs a few free records after st.
//
// success: 0 no answer (table missing or damaged), 1 read from a table,
// 2 decided by a capture (or by a forced en-passant capture).
// WDL: -2 loss, -1 blessed loss, 0 draw, 1 cursed win, 2 win (side to move).
// DTZ: plies to the next capture or pawn move, signed like WDL, +-100 more
// for cursed wins and blessed losses.
#pragma once

#include "board/position.h"

extern int TB_MaxCardinality;

// ';'-separated directories; "" or "<empty>" releases all tables. Prints
// "info string Found %d tablebases." on standard output for a real path.
// Must not run while any probe is running.
void TB_init(const char *path);

// Thread-safe; tables load on first use. moves_made, when given, counts
// the moves the probe makes on pos.
int TB_probe_wdl(Pos *pos, int *success, uint64_t *moves_made = nullptr);
// Command thread only (it uses the unlocked DTZ cache).
int TB_probe_dtz(Pos *pos, int *success);

// ---- Root ranking and the search's use of the tables ----

// What the probing options ask for; the command loop copies them in when a
// search starts, and the root ranking turns them into the globals below.
struct TBProbeSettings {
  int probe_depth;  // minimum depth at the largest piece count
  int probe_limit;  // most pieces probed
  int rule50;       // results respect the fifty-move rule
};

extern TBProbeSettings tb_probe_settings;

// Set by TB_rank_root_moves at every search start: largest piece count
// probed in the search (0 = none), minimum depth at that count, whether the
// 50-move rule counts, whether the root moves carry tablebase ranks.
extern int TB_Cardinality, TB_ProbeDepth, TB_UseRule50, TB_RootInTB;

// True when the current position repeats one since the last zeroing or null
// move (needs the earlier Stack records).
bool position_repeated(const Pos *pos);

// Ranks the legal root moves (moves[i].value = tb rank, 0 when unranked) by
// DTZ, or by WDL when a DTZ table is missing, sorts them by rank and sets the
// globals above from tb_probe_settings. The probes use list space from
// (pos->st - 1)->end_moves on, so `moves` must not live there. When
// TB_RootInTB is set the caller starts the main thread's tb_hits at n.
void TB_rank_root_moves(Pos *pos, ScoredMove *moves, int n);

// Score shown for a root move of rank r while the search score is not a mate
// score (only when TB_RootInTB); rule50: the fifty-move option of the search.
Value TB_rank_to_score(int r, int rule50);

// Value of an in-search WDL result v at the given ply (stored exactly in the
// transposition table by the caller).
Value TB_wdl_to_value(int v, int ply);
