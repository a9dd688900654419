// NUMA nodes: placement of the search threads over them and binding.
#pragma once

// 1 when the machine has more than one node; the topology then stays read
// until numa_exit.
extern int numa_avail;

// Start-up: reads this machine's topology (only the processors the process
// may run on count) and returns numa_avail. A failing query of the system
// is fatal: its message on standard error and exit code 1.
int numa_init();
void numa_exit();

// Node index for search thread idx on nodes with the given physical cores:
// the cores of node 0 are filled first, then those of node 1 and so on;
// threads beyond the cores go round the nodes in turn.
int numa_choose_node(const int *physical_cores, int num_nodes, int idx);

// What binding a thread did, for the caller to report.
struct NumaBinding {
  bool attempted;  // false when the topology has no nodes: nothing was done
  int node;        // node index chosen; it selects the thread's shared tables
  int number;      // the system's number of that node
  int group;       // processor group the thread was bound in; -1 where the system has none
  int error;       // the system's error code when binding was refused, else 0
};

// Binds the calling thread, search thread idx, to the processors of the
// node numa_choose_node gives it.
NumaBinding numa_bind_thread(int idx);
