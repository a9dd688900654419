#include "search/tt.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "movegen/history.h"
#include "platform/memory.h"
#include "search/thread.h"
#include "uci/settings.h"

TranspositionTable TT;

void tt_allocate(int64_t size_mb, int large_pages) {
  tt_free();
  placement.large_pages = large_pages;
  settings.tt_size = size_mb;

  uint64_t clusters = uint64_t(1) << msb(uint64_t(size_mb << 20) >> 5);
  size_t bytes = size_t(clusters) * sizeof(TTCluster);
  size_t mapped = 0;
  LargePageOutcome large;
  void *mem = tt_mem_alloc(bytes, &mapped, &large);
  if (large != LARGE_PAGES_NOT_ASKED) {
    std::printf(large == LARGE_PAGES_GRANTED
                    ? "info string Transposition table allocated using large pages.\n"
                    : "info string Unable to allocate large pages for the transposition table.\n");
    std::fflush(stdout);
  }
  if (!mem) {
    std::fprintf(stderr, "Failed to allocate %" PRIu64 "MB for transposition table.\n",
                 uint64_t(size_mb));
    std::exit(1);
  }
  TT.mem = mem;
  TT.alloc_size = mapped;
  TT.table = static_cast<TTCluster *>(mem);
  TT.mask = clusters - 1;
}

void tt_free() {
  mem_free(TT.mem, TT.alloc_size);
  TT.mem = nullptr;
  TT.table = nullptr;
  TT.alloc_size = 0;
}

void tt_clear() {
  if (TT.table)
    std::memset(TT.table, 0, (TT.mask + 1) * sizeof(TTCluster));
}

int tt_hashfull() {
  int cnt = 0;
  for (int i = 0; i < 333; i++)
    for (int j = 0; j < 3; j++)
      // Empty slots carry generation 0; without the key test a fresh table
      // would read full whenever the generation wraps to 0.
      cnt += TT.table[i].entry[j].key16 && (TT.table[i].entry[j].genBound8 & 0xFC) == TT.generation8;
  return cnt;
}

void search_clear() {
  tt_clear();
  for (int i = 0; i < num_cmh_tables; i++)
    if (cmh_tables[i])
      std::memset(cmh_tables[i], 0, sizeof(CounterMoveHistory));
  for (int i = 0; i < Threads.num_threads; i++) {
    Pos *pos = Threads.pos[i];
    std::memset(pos->history, 0, sizeof(pos->history));
    std::memset(pos->counter_moves, 0, sizeof(pos->counter_moves));
    std::memset(pos->from_to, 0, sizeof(pos->from_to));
  }
  mainThread.previous_root_score = VALUE_INFINITE;
}
