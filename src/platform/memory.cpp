#include "platform/memory.h"

MemoryPlacement placement;

void *placed_alloc(size_t size) { return placement.numa_enabled ? numa_alloc(size) : mem_alloc(size); }

void *tt_mem_alloc(size_t size, size_t *mapped, LargePageOutcome *outcome) {
  *outcome = LARGE_PAGES_NOT_ASKED;
  if (placement.large_pages) {
    void *p = large_page_alloc(size, mapped);
    *outcome = p ? LARGE_PAGES_GRANTED : LARGE_PAGES_REFUSED;
    if (p) return p;
  }
  void *p = mem_alloc(size);
  if (p) *mapped = size;
  return p;
}
