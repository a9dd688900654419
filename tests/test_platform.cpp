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
  while (now() - t < ms)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Waits until at least n waiters woke (a minute at most: a hang guard), then
// a little longer, so that a second, wrong wake-up has time to show.
int woken_after_settling(int n) {
  for (int64_t t = now(); g_woken < n && now() - t < 60000;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  sleep_ms(50);
  return g_woken;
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
  EXPECT_EQ(woken_after_settling(1), 1);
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
  EXPECT_EQ(woken_after_settling(1), 1);
  event_set(g_ev);
  thread_join(a);
  thread_join(b);
  event_destroy(g_ev);
}

TEST(Event, TryWaitTakesAPendingSetWithoutWaiting) {
  Event *e = event_create();
  EXPECT_FALSE(event_try_wait(e));
  event_set(e);
  event_set(e);
  EXPECT_TRUE(event_try_wait(e));
  EXPECT_FALSE(event_try_wait(e));  // taken, and the two sets were one
  event_set(e);
  event_wait(e);  // a set that try_wait did not see still releases a wait
  event_destroy(e);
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
  for (int i = 0; i < 4; i++)
    h[i] = thread_start(add_many, 100000);
  for (auto *t : h)
    thread_join(t);
  EXPECT_EQ(g_counter, 400000);
}

// Measured against the standard library's steady clock around it, so that
// however long the sleep really took, both must agree on it.
TEST(Clock, IsMonotonicMilliseconds) {
  using std::chrono::steady_clock;
  auto t0 = steady_clock::now();
  int64_t a = now();
  sleep_ms(30);
  int64_t b = now();
  int64_t outer =
      std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - t0).count();
  EXPECT_GE(b - a, 30);
  EXPECT_LE(b - a, outer + 1);
}
