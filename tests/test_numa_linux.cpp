// Linux NUMA: topology reading from sysfs, binding and node-local memory.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "movegen/history.h"
#include "out_capture.h"
#include "platform/numa.h"
#include "platform/numa_linux.h"
#include "search/thread_pool.h"
#include "test_files.h"
#include "uci/settings.h"

namespace {

// A folder laid out like /sys with just the files the reader uses.
class FakeSysfs : public TempDirTest {
protected:
  // An empty cpulist still creates the file, holding just a newline, which is how a node without
  // CPUs is laid out.
  void node(int n, const std::string &cpulist) {
    write("devices/system/node/node" + std::to_string(n) + "/cpulist", cpulist + "\n");
  }
  void siblings(int cpu, const std::string &list) {
    write("devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list",
          list + "\n");
  }
  // A CPU described this way gets no sibling list, so the reader has to tell shared cores by the
  // pair of package and core id.
  void core_id(int cpu, int core, int package) {
    std::string topo = "devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    write(topo + "core_id", std::to_string(core) + "\n");
    write(topo + "physical_package_id", std::to_string(package) + "\n");
  }
  // Two nodes with SMT (CPU i and i + 8 share a core), an empty memory-only
  // node 2, and node 10 whose two CPUs share a core known only by its id.
  void four_node_machine() {
    node(0, "0-3,8-11");
    node(1, "4-7,12-15");
    node(2, "");
    node(10, "16-17");
    // Both threads of a core get the same text: CPU 3 and CPU 11 each get "3,11".
    for (int c = 0; c < 16; c++)
      siblings(c, std::to_string(c % 8) + "," + std::to_string(c % 8 + 8));
    core_id(16, 0, 1);
    core_id(17, 0, 1);
    write("devices/system/node/online", "0-2,10\n");  // a file, not a node
  }
  // The result owns arrays that the caller gives back with numa_topology_free. A null allowed set
  // means no CPU is filtered out. The read is expected to succeed even on a tree with no nodes, so
  // callers look at num_nodes to see what was found.
  NumaTopology read(const cpu_set_t *allowed = nullptr) {
    NumaTopology t{};
    EXPECT_TRUE(numa_read_topology(root.c_str(), allowed, &t));
    return t;
  }
};

std::vector<int> cpus_of(const cpu_set_t &set) {
  std::vector<int> v;
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, &set))
      v.push_back(c);
  return v;
}

cpu_set_t cpu_set_of(std::initializer_list<int> cpus) {
  cpu_set_t s;
  CPU_ZERO(&s);
  for (int c : cpus)
    CPU_SET(c, &s);
  return s;
}

TEST_F(FakeSysfs, OneNodeWithHyperthreads) {
  node(0, "0-7");
  for (int c = 0; c < 8; c++)
    siblings(c, c < 4 ? std::to_string(c) + "," + std::to_string(c + 4)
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
  // Node 2 has no CPUs and is dropped, so positions and system numbers part ways: index 2 holds
  // node 10.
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
  // CPUs 16 and 17 are not allowed, so node 10 ends up empty and is left out like the memory-only
  // node.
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
  if (t.num_nodes == 0)
    GTEST_SKIP() << "kernel without NUMA node information";
  cpu_set_t seen;
  CPU_ZERO(&seen);
  for (int n = 0; n < t.num_nodes; n++) {
    cpu_set_t overlap;
    // The overlap is taken before the node joins seen; afterwards the node would overlap with
    // itself. Disjoint nodes whose union equals allowed mean that each usable CPU is in exactly
    // one node.
    CPU_AND(&overlap, &seen, &t.node_cpus[n]);
    EXPECT_EQ(CPU_COUNT(&overlap), 0) << "node " << t.node_number[n];
    CPU_OR(&seen, &seen, &t.node_cpus[n]);
    EXPECT_GE(t.num_physical_cores[n], 1);
    EXPECT_LE(t.num_physical_cores[n], CPU_COUNT(&t.node_cpus[n]));
  }
  EXPECT_TRUE(CPU_EQUAL(&seen, &allowed));

  // numa_init fills the global numa, which must agree with the private copy in t. It returns 1
  // only when there is a choice of nodes, so a single node gives 0.
  EXPECT_EQ(numa_init(), t.num_nodes > 1 ? 1 : 0);
  EXPECT_EQ(numa.num_nodes, t.num_nodes);
  numa_exit();
  numa_topology_free(&t);
}

// Runs numa_bind_thread on a fresh thread; returns what it reported and
// the affinity the thread ended with.
NumaBinding bind_on_new_thread(int idx, cpu_set_t *affinity) {
  NumaBinding b{};
  std::thread th([&] {
    b = numa_bind_thread(idx);
    // The mask is read inside the thread, after the binding call, because it belongs to that
    // thread and is gone once it ends.
    pthread_getaffinity_np(pthread_self(), sizeof *affinity, affinity);
  });
  th.join();
  return b;
}

TEST(NumaBinding, BindsToTheChosenNodesCpus) {
  numa_init();
  if (numa.num_nodes == 0)
    GTEST_SKIP() << "kernel without NUMA node information";
  int idx = 5;
  cpu_set_t affinity;
  NumaBinding b = bind_on_new_thread(idx, &affinity);
  EXPECT_TRUE(b.attempted);
  EXPECT_EQ(b.node, numa_choose_node(numa.num_physical_cores, numa.num_nodes, idx));
  // node is an index into the topology arrays, while number is the system's own node number; they
  // differ when a lower node was left out.
  EXPECT_EQ(b.number, numa.node_number[b.node]);
  EXPECT_EQ(b.group, -1);
  EXPECT_EQ(b.error, 0);
  EXPECT_TRUE(CPU_EQUAL(&affinity, &numa.node_cpus[b.node]));
  numa_exit();
}

TEST(NumaBinding, RefusedBindingReportsTheErrorCode) {
  // A node whose only CPU does not exist: the kernel refuses the mask.
  std::vector<int> cores = {1, 1};
  // Number 7 at index 1 keeps the two apart in the result. With one core per node, thread 1 goes
  // to index 1.
  std::vector<int> numbers = {0, 7};
  std::vector<cpu_set_t> cpus = {cpu_set_of({0}), cpu_set_of({CPU_SETSIZE - 1})};
  NumaTopology saved = numa;
  // The topology borrows the vectors' storage, so it must not be passed to numa_topology_free, and
  // the saved one has to be back before the vectors are destroyed.
  numa = NumaTopology{2, 2, numbers.data(), cpus.data(), cores.data()};
  cpu_set_t affinity, before;
  // A new thread inherits the affinity of the thread that creates it, so this is the mask an
  // unbound thread must still have.
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  NumaBinding b = bind_on_new_thread(1, &affinity);
  numa = saved;
  EXPECT_TRUE(b.attempted);
  EXPECT_EQ(b.node, 1);
  EXPECT_EQ(b.number, 7);
  EXPECT_EQ(b.error, EINVAL);
  EXPECT_TRUE(CPU_EQUAL(&affinity, &before));  // left unbound
}

TEST(NumaBinding, NoNodesMeansNoBinding) {
  NumaTopology saved = numa;
  // Value initialisation leaves num_nodes at 0, the case in which binding is skipped and the
  // result keeps node 0.
  numa = NumaTopology{};
  cpu_set_t affinity, before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  NumaBinding b = bind_on_new_thread(3, &affinity);
  numa = saved;
  EXPECT_FALSE(b.attempted);
  EXPECT_EQ(b.node, 0);
  EXPECT_TRUE(CPU_EQUAL(&affinity, &before));
}

}  // namespace

// The policy the kernel keeps for the pages at p: node-local allocations
// carry a preferred node, ordinary ones none. -1 when it cannot be asked.
int memory_policy_at(const void *p) {
  int mode = -1;
  unsigned long mask[16];
  // 16 * 64 is the mask's size in bits, 16 longs of 64 bits each. The flag asks about the memory
  // at p instead of the calling thread's own policy. The mask's content is not used.
  if (syscall(SYS_get_mempolicy, &mode, mask, 16 * 64, p, 2 /* MPOL_F_ADDR */) != 0)
    return -1;
  return mode;
}

// The thread pool on a pretend machine of two 8-core nodes (both mapped to
// the CPUs this process may use, so binding succeeds): switching NUMA on
// recreates every thread bound to its node with node-local memory and one
// counter-move history per node; switching it off recreates them unbound.
TEST(NumaThreads, SwitchingNumaRecreatesThreadsBoundWithNodeMemory) {
  if (!Threads.thread_created)
    threads_init();
  // A table must exist, and stay, for the settings to be applied at all.
  if (!delayed_settings.tt_size)
    delayed_settings.tt_size = 1;
  // Saved after tt_size was made non-zero, so that putting the settings back at the end is applied
  // too.
  Settings saved_delayed = delayed_settings;
  NumaTopology saved_numa = numa;
  int saved_avail = numa_avail;
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cores = {8, 8}, numbers = {0, 1};
  std::vector<cpu_set_t> cpus = {allowed, allowed};
  numa = NumaTopology{2, 2, numbers.data(), cpus.data(), cores.data()};
  numa_avail = 1;

  // Two more threads than cores, so the round-robin part is covered as well: threads 0-7 go to
  // node 0, 8-15 to node 1, then 16 to node 0 and 17 to node 1.
  const int n = 18;
  delayed_settings.num_threads = n;
  delayed_placement.numa_enabled = 1;
  std::vector<std::string> bound = binding_lines(captured([&] { process_delayed_settings(); }));
  ASSERT_EQ(Threads.num_threads, n);
  std::vector<std::string> expected;
  for (int i = 0; i < n; i++)
    expected.push_back("info string Binding thread " + std::to_string(i) + " to node " +
                       std::to_string(i < 8 || i == 16 ? 0 : 1) + ".");
  EXPECT_EQ(bound, expected);
  // Two threads must share a table exactly when their node is the same: 0 and 16 do, 0 and 8 do
  // not.
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      EXPECT_EQ(Threads.pos[i]->cmh == Threads.pos[j]->cmh,
                numa_choose_node(cores.data(), 2, i) == numa_choose_node(cores.data(), 2, j));
  // Thread 5 is the sample. A negative answer means the kernel gave no policy; the memory checks
  // are then skipped while the rest still runs.
  int policy = memory_policy_at(Threads.pos[5]);
  if (policy >= 0) {
    EXPECT_EQ(policy, 1 /* MPOL_PREFERRED */);
    EXPECT_EQ(memory_policy_at(Threads.pos[5]->move_list), 1);
    EXPECT_EQ(memory_policy_at(Threads.pos[5]->cmh), 1);
    EXPECT_EQ(memory_policy_at(Threads.pos[5]->caches.pawn_table), 1);
    EXPECT_EQ(memory_policy_at(Threads.pos[5]->caches.material_table), 1);
  }

  delayed_placement.numa_enabled = 0;
  EXPECT_EQ(binding_lines(captured([&] { process_delayed_settings(); })).size(), 0u);
  ASSERT_EQ(Threads.num_threads, n);
  for (int i = 1; i < n; i++)
    EXPECT_EQ(Threads.pos[i]->cmh, Threads.pos[0]->cmh);
  if (policy >= 0) {
    EXPECT_EQ(memory_policy_at(Threads.pos[5]), 0 /* MPOL_DEFAULT */);
  }

  delayed_settings = saved_delayed;
  captured([&] { process_delayed_settings(); });
  numa = saved_numa;
  numa_avail = saved_avail;
}

// A node whose processors the system refuses: each binding line is followed
// by the error code, and the threads run on unbound.
TEST(NumaThreads, RefusedBindingIsReportedAndTheThreadsStillRun) {
  if (!Threads.thread_created)
    threads_init();
  if (!delayed_settings.tt_size)
    delayed_settings.tt_size = 1;
  Settings saved_delayed = delayed_settings;
  NumaTopology saved_numa = numa;
  std::vector<int> cores = {1, 1}, numbers = {0, 1};
  std::vector<cpu_set_t> cpus = {cpu_set_of({CPU_SETSIZE - 1}), cpu_set_of({CPU_SETSIZE - 2})};
  numa = NumaTopology{2, 2, numbers.data(), cpus.data(), cores.data()};
  delayed_settings.num_threads = 2;
  delayed_placement.numa_enabled = 1;
  std::string out = captured([&] { process_delayed_settings(); });
  std::string e = "info string error code = " + std::to_string(EINVAL) + "\n";
  // One search for the joined text checks the order too: each error line must directly follow its
  // binding line, and thread 0's pair must come before thread 1's.
  EXPECT_NE(out.find("info string Binding thread 0 to node 0.\n" + e +
                     "info string Binding thread 1 to node 1.\n" + e),
            std::string::npos)
      << out;
  EXPECT_EQ(Threads.num_threads, 2);

  // numa_enabled is not part of Settings, so restoring saved_delayed does not reset it. It is
  // cleared before the settings are applied, or new threads would be sent to the refused nodes
  // again.
  delayed_placement.numa_enabled = 0;
  delayed_settings = saved_delayed;
  captured([&] { process_delayed_settings(); });
  numa = saved_numa;
}

// ---- Through the engine binary ----

#include "uci_harness.h"

namespace {

int count_prefix(const std::vector<std::string> &lines, const std::string &prefix) {
  int n = 0;
  for (const std::string &l : lines)
    n += l.rfind(prefix, 0) == 0;
  return n;
}

TEST(NumaEngine, SingleNodeMachineHasNoNumaOptionAndBindsNothing) {
  // numa_init serves only to ask about the machine, and its result is released at once; the engine
  // under test runs as a process of its own.
  int multi = numa_init();
  numa_exit();
  if (multi)
    GTEST_SKIP() << "this machine has several NUMA nodes";
  EngineRun r = run_engine({"uci", "setoption name NUMA value off",
                            "setoption name Threads value 3", "isready", "go depth 3", "isready"});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(count_prefix(r.out, "option name NUMA"), 0);
  EXPECT_NE(r.err.find("No such option: NUMA\n"), std::string::npos);
  EXPECT_EQ(count_prefix(r.out, "info string NUMA"), 0);
  EXPECT_EQ(count_prefix(r.out, "info string Binding thread"), 0);
  EXPECT_EQ(count_prefix(r.out, "bestmove"), 1);
}

TEST(NumaEngine, MultiNodeMachineBindsEveryThreadUntilSwitchedOff) {
  int multi = numa_init();
  numa_exit();
  if (!multi)
    GTEST_SKIP() << "one NUMA node here";
  EngineProcess e;
  ASSERT_TRUE(e.handshake());
  EXPECT_EQ(count_prefix(e.out_lines(), "option name NUMA type string default all"), 1);
  EXPECT_EQ(count_prefix(e.out_lines(), "info string NUMA enabled."), 1);
  e.send("setoption name Threads value 2");
  ASSERT_TRUE(e.ready());
  EXPECT_EQ(count_prefix(e.out_lines(), "info string Binding thread 0 to node 0."), 1);
  // Thread 1's node depends on the machine: it stays on node 0 if that has two or more cores and
  // moves to node 1 if it has one. The prefix therefore stops before the number.
  EXPECT_EQ(count_prefix(e.out_lines(), "info string Binding thread 1 to node "), 1);
  e.send("setoption name NUMA value off");
  ASSERT_TRUE(e.wait_line("info string NUMA disabled.", HANG_GUARD_MS));
  ASSERT_TRUE(e.ready());
  ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS));
  // The count covers the whole run, so it must stay at the two lines printed before the switch.
  EXPECT_EQ(count_prefix(e.out_lines(), "info string Binding thread"), 2);
}

}  // namespace
