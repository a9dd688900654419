#include "platform/memory.h"

MemoryPlacement placement;

// Writes every page (4 KB is the smallest page anywhere), so that the system
// backs the whole block now rather than in the search that first touches it.
void commit_pages(void *p, size_t size) {
  for (size_t off = 0; off < size; off += 4096)
    static_cast<volatile char *>(p)[off] = 0;
}

void *placed_alloc(size_t size) {
  return placement.numa_enabled ? numa_alloc(size) : mem_alloc(size);
}

void *tt_mem_alloc(size_t size, size_t *mapped, LargePageOutcome *outcome) {
  *outcome = LARGE_PAGES_NOT_ASKED;
  if (!fits_in_memory(size))
    return nullptr;
  if (placement.large_pages) {
    void *p = large_page_alloc(size, mapped);
    *outcome = p ? LARGE_PAGES_GRANTED : LARGE_PAGES_REFUSED;
    if (p)
      return p;
  }
  void *p = mem_alloc(size);
  if (p)
    *mapped = size;
  return p;
}
