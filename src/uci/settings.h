// Memory and thread settings: `settings` is what is in effect,
// `delayed_settings` what option handlers requested; the difference is
// applied between searches (process_delayed_settings).
#pragma once

#include <cstdint>

struct Settings {
  int numa_enabled;
  int64_t tt_size;  // megabytes
  int64_t num_threads;
  int large_pages;
};

extern Settings settings, delayed_settings;
