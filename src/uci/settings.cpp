#include "uci/settings.h"

#include "search/think.h"
#include "search/thread_pool.h"
#include "search/tt.h"

Settings settings, delayed_settings;
MemoryPlacement delayed_placement;

void process_delayed_settings() {
  if (Signals.searching)
    return;
  bool numa_changed = delayed_placement.numa_enabled != placement.numa_enabled;
  if (numa_changed) {
    threads_set_number(0);
    settings.num_threads = 0;
    placement.numa_enabled = delayed_placement.numa_enabled;
    if (delayed_settings.num_threads) {
      settings.num_threads = delayed_settings.num_threads;
      threads_set_number(int(delayed_settings.num_threads));
    }
  } else if (delayed_settings.num_threads != settings.num_threads) {
    settings.num_threads = delayed_settings.num_threads;
    threads_set_number(int(delayed_settings.num_threads));
  }
  if (numa_changed || delayed_settings.tt_size != settings.tt_size ||
      delayed_placement.large_pages != placement.large_pages) {
    placement.large_pages = delayed_placement.large_pages;
    settings.tt_size = delayed_settings.tt_size = tt_allocate(delayed_settings.tt_size);
  }
}
