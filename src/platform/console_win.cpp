#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "platform/console.h"

// In text mode the C library would turn every "\n" written into "\r\n" and
// stop reading input at a Ctrl-Z byte; binary mode gives the same bytes as
// on other systems. Input lines ending in "\r\n" are trimmed by the reader.
void console_init() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// stdout cannot be replaced here, so its descriptor is pointed at a pipe;
// a relay thread gives each block to the hook and then writes it to the real
// standard output, so the hook still sees it before the other side does.
// A NUL byte, which the engine never prints, is a marker that
// console_tee_sync sends down the pipe: when the relay reaches it,
// everything written before has passed the hook.
static void (*tee_hook)(const char *, size_t);
static int real_out = -1, pipe_out = -1;
static HANDLE relay, synced;

static void pass_on(const char *buf, int n) {
  if (n <= 0) return;
  tee_hook(buf, size_t(n));
  for (int done = 0, w; done < n; done += w)
    if ((w = _write(real_out, buf + done, unsigned(n - done))) <= 0) break;
}

static DWORD WINAPI relay_main(LPVOID) {
  char buf[4096];
  int n;
  while ((n = _read(pipe_out, buf, sizeof buf)) > 0) {
    const char *p = buf, *end = buf + n;
    for (const char *mark; (mark = static_cast<const char *>(memchr(p, 0, size_t(end - p))));
         p = mark + 1) {
      pass_on(p, int(mark - p));
      SetEvent(synced);
    }
    pass_on(p, int(end - p));
  }
  return 0;
}

// The marker goes straight to the descriptor: a line another thread has
// half printed stays in the stream's buffer, whole.
void console_tee_sync() {
  if (relay && _write(_fileno(stdout), "", 1) == 1) WaitForSingleObject(synced, INFINITE);
}

bool console_tee_start(void (*hook)(const char *buf, size_t n)) {
  int fds[2];
  if (_pipe(fds, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0) return false;
  fflush(stdout);
  int out = _fileno(stdout);
  int saved = _dup(out);
  if (saved < 0 || _dup2(fds[1], out) != 0) {
    if (saved >= 0) _close(saved);
    _close(fds[0]);
    _close(fds[1]);
    return false;
  }
  _close(fds[1]);  // stdout's descriptor is now the only writer
  _setmode(saved, _O_BINARY);
  tee_hook = hook;
  real_out = saved;
  pipe_out = fds[0];
  if (!synced) synced = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  relay = synced ? CreateThread(nullptr, 0, relay_main, nullptr, 0, nullptr) : nullptr;
  if (!relay) {
    _dup2(saved, out);
    _setmode(out, _O_BINARY);
    _close(saved);
    _close(fds[0]);
    return false;
  }
  return true;
}

void console_tee_stop() {
  if (!relay) return;
  fflush(stdout);
  // Closing the pipe's last writer lets the relay drain it and end.
  _dup2(real_out, _fileno(stdout));
  _setmode(_fileno(stdout), _O_BINARY);
  WaitForSingleObject(relay, INFINITE);
  CloseHandle(relay);
  relay = nullptr;
  _close(pipe_out);
  _close(real_out);
}
