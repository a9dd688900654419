// The pool of search threads: creating, parking and ending them, and the
// memory each one owns.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "platform/thread.h"

constexpr int MAX_THREADS = 128;
// Capacities of the per-thread tables.
constexpr int THREAD_MOVE_LIST_SIZE = 10000;
constexpr int THREAD_STACK_RECORDS = 238;

struct ThreadPool {
  Pos *pos[MAX_THREADS];  // index 0 is the main search thread
  int num_threads;
  Event *thread_created;  // a new thread signals it once registered
};

extern ThreadPool Threads;

// Start-up: the output lock and the registration event.
void threads_init();
// Shutdown: ends every thread and closes what threads_init created.
void threads_exit();
// Starts the thread of index idx (num_threads already counts it) and waits
// until it has registered in Threads.pos.
void thread_create(int idx);
// Grows or shrinks the pool to n threads; 0 ends them all.
void threads_set_number(int n);

// A search thread's tables, zero-filled, without a counter-move history
// (exits when memory is short); thread_free releases them.
Pos *thread_tables_alloc();
void thread_free(Pos *pos);

uint64_t threads_nodes_searched();
uint64_t threads_tb_hits();
