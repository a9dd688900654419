// The pool of search threads: creating, parking and ending them, and the
// memory each one owns. A thread runs the work it is handed, then parks
// again; the pool knows nothing of what the work does.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "platform/thread.h"
#include "search/thread.h"

constexpr int MAX_THREADS = 128;
// Capacities of the per-thread tables.
constexpr int THREAD_MOVE_LIST_SIZE = 10000;
constexpr int THREAD_STACK_RECORDS = 238;

// What a thread runs when it is woken: a search of its own position.
typedef void (*ThreadWork)(SearchThread *th);

struct ThreadPool {
  SearchThread *pos[MAX_THREADS];  // index 0 is the main search thread
  int num_threads;
  Event *thread_created;  // a new thread signals it once registered
  ThreadWork work[MAX_THREADS];
  // Work handed and its end not yet waited for. Only the thread that hands a
  // thread its work touches its flag (the command loop for the main thread,
  // the main thread for the helpers).
  bool unjoined[MAX_THREADS];
};

extern ThreadPool Threads;

// Start-up: the registration event.
void threads_init();
// Shutdown: ends every thread and closes what threads_init created.
void threads_exit();
// Starts the thread of index idx (num_threads already counts it) and waits
// until it has registered in Threads.pos.
void thread_create(int idx);
// Grows or shrinks the pool to n threads; 0 ends them all. Waits first for
// the main thread's work.
void threads_set_number(int n);

// Hands thread idx the work and wakes it; it must be parked.
void thread_run(int idx, ThreadWork work);
// Waits until the work last handed to thread idx is done; returns at once
// when that was waited for already.
void thread_wait(int idx);
// Work that waits for a word from outside sleeps on its thread's start event
// (thread_wait_for_wake, called on its own thread); thread_wake sets it.
void thread_wait_for_wake(SearchThread *th);
void thread_wake(int idx);

// A search thread's record and tables, zero-filled, without a counter-move
// history (exits when memory is short); thread_free releases them.
SearchThread *thread_tables_alloc();
void thread_free(SearchThread *th);

uint64_t threads_nodes_searched();
uint64_t threads_tb_hits();
