// Linux huge pages: explicit (hugetlbfs) pages reserved by the administrator
// and transparent huge pages requested with madvise.
#pragma once

#include <cstddef>

// What the system offers for huge pages; decided once at start-up.
struct LargePageSupport {
  size_t hugetlb_size;  // size of the reserved explicit huge pages; 0 when none are reserved
  size_t thp_size;      // transparent huge page size when madvise can request them; else 0
  size_t minimum;       // granularity of a large-page allocation; 0 = no large pages
};

extern LargePageSupport large_page_support;

// Reads the huge-page state from a meminfo file and a transparent-hugepage
// sysfs directory. thp_allowed is false when the process has had THP
// switched off for itself (prctl), which the files do not show.
void large_pages_probe(const char *meminfo_path, const char *thp_dir, bool thp_allowed,
                       LargePageSupport *out);

// large_page_alloc with the given support instead of the probed one:
// explicit pages first, then an aligned mapping that asks for transparent
// huge pages.
void *huge_page_alloc(const LargePageSupport *lp, size_t size, size_t *mapped);

// Bytes the system can give without swapping, from a meminfo file's
// MemAvailable, plus its free reserved huge pages when with_huge_pages;
// 0 when the file does not say.
size_t available_memory(const char *meminfo_path, bool with_huge_pages);
