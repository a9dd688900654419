// Standard output, the UCI channel. Every line the engine writes goes through
// here, under one lock, so that the command loop and the search threads never
// cut into each other's lines, and each is flushed when it is complete.
#pragma once

#include <cstddef>
#include <cstdio>

// Holds the channel while a line is written in pieces with out_printf.
void out_lock();
// Flushes and lets the channel go.
void out_unlock();
// printf onto the channel; the caller holds it.
void out_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// out_printf under the lock, flushed: for text made of whole lines.
void out_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Where the channel writes: standard output, unless a test gives a stream of
// its own (null returns to standard output); returns the previous target.
FILE *out_set_target(FILE *f);

// Every piece written from now on is given to hook(buf, n) just before it goes
// out (null: no longer). Waits for a line being written to end, so the hook
// never starts or stops in the middle of one.
void out_set_log(void (*hook)(const char *buf, size_t n));
