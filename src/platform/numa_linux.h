// The Linux topology: nodes and cores as sysfs lists them.
#pragma once

#include <sched.h>

// Nodes with at least one usable CPU, in the system's node order.
struct NumaTopology {
  int num_nodes;
  int capacity;             // room in the arrays; grows by 16 nodes
  int *node_number;         // the system's number of each node
  cpu_set_t *node_cpus;     // CPUs of each node
  int *num_physical_cores;  // physical cores of each node
};

// This machine's topology, read by numa_init.
extern NumaTopology numa;

// Reads the nodes under <sysfs_root>/devices/system/node and counts their
// physical cores from <sysfs_root>/devices/system/cpu. With allowed given,
// only those CPUs count (a node left without any is dropped). A tree without
// node directories yields no nodes. Returns false only when memory runs out.
bool numa_read_topology(const char *sysfs_root, const cpu_set_t *allowed, NumaTopology *t);
void numa_topology_free(NumaTopology *t);
