#include "platform/console.h"

#include <cstdio>

// POSIX streams never translate line ends.
void console_init() {}

#if defined(__GLIBC__)
// stdout is replaced by a stream whose writes call the hook and then go on
// to the real standard output.
static FILE *real_stdout;
static FILE *tee_stream;
static void (*tee_hook)(const char *, size_t);

static ssize_t tee_write(void *, const char *buf, size_t n) {
  tee_hook(buf, n);
  size_t done = fwrite(buf, 1, n, real_stdout);
  fflush(real_stdout);
  return ssize_t(done);
}

bool console_tee_start(void (*hook)(const char *buf, size_t n)) {
  cookie_io_functions_t io = {nullptr, tee_write, nullptr, nullptr};
  FILE *tee = fopencookie(nullptr, "w", io);
  if (!tee) return false;
  fflush(stdout);
  tee_hook = hook;
  real_stdout = stdout;
  tee_stream = tee;
  stdout = tee;
  return true;
}

// The hook runs inside the flush itself.
void console_tee_sync() {}

void console_tee_stop() {
  if (!tee_stream) return;
  fflush(stdout);
  stdout = real_stdout;
  fclose(tee_stream);
  tee_stream = nullptr;
}
#else
bool console_tee_start(void (*)(const char *, size_t)) { return false; }
void console_tee_sync() {}
void console_tee_stop() {}
#endif
