// Start-up and shutdown of every subsystem, in the order they depend on.
#pragma once

// Fills every table the engine computes at start-up; call it once before any
// position is set up or any search thread exists.
void engine_tables_init();
// Everything before the command loop: the tables, the thread pool with the
// main search thread, the NUMA topology, large-page support and the options,
// whose handlers request the first thread count, table size and paths.
void engine_startup();
// Everything after it, in reverse: threads, topology, tablebases, options,
// the transposition table.
void engine_shutdown();
