// Zero-filled memory straight from the system: ordinary pages, large pages
// for the transposition table, and pages placed on a NUMA node. Every
// allocation is committed (backed by memory) before it is returned.
#pragma once

#include <cstddef>

// The memory placement in effect. The command loop writes it when it
// applies settings, between searches; the allocators below follow it.
struct MemoryPlacement {
  int large_pages;   // the transposition table asks for large pages
  int numa_enabled;  // search threads are bound to nodes and use node-local memory
};

extern MemoryPlacement placement;

// Start-up: finds out whether this system can give large pages (enabling
// the privilege to lock them where the system has one) and keeps their
// granularity in large_page_minimum. False when there is no way to get them.
bool large_pages_supported();
// Rounding unit of a large-page allocation; 0 when there are none.
extern size_t large_page_minimum;

// Page-aligned, zero-filled, committed memory; null on failure. mem_free
// takes the size that was asked for (or the mapped length given back by
// the large-page allocators) and releases memory from any allocator here.
void *mem_alloc(size_t size);
void mem_free(void *p, size_t size);

// At least size bytes in large pages; *mapped gets the length of the block
// (size rounded up to the large-page granularity), to be given to mem_free.
// Null, with nothing mapped, when the system refuses.
void *large_page_alloc(size_t size, size_t *mapped);

// Zero-filled memory placed on the NUMA node of the processor the calling
// thread runs on; ordinary memory where the system cannot place it.
void *numa_alloc(size_t size);
void numa_free(void *p, size_t size);

// Memory for a search thread's tables: node-local while placement asks for
// NUMA binding, else ordinary. Null on failure; released with mem_free.
void *placed_alloc(size_t size);

// How the large-page request of tt_mem_alloc went, for the caller to report.
enum LargePageOutcome { LARGE_PAGES_NOT_ASKED, LARGE_PAGES_GRANTED, LARGE_PAGES_REFUSED };

// Writes every page of a fresh block so that it is resident now.
void commit_pages(void *p, size_t size);
// False when size exceeds the memory the system reports as available
// (where it reports none, the machine's physical memory).
bool fits_in_memory(size_t size);

// Memory for the transposition table: large pages when placement asks for
// them and the system grants them, else ordinary memory. *mapped gets the
// length to give to mem_free. Null when ordinary memory fails too, or when
// the size exceeds the machine's memory.
void *tt_mem_alloc(size_t size, size_t *mapped, LargePageOutcome *outcome);
