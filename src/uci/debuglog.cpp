#include "uci/debuglog.h"

#include <cstdio>
#include <cstring>

#include "platform/append_file.h"
#include "platform/out.h"
#include "platform/thread.h"

// Output is caught in the output channel, which every writer uses: while the
// log is open the channel hands each piece to the log just before it goes
// out. Logging before sending keeps the order of input and output as the
// other side saw it.

static FILE *log_file;
static bool out_at_line_start = true;
static Mutex log_mutex;

static void log_lock() { mutex_lock(&log_mutex); }

// Caller holds log_mutex.
static void log_output(const char *buf, size_t n) {
  while (n > 0) {
    if (out_at_line_start)
      fputs("<< ", log_file);
    const char *nl = static_cast<const char *>(memchr(buf, '\n', n));
    size_t len = nl ? size_t(nl - buf) + 1 : n;
    fwrite(buf, 1, len, log_file);
    out_at_line_start = nl != nullptr;
    buf += len;
    n -= len;
  }
  fflush(log_file);
}

// The channel's hook: output is logged just before it goes out.
static void log_block(const char *buf, size_t n) {
  log_lock();
  if (log_file)
    log_output(buf, n);
  mutex_unlock(&log_mutex);
}

void debug_log_close() {
  if (!log_file)
    return;
  out_set_log(nullptr);  // after the line being written, if any
  log_lock();
  if (!out_at_line_start)
    fputc('\n', log_file);
  fclose(log_file);
  log_file = nullptr;
  out_at_line_start = true;
  mutex_unlock(&log_mutex);
}

static void report(const char *what, const char *name) {
  out_lock();
  out_printf("info string %s %s\n", what, name);
  out_unlock();
}

bool debug_log_open(const char *name) {
  debug_log_close();
  if (!name || !*name || strcmp(name, "<empty>") == 0)
    return true;
  bool not_regular;
  FILE *f = append_file_open(name, &not_regular);
  if (!f) {
    report(not_regular ? "Debug log file is not a regular file:" : "Cannot open debug log file",
           name);
    return false;
  }
  log_lock();
  log_file = f;
  out_at_line_start = true;
  mutex_unlock(&log_mutex);
  out_set_log(log_block);
  return true;
}

void debug_log_input(const char *line) {
  if (!log_file)
    return;
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
    n--;
  log_lock();
  if (log_file) {
    // An output line still open is ended, so the input stays on a line of its own.
    if (!out_at_line_start)
      fputc('\n', log_file);
    out_at_line_start = true;
    fputs(">> ", log_file);
    fwrite(line, 1, n, log_file);
    fputc('\n', log_file);
    fflush(log_file);
  }
  mutex_unlock(&log_mutex);
}
