/*
 * Implements threads, auto-reset events and mutex set-up on pthreads. A ThreadHandle carries the
 * function and its argument to the trampoline on the new thread and lives until thread_join frees
 * it. An event is a flag guarded by a mutex, with a condition variable to wake a waiter; the flag
 * holds a set that comes before its wait.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

struct ThreadHandle {
  pthread_t thread;
  void (*fn)(int);
  int arg;
};

struct Event {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int signaled;
};

static void *thread_trampoline(void *p) {
  ThreadHandle *h = static_cast<ThreadHandle *>(p);
  h->fn(h->arg);
  return nullptr;
}

ThreadHandle *thread_start(void (*fn)(int), int arg) {
  ThreadHandle *h = static_cast<ThreadHandle *>(calloc(1, sizeof(ThreadHandle)));
  if (!h) {
    fprintf(stderr, "Failed to allocate a thread handle\n");
    exit(1);
  }
  h->fn = fn;
  h->arg = arg;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, THREAD_STACK_SIZE);
  // The handle must be filled in by now, as the new thread may read fn and arg before this call
  // returns.
  int err = pthread_create(&h->thread, &attr, thread_trampoline, h);
  pthread_attr_destroy(&attr);
  if (err) {
    fprintf(stderr, "Failed to create a thread (error %d)\n", err);
    exit(1);
  }
  return h;
}

void thread_join(ThreadHandle *h) {
  // The join comes before the free because the trampoline reads h; a handle can be joined only
  // once.
  pthread_join(h->thread, nullptr);
  free(h);
}

Event *event_create() {
  Event *e = static_cast<Event *>(calloc(1, sizeof(Event)));
  if (!e) {
    fprintf(stderr, "Failed to allocate an event\n");
    exit(1);
  }
  pthread_mutex_init(&e->mutex, nullptr);
  pthread_cond_init(&e->cond, nullptr);
  e->signaled = 0;
  return e;
}

void event_destroy(Event *e) {
  if (!e)
    return;
  pthread_cond_destroy(&e->cond);
  pthread_mutex_destroy(&e->mutex);
  free(e);
}

void event_set(Event *e) {
  pthread_mutex_lock(&e->mutex);
  e->signaled = 1;
  pthread_cond_signal(&e->cond);
  pthread_mutex_unlock(&e->mutex);
}

void event_wait(Event *e) {
  pthread_mutex_lock(&e->mutex);
  // Tested in a loop: a wait may wake without a signal, or another thread may have consumed it
  // first.
  while (!e->signaled)
    pthread_cond_wait(&e->cond, &e->mutex);
  e->signaled = 0;  // auto-reset: this wait consumes the signal
  pthread_mutex_unlock(&e->mutex);
}

bool event_try_wait(Event *e) {
  pthread_mutex_lock(&e->mutex);
  bool was = e->signaled != 0;
  e->signaled = 0;
  pthread_mutex_unlock(&e->mutex);
  return was;
}

void thread_yield() { sched_yield(); }

void thread_sleep_ms(int ms) {
  // Split because the nanosecond part must stay below one second: 1500 ms gives 1 s and 500000000
  // ns.
  struct timespec t = {ms / 1000, long(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

void mutex_init(Mutex *m) { pthread_mutex_init(&m->m, nullptr); }

void mutex_destroy(Mutex *m) { pthread_mutex_destroy(&m->m); }
