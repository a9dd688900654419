#include "search/tt.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "platform/out.h"

TranspositionTable TT;

// Large pages when placement asks for them and they are granted (with the
// info string either way), else ordinary zero-filled pages; committed in
// either case.
static void *table_alloc(int64_t size_mb, uint64_t *clusters, size_t *mapped) {
  *clusters = uint64_t(1) << msb(uint64_t(size_mb << 20) >> 5);
  LargePageOutcome large;
  void *mem = tt_mem_alloc(size_t(*clusters) * sizeof(TTCluster), mapped, &large);
  if (large != LARGE_PAGES_NOT_ASKED) {
    out_line(large == LARGE_PAGES_GRANTED
                 ? "info string Transposition table allocated using large pages.\n"
                 : "info string Unable to allocate large pages for the transposition table.\n");
  }
  return mem;
}

int64_t tt_allocate(int64_t size_mb) {
  const int64_t previous_mb = TT.mem ? TT.size_mb : TT_START_MB;
  // The old table goes first, so that the two never need memory together.
  tt_free();
  uint64_t clusters;
  size_t mapped = 0;
  void *mem = table_alloc(size_mb, &clusters, &mapped);
  if (!mem && size_mb != previous_mb) {
    // A game in progress must go on: back to a table of the size it had (or
    // the start-up size), and no new attempt until another size is asked for.
    out_line("info string Unable to allocate %" PRId64
             " MB for the transposition table, keeping %" PRId64 " MB\n",
             size_mb, previous_mb);
    size_mb = previous_mb;
    mem = table_alloc(size_mb, &clusters, &mapped);
  }
  if (!mem) {
    std::fprintf(stderr, "Failed to allocate %" PRIu64 "MB for transposition table.\n",
                 uint64_t(size_mb));
    std::exit(1);
  }
  TT.size_mb = size_mb;
  TT.mem = mem;
  TT.alloc_size = mapped;
  TT.table = static_cast<TTCluster *>(mem);
  TT.mask = clusters - 1;
  return size_mb;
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
      cnt +=
          TT.table[i].entry[j].key16 && (TT.table[i].entry[j].genBound8 & 0xFC) == TT.generation8;
  return cnt;
}

bool tt_table_alloc(TranspositionTable *t, int64_t size_mb) {
  *t = TranspositionTable{};
  const uint64_t clusters = uint64_t(1) << msb(uint64_t(size_mb << 20) >> 5);
  const size_t bytes = size_t(clusters) * sizeof(TTCluster);
  void *mem = mem_alloc(bytes);
  if (!mem)
    return false;
  t->mem = mem;
  t->alloc_size = bytes;
  t->table = static_cast<TTCluster *>(mem);
  t->mask = clusters - 1;
  t->size_mb = size_mb;
  return true;
}

void tt_table_free(TranspositionTable *t) {
  mem_free(t->mem, t->alloc_size);
  *t = TranspositionTable{};
}

void tt_table_clear(TranspositionTable *t) {
  std::memset(t->table, 0, (t->mask + 1) * sizeof(TTCluster));
}
