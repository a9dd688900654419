#include "search/control.h"

#include "movegen/history.h"
#include "platform/thread.h"
#include "search/limits.h"
#include "search/search.h"
#include "search/search_settings.h"
#include "search/shared.h"
#include "search/skill.h"
#include "search/think.h"
#include "search/thread_pool.h"
#include "search/timeman.h"
#include "search/tt.h"

void search_tables_init() { search_init(); }

void search_open() {
  threads_init();
  mutex_init(&Signals.mutex);
  Signals.searching = 0;
  Signals.sleeping = 0;
}

void search_close() {
  threads_exit();
  mutex_destroy(&Signals.mutex);
  tt_free();
}

void search_set_threads(int n) { threads_set_number(n); }

int64_t search_resize_table(int64_t size_mb) { return tt_allocate(size_mb); }

void search_wait() {
  thread_wait(0);
  Signals.searching = 0;
}

void search_start(Pos *root) {
  search_wait();
  SearchSettings &s = search_settings;
  s.skill = strength_from_options(s.skill_level, s.limit_strength, s.elo);
  s.limited = s.skill.level < SKILL_MAX * SKILL_SCALE;
  start_thinking(root);
}

// The main thread's wait at the end of a ponder or infinite search ends
// under the same lock under which it began, so the wake-up cannot slip in
// between its test and its wait.
static void wake_if_parked(bool stop) {
  mutex_lock(&Signals.mutex);
  if (Signals.sleeping) {
    if (stop)
      Signals.stop = 1;
    thread_wake(0);
    Signals.sleeping = 0;
  }
  mutex_unlock(&Signals.mutex);
}

void search_stop() {
  if (!Signals.searching)
    return;
  Signals.stop = 1;
  wake_if_parked(false);
}

void search_ponderhit() {
  // The running search reads it.
  __atomic_store_n(&Limits.ponder, 0, __ATOMIC_RELAXED);
  if (Signals.stop_on_ponderhit)
    Signals.stop = 1;
  wake_if_parked(true);
}

// The main search thread parked at the end of an infinite or ponder search.
static bool search_parked() {
  mutex_lock(&Signals.mutex);
  bool parked = Signals.sleeping;
  mutex_unlock(&Signals.mutex);
  return parked;
}

// A search about to be stopped should still answer with a searched move.
// A first iteration takes moments; a root without moves has none and ends
// (or parks) at once.
static void let_first_iteration_finish() {
  while (Signals.searching && !Signals.stop && !search_parked() &&
         !__atomic_load_n(&Threads.pos[0]->completed_depth, __ATOMIC_RELAXED))
    thread_sleep_ms(1);
}

void search_end() {
  if (Signals.searching) {
    let_first_iteration_finish();
    search_stop();
  }
  search_wait();
}

bool search_running() {
  if (!Signals.searching)
    return false;
  if (Signals.stop) {
    search_wait();
    return false;
  }
  return true;
}

void search_clear() {
  tt_clear();
  cmh_tables_clear();
  for (int i = 0; i < Threads.num_threads; i++)
    history_clear(&Threads.pos[i]->stats);
  mainThread.previous_root_score = VALUE_INFINITE;
}

void search_new_game() {
  search_clear();
  Time.available_nodes = 0;
}

uint64_t search_nodes() { return threads_nodes_searched(); }
