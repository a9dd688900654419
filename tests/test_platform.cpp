#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/thread.h"

namespace {

Event *g_ev;
std::atomic<int> g_woken;

void wait_once(int) {
  event_wait(g_ev);
  g_woken++;
}

// Uses about `depth` MB of stack; the compiler cannot drop the buffers.
int deep(int depth) {
  volatile char buf[1 << 20];
  memset((char *)buf, depth, sizeof(buf));
  return depth == 0 ? buf[100] : deep(depth - 1) + buf[depth];
}
std::atomic<int> g_deep_result;
void run_deep(int depth) { g_deep_result = deep(depth); }

Mutex g_mutex;
long g_counter;
void add_many(int n) {
  for (int i = 0; i < n; i++) {
    mutex_lock(&g_mutex);
    long v = g_counter;
    g_counter = v + 1;
    mutex_unlock(&g_mutex);
  }
}

void sleep_ms(int ms) {
  int64_t t = now();
  while (now() - t < ms) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TEST(Event, SetBeforeWaitIsNotLost) {
  Event *e = event_create();
  event_set(e);
  event_wait(e);  // would hang if the early set were dropped
  event_destroy(e);
  SUCCEED();
}

TEST(Event, OneSetWakesExactlyOneWaiter) {
  g_ev = event_create();
  g_woken = 0;
  ThreadHandle *a = thread_start(wait_once, 0);
  ThreadHandle *b = thread_start(wait_once, 1);
  sleep_ms(50);
  EXPECT_EQ(g_woken, 0);
  event_set(g_ev);
  sleep_ms(100);
  EXPECT_EQ(g_woken, 1);
  event_set(g_ev);
  thread_join(a);
  thread_join(b);
  EXPECT_EQ(g_woken, 2);
  event_destroy(g_ev);
}

TEST(Event, WaitResetsTheSignal) {
  g_ev = event_create();
  g_woken = 0;
  event_set(g_ev);
  event_set(g_ev);  // sets do not accumulate
  ThreadHandle *a = thread_start(wait_once, 0);
  ThreadHandle *b = thread_start(wait_once, 1);
  sleep_ms(100);
  EXPECT_EQ(g_woken, 1);
  event_set(g_ev);
  thread_join(a);
  thread_join(b);
  event_destroy(g_ev);
}

TEST(Thread, StackHoldsSixteenMegabytes) {
  g_deep_result = -1;
  ThreadHandle *h = thread_start(run_deep, 16);
  thread_join(h);
  EXPECT_GE(g_deep_result, 0);
}

TEST(Mutex, SerialisesIncrements) {
  g_counter = 0;
  ThreadHandle *h[4];
  for (int i = 0; i < 4; i++) h[i] = thread_start(add_many, 100000);
  for (auto *t : h) thread_join(t);
  EXPECT_EQ(g_counter, 400000);
}

TEST(Clock, IsMonotonicMilliseconds) {
  int64_t a = now();
  sleep_ms(30);
  int64_t b = now();
  EXPECT_GE(b - a, 30);
  EXPECT_LT(b - a, 1000);
}
