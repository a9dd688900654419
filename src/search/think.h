// The start and end of a search: preparing every thread's root, the main
// search thread's part of one go, and the choice of the move to play.
#pragma once

#include "board/position.h"
#include "search/thread.h"

// Starts a search of the command loop's position under Limits and
// search_settings; waits first for a previous search that has not been
// waited for.
void start_thinking(Pos *root);

// Copies the root position, its recent history (as many records as
// root->st->plies_from_null, which the caller keeps below 100, and at least
// 5) and the n root moves into a search thread.
void thread_prepare(SearchThread *th, const Pos *root, const ScoredMove *list, int n);

// The main search thread's part of one go: the work start_thinking hands it.
void mainthread_search(SearchThread *th);
