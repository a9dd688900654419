// Node choice for search threads, the same on every system.
#include <gtest/gtest.h>

#include <vector>

#include "movegen/history.h"
#include "platform/numa.h"

namespace {

int choose(const std::vector<int> &cores, int idx) {
  return numa_choose_node(cores.data(), int(cores.size()), idx);
}

struct ChoiceCase {
  std::vector<int> cores;     // physical cores per node
  std::vector<int> expected;  // node of thread 0, 1, 2, ...
};

TEST(NumaChoice, FillsCoresNodeByNodeThenGoesRoundTheNodes) {
  std::vector<ChoiceCase> cases = {
      // Two nodes of 8 cores: 0-7 node 0, 8-15 node 1, then 16 node 0, 17 node 1.
      {{8, 8}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}},
      // Uneven nodes.
      {{3, 5}, {0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0}},
      {{2, 1, 4}, {0, 0, 1, 2, 2, 2, 2, 0, 1, 2, 0, 1}},
      {{1, 6}, {0, 1, 1, 1, 1, 1, 1, 0, 1, 0}},
      // One node takes everything.
      {{4}, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (ChoiceCase &c : cases) {
    for (int idx = 0; idx < int(c.expected.size()); idx++)
      EXPECT_EQ(choose(c.cores, idx), c.expected[idx])
          << "thread " << idx << " on " << c.cores.size() << " nodes, first with " << c.cores[0]
          << " cores";
  }
}

TEST(NumaChoice, ManyMoreThreadsThanCoresSpreadEvenly) {
  std::vector<int> cores = {2, 3, 1};
  int per_node[3] = {};
  for (int idx = 6; idx < 6 + 120; idx++)
    per_node[choose(cores, idx)]++;
  EXPECT_EQ(per_node[0], 40);
  EXPECT_EQ(per_node[1], 40);
  EXPECT_EQ(per_node[2], 40);
  // The last of 128 threads on two 8-core nodes: 127 - 16 = 111 -> odd -> node 1.
  std::vector<int> two = {8, 8};
  EXPECT_EQ(choose(two, 127), 1);
  EXPECT_EQ(choose(two, 126), 0);
}

// Threads get their node's counter-move history: one table per node, the
// same for every thread of the node, whatever the spread of the threads.
TEST(NumaChoice, ThreadsOfOneNodeShareItsCounterMoveHistory) {
  std::vector<std::vector<int>> machines = {{8, 8}, {3, 5}, {2, 1, 4}};
  for (std::vector<int> &cores : machines) {
    int threads = 2 * (cores[0] + cores[1]) + 3;
    std::vector<int> node(threads);
    std::vector<CounterMoveHistory *> table(threads);
    for (int idx = 0; idx < threads; idx++) {
      node[idx] = choose(cores, idx);
      table[idx] = cmh_table_for_node(node[idx]);
    }
    for (int i = 0; i < threads; i++)
      for (int j = 0; j < threads; j++)
        EXPECT_EQ(table[i] == table[j], node[i] == node[j]) << "threads " << i << ", " << j;
    int tables = 0;
    for (int n = 0; n < num_cmh_tables; n++)
      tables += cmh_tables[n] != nullptr;
    EXPECT_EQ(tables, int(cores.size()));
    cmh_tables_free();
  }
}

}  // namespace
