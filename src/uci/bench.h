// The benchmark: fixed-limit searches or perft over a list of positions.
#pragma once

#include "board/position.h"

constexpr int BENCH_POSITIONS = 37;
extern const char *const Defaults[BENCH_POSITIONS];

// args: [hash MB] [threads] [limit] [default|current|file] [depth|perft|nodes|time|mate]
// The current position is only read.
void benchmark(const Pos *current, char *args);
