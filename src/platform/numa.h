// NUMA topology, thread placement over the nodes and binding to them.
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

// 1 when the machine has more than one node; the topology then stays in
// `numa` until numa_exit.
extern int numa_avail;
extern NumaTopology numa;

// Reads the nodes under <sysfs_root>/devices/system/node and counts their
// physical cores from <sysfs_root>/devices/system/cpu. With allowed given,
// only those CPUs count (a node left without any is dropped). A tree without
// node directories yields no nodes. Returns false only when memory runs out.
bool numa_read_topology(const char *sysfs_root, const cpu_set_t *allowed, NumaTopology *t);
void numa_topology_free(NumaTopology *t);

// Start-up: reads this machine's topology, restricted to the CPUs the
// process may run on; returns numa_avail.
int numa_init();
void numa_exit();

// Node index for search thread idx: the physical cores of node 0 are filled
// first, then those of node 1 and so on; threads beyond the cores go round
// the nodes in turn.
int numa_choose_node(const NumaTopology *t, int idx);

// Binds the calling thread, search thread idx, to the CPUs of its node in
// `numa`, printing the binding line (and the error code should the system
// refuse), and returns the node index.
int bind_thread_to_numa_node(int idx);
