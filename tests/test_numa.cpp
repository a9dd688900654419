// NUMA topology reading, node choice for search threads and binding.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "movegen/history.h"
#include "platform/numa.h"

namespace fs = std::filesystem;

namespace {

NumaTopology topology_of(std::vector<int> &cores) {
  NumaTopology t{};
  t.num_nodes = int(cores.size());
  t.num_physical_cores = cores.data();
  return t;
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
    NumaTopology t = topology_of(c.cores);
    for (int idx = 0; idx < int(c.expected.size()); idx++)
      EXPECT_EQ(numa_choose_node(&t, idx), c.expected[idx])
        << "thread " << idx << " on " << c.cores.size() << " nodes, first with " << c.cores[0]
        << " cores";
  }
}

TEST(NumaChoice, ManyMoreThreadsThanCoresSpreadEvenly) {
  std::vector<int> cores = {2, 3, 1};
  NumaTopology t = topology_of(cores);
  int per_node[3] = {};
  for (int idx = 6; idx < 6 + 120; idx++) per_node[numa_choose_node(&t, idx)]++;
  EXPECT_EQ(per_node[0], 40);
  EXPECT_EQ(per_node[1], 40);
  EXPECT_EQ(per_node[2], 40);
  // The last of 128 threads on two 8-core nodes: 127 - 16 = 111 -> odd -> node 1.
  std::vector<int> two = {8, 8};
  NumaTopology t2 = topology_of(two);
  EXPECT_EQ(numa_choose_node(&t2, 127), 1);
  EXPECT_EQ(numa_choose_node(&t2, 126), 0);
}

// Threads get their node's counter-move history: one table per node, the
// same for every thread of the node, whatever the spread of the threads.
TEST(NumaChoice, ThreadsOfOneNodeShareItsCounterMoveHistory) {
  std::vector<std::vector<int>> machines = {{8, 8}, {3, 5}, {2, 1, 4}};
  for (std::vector<int> &cores : machines) {
    NumaTopology t = topology_of(cores);
    int threads = 2 * (cores[0] + cores[1]) + 3;
    std::vector<int> node(threads);
    std::vector<CounterMoveHistory *> table(threads);
    for (int idx = 0; idx < threads; idx++) {
      node[idx] = numa_choose_node(&t, idx);
      table[idx] = cmh_table_for_node(node[idx]);
    }
    for (int i = 0; i < threads; i++)
      for (int j = 0; j < threads; j++)
        EXPECT_EQ(table[i] == table[j], node[i] == node[j]) << "threads " << i << ", " << j;
    int tables = 0;
    for (int n = 0; n < num_cmh_tables; n++) tables += cmh_tables[n] != nullptr;
    EXPECT_EQ(tables, int(cores.size()));
    cmh_tables_free();
  }
}

// A folder laid out like /sys with just the files the reader uses.
class FakeSysfs : public ::testing::Test {
 protected:
  fs::path root;

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tarvik_sysfs_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
  }
  void TearDown() override { fs::remove_all(root); }

  void write(const std::string &rel, const std::string &text) {
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  void node(int n, const std::string &cpulist) {
    write("devices/system/node/node" + std::to_string(n) + "/cpulist", cpulist + "\n");
  }
  void siblings(int cpu, const std::string &list) {
    write("devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list",
          list + "\n");
  }
  void core_id(int cpu, int core, int package) {
    std::string dir = "devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    write(dir + "core_id", std::to_string(core) + "\n");
    write(dir + "physical_package_id", std::to_string(package) + "\n");
  }
  // Two nodes with SMT (CPU i and i + 8 share a core), an empty memory-only
  // node 2, and node 10 whose two CPUs share a core known only by its id.
  void four_node_machine() {
    node(0, "0-3,8-11");
    node(1, "4-7,12-15");
    node(2, "");
    node(10, "16-17");
    for (int c = 0; c < 16; c++)
      siblings(c, std::to_string(c % 8) + "," + std::to_string(c % 8 + 8));
    core_id(16, 0, 1);
    core_id(17, 0, 1);
    write("devices/system/node/online", "0-2,10\n");  // a file, not a node
  }
  NumaTopology read(const cpu_set_t *allowed = nullptr) {
    NumaTopology t{};
    EXPECT_TRUE(numa_read_topology(root.c_str(), allowed, &t));
    return t;
  }
};

std::vector<int> cpus_of(const cpu_set_t &set) {
  std::vector<int> v;
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, &set)) v.push_back(c);
  return v;
}

cpu_set_t cpu_set_of(std::initializer_list<int> cpus) {
  cpu_set_t s;
  CPU_ZERO(&s);
  for (int c : cpus) CPU_SET(c, &s);
  return s;
}

TEST_F(FakeSysfs, OneNodeWithHyperthreads) {
  node(0, "0-7");
  for (int c = 0; c < 8; c++) siblings(c, c < 4 ? std::to_string(c) + "," + std::to_string(c + 4)
                                                 : std::to_string(c - 4) + "," + std::to_string(c));
  NumaTopology t = read();
  ASSERT_EQ(t.num_nodes, 1);
  EXPECT_EQ(t.node_number[0], 0);
  EXPECT_EQ(cpus_of(t.node_cpus[0]), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(t.num_physical_cores[0], 4);
  numa_topology_free(&t);
}

TEST_F(FakeSysfs, SeveralNodesSortedWithoutMemoryOnlyNodes) {
  four_node_machine();
  NumaTopology t = read();
  ASSERT_EQ(t.num_nodes, 3);
  EXPECT_EQ(t.node_number[0], 0);
  EXPECT_EQ(t.node_number[1], 1);
  EXPECT_EQ(t.node_number[2], 10);
  EXPECT_EQ(cpus_of(t.node_cpus[0]), (std::vector<int>{0, 1, 2, 3, 8, 9, 10, 11}));
  EXPECT_EQ(cpus_of(t.node_cpus[1]), (std::vector<int>{4, 5, 6, 7, 12, 13, 14, 15}));
  EXPECT_EQ(cpus_of(t.node_cpus[2]), (std::vector<int>{16, 17}));
  EXPECT_EQ(t.num_physical_cores[0], 4);
  EXPECT_EQ(t.num_physical_cores[1], 4);
  EXPECT_EQ(t.num_physical_cores[2], 1);  // same package and core id
  numa_topology_free(&t);
}

TEST_F(FakeSysfs, OnlyAllowedCpusCount) {
  four_node_machine();
  // CPU 8 shares a core with CPU 0, CPU 12 is the only one left on node 1.
  cpu_set_t allowed = cpu_set_of({0, 1, 8, 12});
  NumaTopology t = read(&allowed);
  ASSERT_EQ(t.num_nodes, 2);
  EXPECT_EQ(t.node_number[1], 1);
  EXPECT_EQ(cpus_of(t.node_cpus[0]), (std::vector<int>{0, 1, 8}));
  EXPECT_EQ(t.num_physical_cores[0], 2);
  EXPECT_EQ(cpus_of(t.node_cpus[1]), (std::vector<int>{12}));
  EXPECT_EQ(t.num_physical_cores[1], 1);  // its core's first thread, CPU 4, is not ours
  numa_topology_free(&t);
}

TEST_F(FakeSysfs, ManyNodesGrowTheArrays) {
  for (int n = 0; n < 40; n++) {
    node(n, std::to_string(2 * n) + "-" + std::to_string(2 * n + 1));
    siblings(2 * n, std::to_string(2 * n));
    siblings(2 * n + 1, std::to_string(2 * n + 1));
  }
  NumaTopology t = read();
  ASSERT_EQ(t.num_nodes, 40);
  EXPECT_GE(t.capacity, 40);
  for (int n = 0; n < 40; n++) {
    EXPECT_EQ(t.node_number[n], n);
    EXPECT_EQ(t.num_physical_cores[n], 2);
    EXPECT_TRUE(CPU_ISSET(2 * n + 1, &t.node_cpus[n]));
  }
  numa_topology_free(&t);
}

TEST_F(FakeSysfs, MissingOrMalformedTreeGivesNoNodes) {
  NumaTopology t = read();
  EXPECT_EQ(t.num_nodes, 0);
  node(0, "0-x");
  node(1, "3-1");
  t = read();
  EXPECT_EQ(t.num_nodes, 0);
  numa_topology_free(&t);
}

TEST(NumaRealSystem, NodesCoverEveryUsableCpuOnce) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  NumaTopology t{};
  ASSERT_TRUE(numa_read_topology("/sys", &allowed, &t));
  if (t.num_nodes == 0) GTEST_SKIP() << "kernel without NUMA node information";
  cpu_set_t seen;
  CPU_ZERO(&seen);
  for (int n = 0; n < t.num_nodes; n++) {
    cpu_set_t overlap;
    CPU_AND(&overlap, &seen, &t.node_cpus[n]);
    EXPECT_EQ(CPU_COUNT(&overlap), 0) << "node " << t.node_number[n];
    CPU_OR(&seen, &seen, &t.node_cpus[n]);
    EXPECT_GE(t.num_physical_cores[n], 1);
    EXPECT_LE(t.num_physical_cores[n], CPU_COUNT(&t.node_cpus[n]));
  }
  EXPECT_TRUE(CPU_EQUAL(&seen, &allowed));

  EXPECT_EQ(numa_init(), t.num_nodes > 1 ? 1 : 0);
  EXPECT_EQ(numa.num_nodes, t.num_nodes);
  numa_exit();
  numa_topology_free(&t);
}

// Runs bind_thread_to_numa_node on a fresh thread; returns its output and
// the affinity the thread ended with.
std::string bind_on_new_thread(int idx, int *node, cpu_set_t *affinity) {
  testing::internal::CaptureStdout();
  std::thread th([&] {
    *node = bind_thread_to_numa_node(idx);
    pthread_getaffinity_np(pthread_self(), sizeof *affinity, affinity);
  });
  th.join();
  return testing::internal::GetCapturedStdout();
}

TEST(NumaBinding, BindsToTheChosenNodesCpus) {
  numa_init();
  if (numa.num_nodes == 0) GTEST_SKIP() << "kernel without NUMA node information";
  int idx = 5, node = -1;
  cpu_set_t affinity;
  std::string out = bind_on_new_thread(idx, &node, &affinity);
  EXPECT_EQ(node, numa_choose_node(&numa, idx));
  EXPECT_EQ(out, "info string Binding thread 5 to node " + std::to_string(node) + ".\n");
  EXPECT_TRUE(CPU_EQUAL(&affinity, &numa.node_cpus[node]));
  numa_exit();
}

TEST(NumaBinding, RefusedBindingPrintsTheErrorCode) {
  // A node whose only CPU does not exist: the kernel refuses the mask.
  std::vector<int> cores = {1, 1};
  std::vector<int> numbers = {0, 1};
  std::vector<cpu_set_t> cpus = {cpu_set_of({0}), cpu_set_of({CPU_SETSIZE - 1})};
  NumaTopology saved = numa;
  numa = NumaTopology{2, 2, numbers.data(), cpus.data(), cores.data()};
  int node = -1;
  cpu_set_t affinity, before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  std::string out = bind_on_new_thread(1, &node, &affinity);
  numa = saved;
  EXPECT_EQ(node, 1);
  EXPECT_EQ(out, "info string Binding thread 1 to node 1.\ninfo string error code = " +
                   std::to_string(EINVAL) + "\n");
  EXPECT_TRUE(CPU_EQUAL(&affinity, &before));  // left unbound
}

}  // namespace
