#include "platform/out.h"

#include <cstdarg>
#include <mutex>

// A mutex with a constant initialiser: usable before start-up has run, and by
// the tests that never start the engine.
static std::mutex out_mutex;
static FILE *target;

// Read at every write, since the debug log may replace stdout meanwhile.
static FILE *stream() { return target ? target : stdout; }

void out_lock() { out_mutex.lock(); }

void out_unlock() {
  fflush(stream());
  out_mutex.unlock();
}

void out_printf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stream(), fmt, ap);
  va_end(ap);
}

void out_line(const char *fmt, ...) {
  out_lock();
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stream(), fmt, ap);
  va_end(ap);
  out_unlock();
}

FILE *out_set_target(FILE *f) {
  out_lock();
  fflush(stream());
  FILE *previous = target;
  target = f;
  out_unlock();
  return previous;
}
