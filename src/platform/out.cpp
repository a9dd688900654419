#include "platform/out.h"

#include <cstdarg>
#include <mutex>
#include <string>

// A mutex with a constant initialiser: usable before start-up has run, and by
// the tests that never start the engine.
static std::mutex out_mutex;
static FILE *target;
static void (*log_hook)(const char *, size_t);

static FILE *stream() { return target ? target : stdout; }

// With a log the text is formatted once, for the log and then for the
// stream, so the log has it before the other side does. Pieces are short
// (a move, a score); only a long path in a message needs the heap.
static void write_formatted(const char *fmt, va_list ap) {
  if (!log_hook) {
    vfprintf(stream(), fmt, ap);
    return;
  }
  char buf[1024];
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  if (n >= int(sizeof buf)) {
    std::string big(size_t(n) + 1, '\0');
    vsnprintf(big.data(), big.size(), fmt, again);
    log_hook(big.data(), size_t(n));
    fwrite(big.data(), 1, size_t(n), stream());
  } else if (n > 0) {
    log_hook(buf, size_t(n));
    fwrite(buf, 1, size_t(n), stream());
  }
  va_end(again);
}

void out_lock() { out_mutex.lock(); }

void out_unlock() {
  fflush(stream());
  out_mutex.unlock();
}

void out_printf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  write_formatted(fmt, ap);
  va_end(ap);
}

void out_line(const char *fmt, ...) {
  out_lock();
  va_list ap;
  va_start(ap, fmt);
  write_formatted(fmt, ap);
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

void out_set_log(void (*hook)(const char *buf, size_t n)) {
  out_lock();
  log_hook = hook;
  out_unlock();
}
