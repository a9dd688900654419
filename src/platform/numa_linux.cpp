/*
 * Builds a table of NUMA nodes from sysfs and pins threads to them. numa_init fills the global
 * numa through numa_read_topology, which lists the node directories, narrows each node's CPUs to
 * those the process may use and counts the physical cores among what is left. numa_bind_thread
 * then turns a thread index into a node and makes that node's CPUs the calling thread's affinity.
 * It reads numa without a lock, so numa_init has to come before the first bind and numa_exit after
 * the last.
 */
#include "platform/numa_linux.h"
#include "platform/numa.h"

#include <dirent.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int numa_avail;
NumaTopology numa;

// ---- sysfs reading ----

static bool read_text(const char *path, char *buf, size_t size) {
  FILE *f = fopen(path, "r");
  if (!f)
    return false;
  // One byte is kept back for the terminator; a longer file is cut at size - 1 bytes.
  size_t n = fread(buf, 1, size - 1, f);
  fclose(f);
  buf[n] = 0;
  return true;
}

// Parses the kernel's CPU list format, e.g. "0-3,8-11\n". CPUs beyond what
// a cpu_set_t holds are left out.
static bool parse_cpulist(const char *s, cpu_set_t *set) {
  CPU_ZERO(set);
  while (*s && *s != '\n') {
    char *end;
    long lo = strtol(s, &end, 10), hi = lo;
    // end == s means strtol found no digits, so stray text fails the whole list instead of reading
    // as CPU 0.
    if (end == s || lo < 0)
      return false;
    s = end;
    if (*s == '-') {
      hi = strtol(s + 1, &end, 10);
      if (end == s + 1 || hi < lo)
        return false;
      s = end;
    }
    for (long c = lo; c <= hi && c < CPU_SETSIZE; c++)
      CPU_SET(c, set);
    if (*s == ',')
      s++;
    else if (*s && *s != '\n')
      return false;
  }
  return true;
}

static bool read_cpulist(const char *path, cpu_set_t *set) {
  char buf[4096];
  return read_text(path, buf, sizeof buf) && parse_cpulist(buf, set);
}

static bool read_int(const char *path, int *v) {
  char buf[64];
  return read_text(path, buf, sizeof buf) && sscanf(buf, "%d", v) == 1;
}

static int cmp_int(const void *a, const void *b) {
  return *static_cast<const int *>(a) - *static_cast<const int *>(b);
}

// Node numbers from the names of the node<N> directories, sorted. Returns
// the count, or -1 when out of memory; *out is malloc'ed.
static int list_node_numbers(const char *sysfs_root, int **out) {
  char path[512];
  snprintf(path, sizeof path, "%s/devices/system/node", sysfs_root);
  *out = nullptr;
  DIR *d = opendir(path);
  if (!d)
    return 0;
  int count = 0, cap = 0;
  while (dirent *e = readdir(d)) {
    int n, len;
    // %n stores how many characters matched, so the name must end right there: "node12" gives len
    // 6 and passes, "node1x" stops at the x and is skipped.
    if (sscanf(e->d_name, "node%d%n", &n, &len) != 1 || e->d_name[len] || n < 0)
      continue;
    if (count == cap) {
      cap += 16;
      int *grown = static_cast<int *>(realloc(*out, cap * sizeof(int)));
      if (!grown) {
        closedir(d);
        return -1;
      }
      *out = grown;
    }
    (*out)[count++] = n;
  }
  closedir(d);
  // readdir promises no order; sorting makes node indexes follow the system's numbers from run to
  // run.
  qsort(*out, count, sizeof(int), cmp_int);
  return count;
}

static void cpu_path(char *path, size_t size, const char *root, int cpu, const char *file) {
  snprintf(path, size, "%s/devices/system/cpu/cpu%d/topology/%s", root, cpu, file);
}

// A core is counted at the lowest of its hardware threads that belongs to
// the node, so a core whose first sibling is not usable still counts once.
// Without sibling lists, distinct (package, core id) pairs are the cores;
// without either, every CPU is taken for a core.
static bool is_first_thread_of_core(const char *root, const cpu_set_t *cpus, int cpu) {
  char path[512];
  cpu_set_t siblings;
  cpu_path(path, sizeof path, root, cpu, "thread_siblings_list");
  if (read_cpulist(path, &siblings)) {
    // Example: with siblings "0,4" and only CPUs 4-7 in the set, CPU 4 counts because CPU 0 is not
    // in cpus; with both in the set, CPU 0 counts and CPU 4 does not.
    for (int c = 0; c < cpu; c++)
      if (CPU_ISSET(c, &siblings) && CPU_ISSET(c, cpus))
        return false;
    return true;
  }
  int core, package, other_core, other_package;
  cpu_path(path, sizeof path, root, cpu, "core_id");
  if (!read_int(path, &core))
    return true;
  cpu_path(path, sizeof path, root, cpu, "physical_package_id");
  if (!read_int(path, &package))
    package = 0;
  for (int c = 0; c < cpu; c++) {
    if (!CPU_ISSET(c, cpus))
      continue;
    cpu_path(path, sizeof path, root, c, "core_id");
    if (!read_int(path, &other_core))
      continue;
    cpu_path(path, sizeof path, root, c, "physical_package_id");
    if (!read_int(path, &other_package))
      other_package = 0;
    if (other_core == core && other_package == package)
      return false;
  }
  return true;
}

static int count_physical_cores(const char *root, const cpu_set_t *cpus) {
  int cores = 0;
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, cpus) && is_first_thread_of_core(root, cpus, c))
      cores++;
  return cores;
}

// Each pointer is stored as soon as its realloc succeeds, because the old block is gone by then.
// The capacity rises only when all three arrays have grown, so after a partial failure the table
// still describes blocks that numa_topology_free can release.
static bool topology_grow(NumaTopology *t) {
  int cap = t->capacity + 16;
  int *num = static_cast<int *>(realloc(t->node_number, cap * sizeof(int)));
  if (num)
    t->node_number = num;
  cpu_set_t *cpus = static_cast<cpu_set_t *>(realloc(t->node_cpus, cap * sizeof(cpu_set_t)));
  if (cpus)
    t->node_cpus = cpus;
  int *cores = static_cast<int *>(realloc(t->num_physical_cores, cap * sizeof(int)));
  if (cores)
    t->num_physical_cores = cores;
  if (!num || !cpus || !cores)
    return false;
  t->capacity = cap;
  return true;
}

bool numa_read_topology(const char *sysfs_root, const cpu_set_t *allowed, NumaTopology *t) {
  *t = NumaTopology{};
  int *numbers;
  int count = list_node_numbers(sysfs_root, &numbers);
  if (count < 0)
    return false;
  for (int i = 0; i < count; i++) {
    char path[512];
    cpu_set_t cpus;
    snprintf(path, sizeof path, "%s/devices/system/node/node%d/cpulist", sysfs_root, numbers[i]);
    // A node whose CPU list cannot be read or parsed is skipped, not treated as an error.
    if (!read_cpulist(path, &cpus))
      continue;
    // Narrowed before the cores are counted, so a core without a usable CPU adds nothing to the
    // node's count.
    if (allowed)
      CPU_AND(&cpus, &cpus, allowed);
    // Memory-only nodes have no CPUs to run a thread on.
    if (CPU_COUNT(&cpus) == 0)
      continue;
    if (t->num_nodes == t->capacity && !topology_grow(t)) {
      free(numbers);
      numa_topology_free(t);
      return false;
    }
    int n = t->num_nodes++;
    t->node_number[n] = numbers[i];
    t->node_cpus[n] = cpus;
    t->num_physical_cores[n] = count_physical_cores(sysfs_root, &cpus);
  }
  free(numbers);
  return true;
}

void numa_topology_free(NumaTopology *t) {
  free(t->node_number);
  free(t->node_cpus);
  free(t->num_physical_cores);
  *t = NumaTopology{};
}

// ---- Start-up and exit ----

int numa_init() {
  cpu_set_t allowed;
  // If the affinity cannot be read, null is passed on and every listed CPU counts.
  bool have_allowed = sched_getaffinity(0, sizeof allowed, &allowed) == 0;
  if (!numa_read_topology("/sys", have_allowed ? &allowed : nullptr, &numa)) {
    fprintf(stderr, "Failed to allocate the NUMA topology.\n");
    exit(1);
  }
  // A single node leaves this 0, yet the topology stays filled and numa_bind_thread still binds to
  // that node.
  numa_avail = numa.num_nodes > 1;
  return numa_avail;
}

void numa_exit() {
  numa_topology_free(&numa);
  numa_avail = 0;
}

// ---- Binding ----

NumaBinding numa_bind_thread(int idx) {
  NumaBinding b{};
  // With no nodes this returns 0 without touching the null array, so it may run before the check
  // below.
  b.node = numa_choose_node(numa.num_physical_cores, numa.num_nodes, idx);
  b.group = -1;
  if (numa.num_nodes == 0)
    return b;
  b.attempted = true;
  b.number = numa.node_number[b.node];
  // The pthread call returns the error code itself and does not report through errno.
  b.error = pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), &numa.node_cpus[b.node]);
  return b;
}
