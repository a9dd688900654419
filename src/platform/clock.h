// Millisecond clock for search timing and the benchmark.
#pragma once

#include <cstdint>

// Milliseconds on a monotonic clock; only differences are meaningful.
int64_t now();
