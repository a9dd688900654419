// Threads, auto-reset events and mutexes.
#pragma once

#include <cstddef>

// Search threads recurse through the main search and quiescence with sizable
// frames; the default stack of some systems is far too small for that.
constexpr size_t THREAD_STACK_SIZE = size_t(32) << 20;

struct ThreadHandle;

// Starts fn(arg) on a new thread with THREAD_STACK_SIZE of stack.
ThreadHandle *thread_start(void (*fn)(int), int arg);
// Waits until the thread has ended and releases its handle.
void thread_join(ThreadHandle *h);

// Auto-reset event: a set wakes exactly one waiter; a set with no waiter
// stays pending until the next wait, which then returns at once. Sets do not
// accumulate: two sets before a wait release a single wait.
struct Event;

Event *event_create();  // unsignalled
void event_destroy(Event *e);
void event_set(Event *e);
void event_wait(Event *e);
// Takes a pending set without waiting: true when there was one.
bool event_try_wait(Event *e);

// Offers the rest of the calling thread's time slice to other threads.
void thread_yield();
// Sleeps the calling thread for about ms milliseconds.
void thread_sleep_ms(int ms);

// A plain non-recursive mutex. Static ones need no init call, so the record
// is the system's own lock, whose all-zero or static initial state is
// "unlocked".
#ifdef _WIN32
struct Mutex {
  void *srw = nullptr;  // an SRWLOCK, taken exclusively
};
void mutex_lock(Mutex *m);
void mutex_unlock(Mutex *m);
#else
#include <pthread.h>
struct Mutex {
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
};
inline void mutex_lock(Mutex *m) { pthread_mutex_lock(&m->m); }
inline void mutex_unlock(Mutex *m) { pthread_mutex_unlock(&m->m); }
#endif

void mutex_init(Mutex *m);
void mutex_destroy(Mutex *m);
