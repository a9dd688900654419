// The standard streams as the command loop and the benchmark use them.
#pragma once

#include <cstddef>

// Start-up, before anything is read or written: the standard streams pass
// bytes through unchanged, so every system reads and writes the same text
// (lines end in "\n"; a "\r" before it is the command loop's to drop).
void console_init();

// Standard output through a hook: from console_tee_start until
// console_tee_stop every block written to standard output is given to
// hook(buf, n) just before it goes out. False, with nothing changed, where
// the system offers no way to do it. The caller keeps every other writer of
// standard output out while it starts or stops the tee.
bool console_tee_start(void (*hook)(const char *buf, size_t n));
// Returns once everything flushed to standard output so far has been given
// to the hook, so that what is logged next comes after it.
void console_tee_sync();
// Flushes what is buffered (through the hook) and restores standard output.
void console_tee_stop();
