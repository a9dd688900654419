// Zero-filled memory straight from the kernel: ordinary pages, huge pages
// for the transposition table, and pages placed on a NUMA node. Every
// allocation is committed (backed by memory) before it is returned.
#pragma once

#include <cstddef>

// What the system offers for huge pages; decided once at start-up.
struct LargePageSupport {
  size_t hugetlb_size;  // size of the reserved explicit huge pages; 0 when none are reserved
  size_t thp_size;      // transparent huge page size when madvise can request them; else 0
  size_t minimum;       // granularity of a large-page allocation; 0 = no large pages
};

extern LargePageSupport large_page_support;
// Rounding unit of the large-page path (large_page_support.minimum).
extern size_t large_page_minimum;

// Reads the huge-page state from a meminfo file and a transparent-hugepage
// sysfs directory. thp_allowed is false when the process has had THP
// switched off for itself (prctl), which the files do not show.
void large_pages_probe(const char *meminfo_path, const char *thp_dir, bool thp_allowed,
                       LargePageSupport *out);

// Start-up: probes this system and keeps the result in large_page_support.
// False when there is no way to get huge pages.
bool large_pages_supported();

// Page-aligned, zero-filled memory; null on failure. mem_free takes the
// size that was asked for.
void *mem_alloc(size_t size);
void mem_free(void *p, size_t size);

// At least size bytes in huge pages: explicit pages first, then an aligned
// mapping that asks for transparent huge pages. *mapped gets the length of
// the mapping (size rounded up to the page size), to be given to mem_free.
// Null, with nothing mapped, when neither works.
void *large_page_alloc(const LargePageSupport *lp, size_t size, size_t *mapped);

// Memory for the transposition table. With large_pages set, tries huge
// pages and reports the outcome on stdout ("info string ..."); falls back to
// ordinary memory. Null when ordinary memory fails too, or when the size
// exceeds the machine's memory.
void *tt_mem_alloc(size_t size, int large_pages, size_t *mapped);

// Zero-filled memory placed on the NUMA node of the processor the calling
// thread runs on; ordinary memory where the kernel cannot place it. Either
// release function frees memory from either allocator.
void *numa_alloc(size_t size);
void numa_free(void *p, size_t size);
