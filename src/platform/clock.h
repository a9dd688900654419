// Millisecond clock for search timing and the benchmark.
#pragma once

#include <cstdint>
#include <ctime>

// Milliseconds on a monotonic clock; only differences are meaningful.
inline int64_t now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
