/*
 * Implements threads, events, mutexes and sleeping on Win32 objects. Events map directly onto the
 * system's auto-reset events, which keep a pending set themselves, and a Mutex is used in place as
 * an SRWLOCK. Thread and event records are heap blocks that own a system handle, released by
 * thread_join and event_destroy.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/thread.h"

struct ThreadHandle {
  HANDLE thread;
  void (*fn)(int);
  int arg;
};

struct Event {
  HANDLE event;
};

static_assert(sizeof(SRWLOCK) == sizeof(void *), "Mutex holds an SRWLOCK");

static DWORD WINAPI thread_trampoline(LPVOID p) {
  ThreadHandle *h = static_cast<ThreadHandle *>(p);
  h->fn(h->arg);
  return 0;
}

ThreadHandle *thread_start(void (*fn)(int), int arg) {
  ThreadHandle *h = static_cast<ThreadHandle *>(calloc(1, sizeof(ThreadHandle)));
  if (!h) {
    fprintf(stderr, "Failed to allocate a thread handle\n");
    exit(1);
  }
  // Both fields are set before CreateThread, since the new thread may read them at once.
  h->fn = fn;
  h->arg = arg;
  // Reserved, not committed: the stack grows into the reservation.
  h->thread = CreateThread(nullptr, THREAD_STACK_SIZE, thread_trampoline, h,
                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!h->thread) {
    fprintf(stderr, "Failed to create a thread (error %lu)\n", GetLastError());
    exit(1);
  }
  return h;
}

void thread_join(ThreadHandle *h) {
  // The trampoline reads h, so the record is freed only after the thread has ended.
  WaitForSingleObject(h->thread, INFINITE);
  CloseHandle(h->thread);
  free(h);
}

Event *event_create() {
  Event *e = static_cast<Event *>(calloc(1, sizeof(Event)));
  if (e)
    e->event = CreateEventA(nullptr, FALSE, FALSE, nullptr);  // auto-reset, unsignalled
  if (!e || !e->event) {
    fprintf(stderr, "Failed to create an event\n");
    exit(1);
  }
  return e;
}

void event_destroy(Event *e) {
  if (!e)
    return;
  CloseHandle(e->event);
  free(e);
}

void event_set(Event *e) { SetEvent(e->event); }

void event_wait(Event *e) { WaitForSingleObject(e->event, INFINITE); }

// A zero timeout only polls; a successful wait also resets the event, so the set is consumed just
// as in event_wait.
bool event_try_wait(Event *e) { return WaitForSingleObject(e->event, 0) == WAIT_OBJECT_0; }

void thread_yield() { SwitchToThread(); }

void thread_sleep_ms(int ms) { Sleep(DWORD(ms)); }

// The cast relies on the size check above; the null pointer a Mutex starts with is an unlocked
// SRWLOCK, so static ones work without mutex_init.
static PSRWLOCK srw(Mutex *m) { return reinterpret_cast<PSRWLOCK>(&m->srw); }

void mutex_init(Mutex *m) { InitializeSRWLock(srw(m)); }

void mutex_destroy(Mutex *) {}  // an SRW lock holds no resources

void mutex_lock(Mutex *m) { AcquireSRWLockExclusive(srw(m)); }

void mutex_unlock(Mutex *m) { ReleaseSRWLockExclusive(srw(m)); }
