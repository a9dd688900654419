// Windows processor topology from the raw records the system returns, and
// the node and group affinity each search thread gets. Pure parsing, so it
// runs on every system, on buffers laid out as 64-bit Windows fills them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win_topology.h"

namespace {

using namespace win_layout;

// Builds the buffer of GetLogicalProcessorInformationEx(RelationAll).
struct ExRecords {
  std::vector<uint8_t> buf;

  template <typename T> void put(size_t at, T v) { std::memcpy(buf.data() + at, &v, sizeof v); }
  // A record of the given kind and size; bytes the reader must not look at
  // are 0xEE so that a misread shows.
  size_t record(uint32_t relationship, uint32_t size) {
    size_t at = buf.size();
    buf.resize(at + size, 0xEE);
    put(at + EX_RELATIONSHIP, relationship);
    put(at + EX_SIZE, size);
    return at;
  }
  void group_mask(size_t at, uint16_t group, uint64_t mask) {
    put(at + EX_GROUP_COUNT, uint16_t(1));
    put(at + EX_GROUP_MASK, mask);
    put(at + EX_GROUP_MASK + 8, group);
  }
  void node(uint32_t number, uint16_t group, uint64_t mask) {
    size_t at = record(RELATION_NUMA_NODE, 80);  // the size Windows gives these
    put(at + EX_NODE_NUMBER, number);
    group_mask(at, group, mask);
  }
  void core(uint16_t group, uint64_t mask) {
    group_mask(record(RELATION_PROCESSOR_CORE, 48), group, mask);
  }
  // Caches, packages, groups: kinds the reader skips.
  void other(uint32_t relationship) { record(relationship, relationship == 2 ? 56 : 80); }
};

// Builds the array of GetLogicalProcessorInformation.
struct LegacyRecords {
  std::vector<uint8_t> buf;

  void record(uint32_t relationship, uint64_t mask, uint32_t node_number) {
    size_t at = buf.size();
    buf.resize(at + LEGACY_SIZE, 0);
    std::memcpy(buf.data() + at + LEGACY_MASK, &mask, 8);
    std::memcpy(buf.data() + at + LEGACY_RELATIONSHIP, &relationship, 4);
    std::memcpy(buf.data() + at + LEGACY_NODE_NUMBER, &node_number, 4);
  }
};

struct Node {
  int number;
  uint16_t group;
  uint64_t mask;
  int cores;
};

struct Thread {
  int idx, node;
  uint16_t group;
  uint64_t mask;
};

struct Machine {
  const char *name;
  ExRecords records;
  std::vector<Node> nodes;
  std::vector<Thread> threads;
};

// Cores of two logical processors each: processors i and i + 1 (pairs) or
// i and i + half (siblings half apart), within one group.
void pair_cores(ExRecords &r, uint16_t group, int processors) {
  for (int i = 0; i < processors; i += 2)
    r.core(group, uint64_t(3) << i);
}

Machine one_node() {
  Machine m{"one node, four cores of two processors", {}, {{0, 0, 0xFF, 4}}, {}};
  pair_cores(m.records, 0, 8);
  m.records.other(2);
  m.records.node(0, 0, 0xFF);
  m.records.other(4);
  for (int i = 0; i < 6; i++)
    m.threads.push_back({i, 0, 0, 0xFF});
  return m;
}

// Processors i and i + 8 share a core, as many BIOSes number them.
Machine two_nodes_one_group() {
  Machine m{"two nodes in one group", {}, {{0, 0, 0x0F0F, 4}, {1, 0, 0xF0F0, 4}}, {}};
  for (int i = 0; i < 8; i++)
    m.records.core(0, (uint64_t(1) << i) | (uint64_t(1) << (i + 8)));
  m.records.other(3);
  m.records.node(0, 0, 0x0F0F);
  m.records.node(1, 0, 0xF0F0);
  int expected[] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0};
  for (int i = 0; i < 11; i++)
    m.threads.push_back({i, expected[i], 0, expected[i] ? 0xF0F0u : 0x0F0Fu});
  return m;
}

// 128 processors: two groups of 64, each split over two nodes. A core of
// group 1 shares mask bits with the nodes of group 0 and must not count
// for them.
Machine two_groups_four_nodes() {
  const uint64_t lo = 0x00000000FFFFFFFFull, hi = 0xFFFFFFFF00000000ull;
  Machine m{"two groups of 64 on four nodes",
            {},
            {{0, 0, lo, 16}, {1, 0, hi, 16}, {2, 1, lo, 16}, {3, 1, hi, 16}},
            {}};
  pair_cores(m.records, 0, 64);
  pair_cores(m.records, 1, 64);
  for (int i = 0; i < 4; i++)
    m.records.other(2);
  m.records.other(3);
  m.records.node(0, 0, lo);
  m.records.node(1, 0, hi);
  m.records.node(2, 1, lo);
  m.records.node(3, 1, hi);
  m.records.other(4);
  struct {
    int idx, node;
  } picks[] = {{0, 0},  {15, 0}, {16, 1}, {31, 1}, {32, 2}, {47, 2}, {48, 3},
               {63, 3}, {64, 0}, {65, 1}, {66, 2}, {67, 3}, {127, 3}};
  for (auto p : picks)
    m.threads.push_back({p.idx, p.node, uint16_t(p.node / 2), p.node % 2 ? hi : lo});
  return m;
}

void expect_nodes(const WinTopology &t, const std::vector<Node> &nodes) {
  ASSERT_EQ(t.num_nodes, int(nodes.size()));
  for (int n = 0; n < t.num_nodes; n++) {
    SCOPED_TRACE("node " + std::to_string(n));
    EXPECT_EQ(t.node_number[n], nodes[n].number);
    EXPECT_EQ(t.node_mask[n].group, nodes[n].group);
    EXPECT_EQ(t.node_mask[n].mask, nodes[n].mask);
    EXPECT_EQ(t.num_physical_cores[n], nodes[n].cores);
  }
}

TEST(WinTopology, NodesCoresAndTheAffinityOfEachThread) {
  for (Machine m : {one_node(), two_nodes_one_group(), two_groups_four_nodes()}) {
    SCOPED_TRACE(m.name);
    WinTopology t;
    ASSERT_TRUE(win_topology_from_ex(m.records.buf.data(), m.records.buf.size(), &t));
    EXPECT_TRUE(t.groups);
    expect_nodes(t, m.nodes);
    for (const Thread &th : m.threads) {
      WinThreadAffinity a = win_thread_affinity(&t, th.idx);
      EXPECT_EQ(a.node, th.node) << "thread " << th.idx;
      EXPECT_EQ(a.affinity.group, th.group) << "thread " << th.idx;
      EXPECT_EQ(a.affinity.mask, th.mask) << "thread " << th.idx;
    }
    win_topology_free(&t);
  }
}

TEST(WinTopology, LegacyRecordsGiveNodesWithoutGroups) {
  LegacyRecords r;
  for (int i = 0; i < 8; i++)
    r.record(RELATION_PROCESSOR_CORE, (1u << i) | (1u << (i + 8)), 0xEE);
  r.record(2, 0xFFFF, 0xEE);  // a cache
  r.record(RELATION_NUMA_NODE, 0x0F0F, 0);
  r.record(RELATION_NUMA_NODE, 0xF0F0, 1);
  WinTopology t;
  ASSERT_TRUE(win_topology_from_legacy(r.buf.data(), r.buf.size(), &t));
  EXPECT_FALSE(t.groups);
  expect_nodes(t, {{0, 0, 0x0F0F, 4}, {1, 0, 0xF0F0, 4}});
  EXPECT_EQ(win_thread_affinity(&t, 5).node, 1);
  EXPECT_EQ(win_thread_affinity(&t, 5).affinity.mask, 0xF0F0u);
  win_topology_free(&t);
}

TEST(WinTopology, MemoryOnlyNodesAreLeftOutAndManyNodesGrowTheArrays) {
  ExRecords r;
  r.node(0, 0, 0);  // memory only
  for (int n = 1; n <= 40; n++) {
    r.node(uint32_t(n), uint16_t(n / 32), uint64_t(3) << (2 * (n % 32)));
    r.core(uint16_t(n / 32), uint64_t(1) << (2 * (n % 32)));
  }
  WinTopology t;
  ASSERT_TRUE(win_topology_from_ex(r.buf.data(), r.buf.size(), &t));
  ASSERT_EQ(t.num_nodes, 40);
  EXPECT_GE(t.capacity, 40);
  for (int i = 0; i < 40; i++) {
    EXPECT_EQ(t.node_number[i], i + 1);
    EXPECT_EQ(t.num_physical_cores[i], 1) << "node " << i + 1;
  }
  win_topology_free(&t);
}

// A damaged buffer ends the walk or loses a record, never more: sizes of 0
// or past the end stop it, a record too short to hold a group mask is
// skipped.
TEST(WinTopology, BadRecordSizesAreSurvived) {
  ExRecords good;
  good.core(0, 0x3);
  good.node(0, 0, 0x3);
  struct Case {
    const char *what;
    uint32_t bad_size;
    bool keeps_node;
  } cases[] = {{"size 0", 0, false}, {"past the end", 4096, false}, {"too short", 24, true}};
  for (const Case &c : cases) {
    ExRecords r;
    size_t at = r.record(RELATION_NUMA_NODE, 24);
    r.put(at + EX_SIZE, c.bad_size);
    r.buf.insert(r.buf.end(), good.buf.begin(), good.buf.end());
    WinTopology t;
    ASSERT_TRUE(win_topology_from_ex(r.buf.data(), r.buf.size(), &t)) << c.what;
    EXPECT_EQ(t.num_nodes, c.keeps_node ? 1 : 0) << c.what;
    if (c.keeps_node) {
      EXPECT_EQ(t.num_physical_cores[0], 1) << c.what;
    }
    win_topology_free(&t);
  }
  WinTopology t;
  ASSERT_TRUE(win_topology_from_ex(good.buf.data(), good.buf.size() - 1, &t));  // cut short
  EXPECT_EQ(t.num_nodes, 0);
  win_topology_free(&t);
}

}  // namespace
