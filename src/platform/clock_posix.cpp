/*
 * Reads CLOCK_MONOTONIC, truncated to whole milliseconds: 2 s and 1,999,999 ns give 2001.
 */
#include "platform/clock.h"

#include <ctime>

int64_t now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
