// Memory and thread settings: `settings` is what is in effect,
// `delayed_settings` what the options Threads and Hash hold (their rows write
// there); the difference is applied between searches
// (process_delayed_settings). Large pages and NUMA binding likewise: the
// options' in `delayed_placement`, in effect in the platform's `placement`.
#pragma once

#include <cstdint>

#include "platform/memory.h"

struct Settings {
  int tt_size;  // megabytes
  int num_threads;
};

extern Settings settings, delayed_settings;
extern MemoryPlacement delayed_placement;

// Makes the thread count and hash size `want`, with the large-page and NUMA
// choice of delayed_placement. Does nothing while a search is running.
void apply_settings(const Settings &want);
// apply_settings(delayed_settings); a table smaller than asked for (memory ran
// short) becomes the Hash option's value, so it is not tried again each time.
void process_delayed_settings();
