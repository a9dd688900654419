/*
 * Reads the processor topology from Windows, binds threads to nodes and allocates memory on the
 * caller's node. numa_init fetches raw records with query_records, in the group-aware form where
 * the system has it and otherwise in the legacy form, and the matching win_topology parser turns
 * them into win_numa. numa_bind_thread uses that table to pick a node and its mask, so it must run
 * between numa_init and numa_exit. numa_alloc does not use the table: it asks the system which
 * node the calling thread is on.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/memory.h"
#include "platform/numa.h"
#include "platform/numa_win.h"

int numa_avail;
WinTopology win_numa;

// The layout the parser assumes is the one this compiler's headers give.
static_assert(sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) == win_layout::LEGACY_SIZE);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION, Relationship) ==
              win_layout::LEGACY_RELATIONSHIP);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION, NumaNode.NodeNumber) ==
              win_layout::LEGACY_NODE_NUMBER);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Size) == win_layout::EX_SIZE);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, NumaNode.NodeNumber) ==
              win_layout::EX_NODE_NUMBER);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, NumaNode.GroupMask) ==
              win_layout::EX_GROUP_MASK);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor.GroupCount) ==
              win_layout::EX_GROUP_COUNT);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor.GroupMask) ==
              win_layout::EX_GROUP_MASK);
// The parser relies on this shape too: it reads the group number 8 bytes after the start of the
// mask.
static_assert(offsetof(GROUP_AFFINITY, Group) == 8 && sizeof(GROUP_AFFINITY) == 16);
static_assert(RelationProcessorCore == int(win_layout::RELATION_PROCESSOR_CORE) &&
              RelationNumaNode == int(win_layout::RELATION_NUMA_NODE));

// ---- Functions that older systems lack, looked up by name ----

typedef BOOL(WINAPI *GetLogicalProcessorInformationEx_t)(LOGICAL_PROCESSOR_RELATIONSHIP,
                                                         PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX,
                                                         PDWORD);
typedef BOOL(WINAPI *SetThreadGroupAffinity_t)(HANDLE, const GROUP_AFFINITY *, PGROUP_AFFINITY);
typedef LPVOID(WINAPI *VirtualAllocExNuma_t)(HANDLE, LPVOID, SIZE_T, DWORD, DWORD, DWORD);
typedef void(WINAPI *GetCurrentProcessorNumberEx_t)(PPROCESSOR_NUMBER);
typedef BOOL(WINAPI *GetNumaProcessorNodeEx_t)(PPROCESSOR_NUMBER, PUSHORT);

// A member is null where kernel32 does not export the function, so each use tests it first and has
// an older call to fall back on.
struct Imports {
  GetLogicalProcessorInformationEx_t GetLogicalProcessorInformationEx;
  SetThreadGroupAffinity_t SetThreadGroupAffinity;
  VirtualAllocExNuma_t VirtualAllocExNuma;
  GetCurrentProcessorNumberEx_t GetCurrentProcessorNumberEx;
  GetNumaProcessorNodeEx_t GetNumaProcessorNodeEx;
};

template <typename F> static F kernel32_function(const char *name) {
  HMODULE k32 = GetModuleHandleA("kernel32.dll");
  FARPROC p = k32 ? GetProcAddress(k32, name) : nullptr;
  // Through void (*)(), the type that converts to any function pointer
  // without a warning.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// Looked up once, on the first call; the language makes the initialisation of a local static safe
// against threads arriving together.
static const Imports &imports() {
  static const Imports imp = {
      kernel32_function<GetLogicalProcessorInformationEx_t>("GetLogicalProcessorInformationEx"),
      kernel32_function<SetThreadGroupAffinity_t>("SetThreadGroupAffinity"),
      kernel32_function<VirtualAllocExNuma_t>("VirtualAllocExNuma"),
      kernel32_function<GetCurrentProcessorNumberEx_t>("GetCurrentProcessorNumberEx"),
      kernel32_function<GetNumaProcessorNodeEx_t>("GetNumaProcessorNodeEx"),
  };
  return imp;
}

// ---- Start-up and exit ----

// Asks query for the records, growing the buffer to the size it reports.
template <typename Query> static uint8_t *query_records(Query query, DWORD *len, const char *name) {
  uint8_t *buf = nullptr;
  *len = 0;
  // The first call passes no buffer and length 0, so it fails with ERROR_INSUFFICIENT_BUFFER and
  // leaves the needed size in *len. It is a loop, not a fixed second call, because the size may
  // have grown by the time the records are asked for again. Any other error ends the process.
  while (!query(buf, len)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      fprintf(stderr, "%s failed.\n", name);
      exit(1);
    }
    uint8_t *grown = static_cast<uint8_t *>(realloc(buf, *len));
    if (!grown) {
      fprintf(stderr, "%s malloc failed.\n", name);
      exit(1);
    }
    buf = grown;
  }
  return buf;
}

int numa_init() {
  const Imports &imp = imports();
  DWORD len;
  uint8_t *buf;
  bool ok;
  const char *name;
  // Both are needed: masks from the extended records are relative to a processor group, and only
  // SetThreadGroupAffinity can apply one to a chosen group.
  if (imp.GetLogicalProcessorInformationEx && imp.SetThreadGroupAffinity) {
    name = "GetLogicalProcessorInformationEx";
    buf = query_records(
        [&](uint8_t *b, DWORD *l) {
          return imp.GetLogicalProcessorInformationEx(
                     RelationAll, reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(b),
                     l) != 0;
        },
        &len, name);
    ok = win_topology_from_ex(buf, len, &win_numa);
  } else {
    name = "GetLogicalProcessorInformation";
    buf = query_records(
        [](uint8_t *b, DWORD *l) {
          return GetLogicalProcessorInformation(
                     reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION>(b), l) != 0;
        },
        &len, name);
    ok = win_topology_from_legacy(buf, len, &win_numa);
  }
  // The parsers copy the values they need into win_numa, so the records can go before the result
  // is looked at.
  free(buf);
  if (!ok) {
    fprintf(stderr, "%s malloc failed.\n", name);
    exit(1);
  }
  // With a single node this is 0, but win_numa stays filled and threads are still bound to that
  // node's processors.
  numa_avail = win_numa.num_nodes > 1;
  return numa_avail;
}

void numa_exit() {
  win_topology_free(&win_numa);
  numa_avail = 0;
}

// ---- Binding ----

NumaBinding numa_bind_thread(int idx) {
  NumaBinding b{};
  b.group = -1;
  // Has to come first: win_thread_affinity reads the chosen node's mask, and an empty topology has
  // no masks.
  if (win_numa.num_nodes == 0)
    return b;
  WinThreadAffinity a = win_thread_affinity(&win_numa, idx);
  b.attempted = true;
  b.node = a.node;
  b.number = win_numa.node_number[a.node];
  const Imports &imp = imports();
  // The mask and the way it is applied have to match: a topology with groups names the group
  // explicitly, while a legacy one goes through SetThreadAffinityMask and leaves b.group at -1.
  if (win_numa.groups && imp.SetThreadGroupAffinity) {
    b.group = a.affinity.group;
    GROUP_AFFINITY ga = {};
    ga.Mask = KAFFINITY(a.affinity.mask);
    ga.Group = a.affinity.group;
    // Zero means failure here, and the error must be fetched at once, before another system call
    // replaces it.
    if (!imp.SetThreadGroupAffinity(GetCurrentThread(), &ga, nullptr))
      b.error = int(GetLastError());
  } else if (!SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR(a.affinity.mask))) {
    b.error = int(GetLastError());
  }
  return b;
}

// ---- Node-local memory ----

// The node of the processor the calling thread runs on; the group-aware
// query where there is one, since processor numbers repeat across groups.
static bool current_node(const Imports &imp, USHORT *node) {
  if (imp.GetCurrentProcessorNumberEx && imp.GetNumaProcessorNodeEx) {
    PROCESSOR_NUMBER pn;
    imp.GetCurrentProcessorNumberEx(&pn);
    return imp.GetNumaProcessorNodeEx(&pn, node) != 0;
  }
  UCHAR n;
  if (!GetNumaProcessorNode(UCHAR(GetCurrentProcessorNumber()), &n))
    return false;
  *node = n;
  return true;
}

// The node is the one the thread runs on at this moment, so a thread that wants memory on its own
// node must be bound before it calls this. If the node is unknown or the node-aware call is
// missing or fails, an ordinary allocation is tried; the result is null only when that fails too,
// or when size is 0.
void *numa_alloc(size_t size) {
  if (!size)
    return nullptr;
  const Imports &imp = imports();
  USHORT node;
  if (imp.VirtualAllocExNuma && current_node(imp, &node)) {
    void *p = imp.VirtualAllocExNuma(GetCurrentProcess(), nullptr, size, MEM_RESERVE | MEM_COMMIT,
                                     PAGE_READWRITE, node);
    if (p)
      return p;
  }
  return VirtualAllocEx(GetCurrentProcess(), nullptr, size, MEM_RESERVE | MEM_COMMIT,
                        PAGE_READWRITE);
}

// Both allocation paths give a VirtualAlloc region, which mem_free releases as a whole, so p must
// be the exact pointer numa_alloc returned.
void numa_free(void *p, size_t size) { mem_free(p, size); }
