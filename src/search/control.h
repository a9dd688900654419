// The command loop's one way into the search: starting, stopping and
// waiting for a search, and what it may change between searches. Before a
// start the caller fills Limits (search/limits.h) and search_settings
// (search/search_settings.h); everything else stays inside search/.
#pragma once

#include <cstdint>

#include "board/position.h"

// Start-up, before any thread exists: the tables the search computes once.
void search_tables_init();
// Start-up: the pool (without threads yet) and the signals' lock. The
// shutdown ends every thread and frees the transposition table.
void search_open();
void search_close();

// Between searches: the number of search threads, and the table's size
// (returns the size in effect, which falls short when memory does).
void search_set_threads(int n);
int64_t search_resize_table(int64_t size_mb);

// Starts a search of root, waiting first for the end of a previous one.
// The playing strength is derived here from the options' fields. Returns at
// once; the search prints its lines and "bestmove" itself.
void search_start(Pos *root);
// Asks a running search to stop (and wakes it when it waits at the end of a
// ponder or infinite search); its "bestmove" follows.
void search_stop();
// The opponent played the expected move: a ponder search goes on as a
// normal one, or ends when it would have ended already.
void search_ponderhit();
// Stops a running search once it has a searched move to answer with, and
// waits until it has printed it.
void search_end();
// Waits until the search started last has ended, "bestmove" printed; at
// once when it was waited for already.
void search_wait();
// A search is running. One whose stop flag is set ends within moments, so it
// is waited for rather than counted; that also covers the short gap between
// its "bestmove" line and its end.
bool search_running();
// Forgets what earlier searches learnt: the table, the histories and the
// previous score ("Clear Hash").
void search_clear();
// The same, and the nodestime budget carried between moves ("ucinewgame").
void search_new_game();
// Nodes searched by all threads in the search started last.
uint64_t search_nodes();
