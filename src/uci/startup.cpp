/*
 * Brings the subsystems up and down. Tables come first, then threads and NUMA, and the options
 * last, since their handlers act on what is already there.
 */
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
#include "search/control.h"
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
  search_tables_init();
  pawn_init();
  endgames_init();
  char err[256];
  // Not fatal: start-up goes on after the message.
  if (!net_load_builtin(err, sizeof(err)))
    fprintf(stderr, "The built-in network is unusable: %s\n", err);
}

void engine_startup() {
  // Every table is written here, before the first search thread exists.
  engine_tables_init();
  search_open();
  numa_read = numa_init();
  // With both sides at 0, apply_settings sees no NUMA change to act on.
  if (!numa_read)
    placement.numa_enabled = delayed_placement.numa_enabled = 0;
  search_set_threads(1);
  // Rows are hidden before options_init, which would otherwise store their defaults and call their
  // handlers.
  if (!numa_read)
    option_hide("NUMA");
  if (!large_pages_supported())
    option_hide("LargePages");
  options_init();
}

void engine_shutdown() {
  debug_log_close();
  search_close();
  if (numa_read)
    numa_exit();
  TB_init("");
  options_free();
}
