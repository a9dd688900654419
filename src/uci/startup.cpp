#include "uci/startup.h"

#include <cstdio>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/endgame.h"
#include "eval/material.h"
#include "eval/network.h"
#include "eval/pawns.h"
#include "eval/psqt.h"
#include "platform/memory.h"
#include "platform/numa.h"
#include "search/search.h"
#include "search/thread_pool.h"
#include "search/tt.h"
#include "tablebase/tbprobe.h"
#include "uci/debuglog.h"
#include "uci/options.h"

// The topology was read at start-up and is released at shutdown.
static bool numa_read;

void engine_tables_init() {
  psqt_init();
  zob_init();
  bitboards_init();
  bitbases_init();
  search_init();
  pawn_init();
  endgames_init();
  char err[256];
  if (!net_load_builtin(err, sizeof(err)))
    fprintf(stderr, "The built-in network is unusable: %s\n", err);
}

void engine_startup() {
  // Every table is written here, before the first search thread exists.
  engine_tables_init();
  threads_init();
  numa_read = numa_init();
  if (!numa_read) placement.numa_enabled = delayed_placement.numa_enabled = 0;
  Threads.num_threads = 1;
  thread_create(0);
  if (!numa_read) option_hide("NUMA");
  if (!large_pages_supported()) option_hide("LargePages");
  options_init();
}

void engine_shutdown() {
  // The log's close takes the output lock, which threads_exit destroys.
  debug_log_close();
  threads_exit();
  if (numa_read) numa_exit();
  TB_init("");
  options_free();
  tt_free();
}
