// Time management: the time plan of a move under a clock, the hard limits
// checked during the search, the end-of-iteration decision and the easy move.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "search/thread.h"

struct TimeManager {
  int64_t start_time;
  int optimum_time;  // ms, or nodes in nodestime mode
  int maximum_time;
  int64_t available_nodes;  // nodestime budget carried between moves
  int check_interval;       // search calls between two clock checks
};

// What a move costs at least, from writing "go" to reading "bestmove" of an
// answer after the first iteration: 0.1 to 0.3 ms typical, under 1 ms in 99
// of 100 (scripts/latency.py). The time plan keeps this for the next
// ANSWER_RESERVE_MOVES moves in reserve, with the move overhead, so that a
// clock at the reserve still lasts a long game.
constexpr int ANSWER_LATENCY_MS = 1;
constexpr int ANSWER_RESERVE_MOVES = 40;

// The first three PV moves of the last iteration and the position key two
// plies ahead, to recognise a move that stayed best for many iterations.
struct EasyMoveManager {
  int stableCnt;
  Key expectedPosKey;
  Move pv[3];
};

extern TimeManager Time;
extern EasyMoveManager EM;

enum : int { TIME_OPTIMUM = 0, TIME_MAXIMUM = 1 };

double move_importance(int ply);
// Share of myTime for this move when movesToGo moves must be played with it.
int remaining(int myTime, int movesToGo, int ply, int slowMover, int type);

// Plans optimum and maximum time from Limits for side us at game ply ply;
// in nodestime mode rewrites Limits into node counts.
void time_init(Color us, int ply);
// nodestime mode, after the search: carry the unused budget.
void time_update_available_nodes(Color us);

bool use_time_management();
// Milliseconds since go, or nodes searched in nodestime mode.
int time_elapsed();
// Sets Signals.stop (search/shared.h) when a hard limit (maximum time, movetime, nodes) is hit,
// once the main thread has completed its first iteration.
void check_time();

// Start of a search: the easy move predicted by the previous search if the
// game followed its PV, else 0; forgets the record.
Move easy_move_take(Key root_key);
void easy_move_clear();
// Main thread, after each completed iteration: mate, time and easy-move
// stop rules, then the easy-move record update. pv/pv_size are those of the
// best root move; th is the main thread, at its root (the PV moves are
// made and unmade on its position, and count among its nodes).
void time_iteration_end(SearchThread *th, Value best_value, Move easy_move, int num_root_moves,
                        const Move *pv, int pv_size);
// After the iterations: keep the easy-move record only when it was stable
// for six iterations and was not just played.
void easy_move_finish();
