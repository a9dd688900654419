#include "platform/memory_linux.h"
#include "platform/memory.h"

#include <linux/mempolicy.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

LargePageSupport large_page_support;
size_t large_page_minimum;

static const char *const PROC_MEMINFO = "/proc/meminfo";
static const char *const THP_DIR = "/sys/kernel/mm/transparent_hugepage";

// ---- Probing ----

static void read_meminfo(const char *path, long *hugetlb_total, size_t *hugetlb_size) {
  *hugetlb_total = 0;
  *hugetlb_size = 0;
  FILE *f = fopen(path, "r");
  if (!f)
    return;
  char line[256];
  unsigned long v;
  while (fgets(line, sizeof line, f)) {
    if (sscanf(line, "HugePages_Total: %lu", &v) == 1)
      *hugetlb_total = long(v);
    else if (sscanf(line, "Hugepagesize: %lu kB", &v) == 1)
      *hugetlb_size = size_t(v) << 10;
  }
  fclose(f);
}

// The file reads e.g. "always [madvise] never"; the bracketed word is in force.
static bool thp_mode_allows_madvise(const char *thp_dir) {
  char path[512], text[128] = "";
  snprintf(path, sizeof path, "%s/enabled", thp_dir);
  FILE *f = fopen(path, "r");
  if (!f)
    return false;
  bool ok = fgets(text, sizeof text, f) != nullptr;
  fclose(f);
  return ok && (strstr(text, "[always]") || strstr(text, "[madvise]"));
}

static size_t read_thp_size(const char *thp_dir) {
  char path[512];
  snprintf(path, sizeof path, "%s/hpage_pmd_size", thp_dir);
  FILE *f = fopen(path, "r");
  if (!f)
    return 0;
  unsigned long v = 0;
  if (fscanf(f, "%lu", &v) != 1)
    v = 0;
  fclose(f);
  return size_t(v);
}

static bool is_power_of_two(size_t x) { return x && !(x & (x - 1)); }

void large_pages_probe(const char *meminfo_path, const char *thp_dir, bool thp_allowed,
                       LargePageSupport *out) {
  long total;
  size_t hugetlb_size;
  read_meminfo(meminfo_path, &total, &hugetlb_size);
  out->hugetlb_size = total > 0 && is_power_of_two(hugetlb_size) ? hugetlb_size : 0;

  out->thp_size = 0;
  if (thp_allowed && thp_mode_allows_madvise(thp_dir)) {
    size_t s = read_thp_size(thp_dir);
    // Older kernels lack the size file; their THP size is the default huge page.
    if (!s)
      s = hugetlb_size ? hugetlb_size : size_t(2) << 20;
    if (is_power_of_two(s))
      out->thp_size = s;
  }
  out->minimum = out->hugetlb_size ? out->hugetlb_size : out->thp_size;
}

// PR_SET_THP_DISABLE is inherited across exec, so a parent can have turned
// THP off for us; bit 1 (where known) keeps madvised regions allowed.
static bool process_may_use_thp() {
  int r = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0);
  return r <= 0 || (r & 2);
}

bool large_pages_supported() {
  large_pages_probe(PROC_MEMINFO, THP_DIR, process_may_use_thp(), &large_page_support);
  large_page_minimum = large_page_support.minimum;
  return large_page_minimum != 0;
}

// ---- Allocation ----

static size_t round_up(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

static void *map_anonymous(size_t size, int extra_flags) {
  void *p =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | extra_flags, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void *mem_alloc(size_t size) {
  void *p = size ? map_anonymous(size, 0) : nullptr;
  if (p)
    commit_pages(p, size);
  return p;
}

void mem_free(void *p, size_t size) {
  if (p)
    munmap(p, size);
}

// Explicit huge pages of the given size; the size is named in the flags so
// that a private mapping reserves its pages now or fails now (no SIGBUS later).
static void *hugetlb_alloc(size_t page, size_t size, size_t *mapped) {
  int log2 = __builtin_ctzll(page);
  size_t len = round_up(size, page);
  void *p = map_anonymous(len, MAP_HUGETLB | (log2 << MAP_HUGE_SHIFT));
  if (!p)
    return nullptr;
  commit_pages(p, len);
  *mapped = len;
  return p;
}

// The kernel backs a region with transparent huge pages only where whole,
// aligned huge pages fit, so map with room to spare and trim to alignment.
static void *thp_alloc(size_t page, size_t size, size_t *mapped) {
  size_t len = round_up(size, page);
  char *raw = static_cast<char *>(map_anonymous(len + page, 0));
  if (!raw)
    return nullptr;
  char *p = reinterpret_cast<char *>(round_up(reinterpret_cast<uintptr_t>(raw), page));
  if (p > raw)
    munmap(raw, size_t(p - raw));
  if (raw + page > p)
    munmap(p + len, size_t(raw + page - p));
  if (madvise(p, len, MADV_HUGEPAGE) != 0) {
    munmap(p, len);
    return nullptr;
  }
  commit_pages(p, len);
  *mapped = len;
  return p;
}

void *huge_page_alloc(const LargePageSupport *lp, size_t size, size_t *mapped) {
  void *p = nullptr;
  if (lp->hugetlb_size)
    p = hugetlb_alloc(lp->hugetlb_size, size, mapped);
  if (!p && lp->thp_size)
    p = thp_alloc(lp->thp_size, size, mapped);
  return p;
}

void *large_page_alloc(size_t size, size_t *mapped) {
  return huge_page_alloc(&large_page_support, size, mapped);
}

// ---- Node-local memory ----

void *numa_alloc(size_t size) {
  void *p = size ? map_anonymous(size, 0) : nullptr;
  if (!p)
    return nullptr;
  unsigned cpu, node;
  if (syscall(SYS_getcpu, &cpu, &node, nullptr) == 0 && node < 1024) {
    unsigned long mask[1024 / 64] = {};
    mask[node / 64] = 1UL << (node % 64);
    // Preferred rather than bound: a full node spills over instead of failing.
    // The kernel reads one bit less than maxnode, hence the + 1.
    syscall(SYS_mbind, p, size, MPOL_PREFERRED, mask, (node / 64 + 1) * 64 + 1, 0);
  }
  // Committed from this thread: where mbind is refused this still places
  // the pages on the thread's node by first touch.
  commit_pages(p, size);
  return p;
}

void numa_free(void *p, size_t size) { mem_free(p, size); }

size_t available_memory(const char *meminfo_path, bool with_huge_pages) {
  FILE *f = fopen(meminfo_path, "r");
  if (!f)
    return 0;
  char line[256];
  unsigned long v;
  size_t avail_kb = 0, huge_free = 0, huge_kb = 0;
  while (fgets(line, sizeof line, f)) {
    if (sscanf(line, "MemAvailable: %lu kB", &v) == 1)
      avail_kb = v;
    else if (sscanf(line, "HugePages_Free: %lu", &v) == 1)
      huge_free = v;
    else if (sscanf(line, "Hugepagesize: %lu kB", &v) == 1)
      huge_kb = v;
  }
  fclose(f);
  if (!avail_kb)
    return 0;
  // Reserved huge pages are not counted as available, yet can hold the table.
  if (with_huge_pages)
    avail_kb += huge_free * huge_kb;
  return avail_kb << 10;
}

// Where the kernel overcommits, a table larger than the memory it can spare
// would be granted and the process killed while its pages are committed.
// Kernels before 3.14 do not report what is available; then the machine's
// memory is the limit.
bool fits_in_memory(size_t size) {
  size_t avail = available_memory(PROC_MEMINFO, placement.large_pages != 0);
  if (avail)
    return size <= avail;
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  return pages <= 0 || page <= 0 || size <= size_t(pages) * size_t(page);
}
