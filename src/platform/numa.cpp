/*
 * Maps a thread index to a node index by subtracting each node's core count in turn.
 */
#include "platform/numa.h"

int numa_choose_node(const int *physical_cores, int num_nodes, int idx) {
  if (num_nodes <= 0)
    return 0;
  int i = idx;
  for (int node = 0; node < num_nodes; node++) {
    if (i < physical_cores[node])
      return node;
    i -= physical_cores[node];
  }
  // With cores {4, 4}, idx 9 leaves i = 1 and so node 1.
  return i % num_nodes;
}
