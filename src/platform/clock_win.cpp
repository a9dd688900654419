#include <windows.h>

#include "platform/clock.h"

// The performance counter: the tick count steps in 10-16 ms, too coarse for
// a move overhead of a few milliseconds.
int64_t now() {
  static const int64_t freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return int64_t(f.QuadPart);
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  int64_t t = c.QuadPart;
  return t / freq * 1000 + t % freq * 1000 / freq;
}
