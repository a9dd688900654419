/*
 * Turns the raw processor records of Windows into a table of nodes with their masks and physical
 * core counts. Both parsers make two passes over the buffer: add_node collects the nodes, then
 * count_core credits each core to the nodes it overlaps. The input is plain bytes read at the
 * offsets in win_layout, so no Windows header is needed here. win_thread_affinity then picks a
 * node from the finished table.
 */
#include "platform/win_topology.h"

#include <cstdlib>
#include <cstring>

#include "platform/numa.h"

using namespace win_layout;

// Copies the bytes because a record field at p + offset need not be aligned for T.
template <typename T> static T read_at(const uint8_t *p, size_t offset) {
  T v;
  memcpy(&v, p + offset, sizeof v);
  return v;
}

// Stores each moved array at once and raises the capacity only when all three have grown, so a
// failure leaves pointers that win_topology_free can still release.
static bool topology_grow(WinTopology *t) {
  int cap = t->capacity + 16;
  int *num = static_cast<int *>(realloc(t->node_number, cap * sizeof(int)));
  if (num)
    t->node_number = num;
  WinGroupMask *masks =
      static_cast<WinGroupMask *>(realloc(t->node_mask, cap * sizeof(WinGroupMask)));
  if (masks)
    t->node_mask = masks;
  int *cores = static_cast<int *>(realloc(t->num_physical_cores, cap * sizeof(int)));
  if (cores)
    t->num_physical_cores = cores;
  if (!num || !masks || !cores)
    return false;
  t->capacity = cap;
  return true;
}

// Memory-only nodes have no processor to run a thread on and are left out.
static bool add_node(WinTopology *t, int number, WinGroupMask mask) {
  if (!mask.mask)
    return true;
  if (t->num_nodes == t->capacity && !topology_grow(t)) {
    // Frees the nodes collected so far, so the caller gets an empty topology along with false.
    win_topology_free(t);
    return false;
  }
  int n = t->num_nodes++;
  t->node_number[n] = number;
  t->node_mask[n] = mask;
  t->num_physical_cores[n] = 0;
  return true;
}

// A core counts for every node of its group that shares a processor with it.
static void count_core(WinTopology *t, WinGroupMask core) {
  // Masks are relative to their group, so both must match: core mask 0x30 in group 0 counts for a
  // group 0 node with mask 0xF0, but not for one with 0x0F or for any node of group 1.
  for (int n = 0; n < t->num_nodes; n++)
    if (t->node_mask[n].group == core.group && (t->node_mask[n].mask & core.mask))
      t->num_physical_cores[n]++;
}

// Calls fn(record) for every extended record that is long enough to read
// the first group mask; stops at a size that would leave the buffer.
template <typename Fn> static void for_each_ex_record(const uint8_t *buf, size_t len, Fn fn) {
  for (size_t off = 0; off + 8 <= len;) {
    uint32_t size = read_at<uint32_t>(buf + off, EX_SIZE);
    // A size below 8 could stall the loop at 0 or leave off inside a header. len - off cannot
    // wrap, as the loop condition keeps off + 8 within len.
    if (size < 8 || size > len - off)
      break;
    if (size >= EX_MIN_SIZE)
      fn(buf + off);
    off += size;
  }
}

static WinGroupMask ex_first_group_mask(const uint8_t *rec) {
  return {read_at<uint64_t>(rec, EX_GROUP_MASK), read_at<uint16_t>(rec, EX_GROUP_MASK + 8)};
}

// Cores may be listed before the nodes, so the nodes are collected first.
bool win_topology_from_ex(const uint8_t *buf, size_t len, WinTopology *t) {
  *t = WinTopology{};
  t->groups = true;
  bool ok = true;
  for_each_ex_record(buf, len, [&](const uint8_t *rec) {
    // ok stops further adds after a failure: add_node has emptied the table, and a later success
    // would hide the error.
    if (ok && read_at<uint32_t>(rec, EX_RELATIONSHIP) == RELATION_NUMA_NODE)
      ok = add_node(t, int(read_at<uint32_t>(rec, EX_NODE_NUMBER)), ex_first_group_mask(rec));
  });
  if (!ok)
    return false;
  for_each_ex_record(buf, len, [&](const uint8_t *rec) {
    if (read_at<uint32_t>(rec, EX_RELATIONSHIP) == RELATION_PROCESSOR_CORE)
      count_core(t, ex_first_group_mask(rec));
  });
  return true;
}

bool win_topology_from_legacy(const uint8_t *buf, size_t len, WinTopology *t) {
  *t = WinTopology{};
  // Legacy records have a fixed size and no group, so group 0 stands for all; a trailing partial
  // record is ignored.
  for (size_t off = 0; off + LEGACY_SIZE <= len; off += LEGACY_SIZE)
    if (read_at<uint32_t>(buf + off, LEGACY_RELATIONSHIP) == RELATION_NUMA_NODE &&
        !add_node(t, int(read_at<uint32_t>(buf + off, LEGACY_NODE_NUMBER)),
                  {read_at<uint64_t>(buf + off, LEGACY_MASK), 0}))
      return false;
  for (size_t off = 0; off + LEGACY_SIZE <= len; off += LEGACY_SIZE)
    if (read_at<uint32_t>(buf + off, LEGACY_RELATIONSHIP) == RELATION_PROCESSOR_CORE)
      count_core(t, {read_at<uint64_t>(buf + off, LEGACY_MASK), 0});
  return true;
}

void win_topology_free(WinTopology *t) {
  free(t->node_number);
  free(t->node_mask);
  free(t->num_physical_cores);
  *t = WinTopology{};
}

WinThreadAffinity win_thread_affinity(const WinTopology *t, int idx) {
  int node = numa_choose_node(t->num_physical_cores, t->num_nodes, idx);
  // Needs at least one node: for an empty topology the index is 0 but there is no mask to read.
  return {node, t->node_mask[node]};
}
