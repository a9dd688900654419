// The processor topology as Windows reports it, read from the raw buffers
// of GetLogicalProcessorInformationEx and GetLogicalProcessorInformation.
// Plain byte parsing, so it builds and is tested on every system.
#pragma once

#include <cstddef>
#include <cstdint>

// Processors of a node: a mask within one processor group.
struct WinGroupMask {
  uint64_t mask;
  uint16_t group;
};

// Nodes with at least one processor, in the order the system lists them.
struct WinTopology {
  int num_nodes;
  int capacity;             // room in the arrays; grows by 16 nodes
  int *node_number;         // the system's number of each node
  WinGroupMask *node_mask;  // processors of each node (group 0 from the legacy records)
  int *num_physical_cores;  // physical cores of each node
  bool groups;              // read from the extended records: binding names the group
};

// Fills t from the records GetLogicalProcessorInformationEx(RelationAll)
// wrote into buf (len bytes). Records of other kinds, and records too short
// for what is read from them, are skipped. False only when memory runs out.
bool win_topology_from_ex(const uint8_t *buf, size_t len, WinTopology *t);
// The same from the fixed-size records of GetLogicalProcessorInformation.
bool win_topology_from_legacy(const uint8_t *buf, size_t len, WinTopology *t);
void win_topology_free(WinTopology *t);

// Where search thread idx goes: its node index and the processors it is
// bound to there.
struct WinThreadAffinity {
  int node;
  WinGroupMask affinity;
};

// Valid when t has at least one node.
WinThreadAffinity win_thread_affinity(const WinTopology *t, int idx);

// Record layout on 64-bit Windows, shared with the tests that build buffers.
namespace win_layout {
constexpr uint32_t RELATION_PROCESSOR_CORE = 0;
constexpr uint32_t RELATION_NUMA_NODE = 1;
// Extended record: relationship and size, then the relationship's body.
constexpr size_t EX_RELATIONSHIP = 0, EX_SIZE = 4;
constexpr size_t EX_NODE_NUMBER = 8;   // NUMA node: its number
constexpr size_t EX_GROUP_COUNT = 30;  // both kinds: number of group masks that follow
constexpr size_t EX_GROUP_MASK = 32;   // both kinds: the first group mask (mask, then group)
constexpr size_t GROUP_AFFINITY_SIZE = 16;
constexpr size_t EX_MIN_SIZE = EX_GROUP_MASK + GROUP_AFFINITY_SIZE;
// Legacy record: a processor mask, the relationship, then a 16-byte union.
constexpr size_t LEGACY_MASK = 0, LEGACY_RELATIONSHIP = 8, LEGACY_NODE_NUMBER = 16;
constexpr size_t LEGACY_SIZE = 32;
}  // namespace win_layout
