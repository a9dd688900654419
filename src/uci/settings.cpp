/*
 * Brings thread count, table size and memory placement in line with what is wanted, doing only the
 * work that a difference calls for.
 */
#include "uci/settings.h"

#include "search/control.h"

Settings settings, delayed_settings;
MemoryPlacement delayed_placement;

void apply_settings(const Settings &want) {
  if (search_running())
    return;
  bool numa_changed = delayed_placement.numa_enabled != placement.numa_enabled;
  if (numa_changed) {
    // The threads go before the NUMA flag changes, so that the new ones are created under the new
    // choice.
    search_set_threads(0);
    settings.num_threads = 0;
    placement.numa_enabled = delayed_placement.numa_enabled;
    if (want.num_threads) {
      settings.num_threads = want.num_threads;
      search_set_threads(want.num_threads);
    }
  } else if (want.num_threads != settings.num_threads) {
    settings.num_threads = want.num_threads;
    search_set_threads(want.num_threads);
  }
  if (numa_changed || want.tt_size != settings.tt_size ||
      delayed_placement.large_pages != placement.large_pages) {
    placement.large_pages = delayed_placement.large_pages;
    // Records the size actually obtained, which process_delayed_settings then copies back to the
    // option.
    settings.tt_size = int(search_resize_table(want.tt_size));
  }
}

void process_delayed_settings() {
  if (search_running())
    return;
  apply_settings(delayed_settings);
  delayed_settings.tt_size = settings.tt_size;
}
