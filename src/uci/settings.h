// Memory and thread settings: `settings` is what is in effect,
// `delayed_settings` what option handlers requested; the difference is
// applied between searches (process_delayed_settings). Large pages and NUMA
// binding likewise: requested in `delayed_placement`, in effect in the
// platform's `placement`.
#pragma once

#include <cstdint>

#include "platform/memory.h"

struct Settings {
  int64_t tt_size;  // megabytes
  int64_t num_threads;
};

extern Settings settings, delayed_settings;
extern MemoryPlacement delayed_placement;

// Applies the thread count, hash size, large-page and NUMA requests of
// delayed_settings. Does nothing while a search is running.
void process_delayed_settings();
