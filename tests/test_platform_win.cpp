// The Windows platform layer: large pages and their fallback, node-local
// memory, the topology of this machine, binding by group affinity, the
// thread pool on a pretend two-node machine, file mapping with Windows paths.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "movegen/history.h"
#include "out_capture.h"
#include "platform/file_map.h"
#include "platform/memory.h"
#include "platform/numa.h"
#include "platform/numa_win.h"
#include "search/thread_pool.h"
#include "search/tt.h"
#include "test_files.h"
#include "uci/settings.h"
#include "uci_harness.h"

namespace {

constexpr size_t MB = size_t(1) << 20;

// Writes the whole block and reads it back, so that uncommitted memory shows.
void expect_usable(void *p, size_t size) {
  ASSERT_NE(p, nullptr);
  const unsigned char *c = static_cast<const unsigned char *>(p);
  bool zero = c[size - 1] == 0;
  for (size_t i = 0; i < size; i += 4093)
    zero &= c[i] == 0;
  EXPECT_TRUE(zero);
  memset(p, 0x5a, size);
  EXPECT_EQ(c[size - 1], 0x5a);
}

// ---- Large pages ----

TEST(WinLargePages, ProbeAgreesWithTheMinimumAndRefusesWithout) {
  bool supported = large_pages_supported();
  EXPECT_EQ(supported, large_page_minimum != 0);
  if (supported) {
    EXPECT_EQ(large_page_minimum & (large_page_minimum - 1), 0u);
    return;
  }
  size_t mapped = 12345;
  EXPECT_EQ(large_page_alloc(3 * MB, &mapped), nullptr);
  EXPECT_EQ(mapped, 12345u);
}

// The transposition table's allocation as the engine makes it, message
// included; the table in effect before is rebuilt afterwards.
class WinTableMemory : public ::testing::Test {
protected:
  Settings saved_settings = settings;
  MemoryPlacement saved_placement = placement;
  size_t saved_minimum = large_page_minimum;
  std::string allocate(int64_t mb, int large_pages) {
    placement.large_pages = large_pages;
    return captured([&] { tt_allocate(mb); });
  }
  void TearDown() override {
    large_page_minimum = saved_minimum;
    tt_free();
    placement = saved_placement;
    if (saved_settings.tt_size)
      tt_allocate(saved_settings.tt_size);
    settings = saved_settings;
  }
};

TEST_F(WinTableMemory, RefusedLargePagesFallBackWithTheMessage) {
  large_page_minimum = 0;  // what a failed privilege step leaves
  EXPECT_EQ(allocate(16, 1),
            "info string Unable to allocate large pages for the transposition table.\n");
  EXPECT_EQ(TT.alloc_size, 16 * MB);
  expect_usable(TT.mem, TT.alloc_size);
  EXPECT_EQ(allocate(1, 0), "");
  EXPECT_EQ(TT.alloc_size, MB);
  expect_usable(TT.mem, TT.alloc_size);
}

TEST_F(WinTableMemory, LargePagesWhereTheSystemGrantsThem) {
  if (!large_pages_supported())
    GTEST_SKIP() << "no lock-memory privilege here";
  std::string out = allocate(16, 1);
  if (out.find("Unable") != std::string::npos)
    GTEST_SKIP() << "no free large pages";
  EXPECT_EQ(out, "info string Transposition table allocated using large pages.\n");
  EXPECT_EQ(TT.alloc_size % large_page_minimum, 0u);
  expect_usable(TT.mem, TT.alloc_size);
}

bool has_line(const std::vector<std::string> &lines, const std::string &line) {
  for (const std::string &l : lines)
    if (l == line)
      return true;
  return false;
}

// The engine has the privilege exactly when this process has: the option
// is listed then, and otherwise withdrawn with no large-page message ever.
TEST(WinLargePagesEngine, OptionFollowsThePrivilegeAndSearchRuns) {
  bool supported = large_pages_supported();
  EngineRun r =
      run_engine({"uci", "setoption name LargePages value true", "go depth 4", "isready"});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(has_line(r.out, "option name LargePages type check default true"), supported);
  EXPECT_EQ(r.err.find("No such option: LargePages\n") != std::string::npos, !supported);
  bool ok = has_line(r.out, "info string Transposition table allocated using large pages.");
  bool refused =
      has_line(r.out, "info string Unable to allocate large pages for the transposition table.");
  EXPECT_EQ(ok || refused, supported);
  EXPECT_TRUE(has_line(r.out, "readyok"));
  int bestmoves = 0;
  for (const std::string &l : r.out)
    bestmoves += l.rfind("bestmove ", 0) == 0;
  EXPECT_EQ(bestmoves, 1);
}

// ---- Node memory and topology ----

TEST(WinNodeMemory, ZeroFilledAndUsable) {
  size_t size = 4 * MB + 100;
  void *p = numa_alloc(size);
  expect_usable(p, size);
  numa_free(p, size);
  p = placed_alloc(MB);
  expect_usable(p, MB);
  mem_free(p, MB);
}

// Every node of this machine holds processors of one group, no processor
// is in two nodes, and the process's processors of group 0 are all covered.
TEST(WinNumaRealSystem, NodesCoverTheProcessorsOnce) {
  EXPECT_EQ(numa_init(), win_numa.num_nodes > 1 ? 1 : 0);
  ASSERT_GE(win_numa.num_nodes, 1);
  uint64_t seen_group0 = 0;
  for (int n = 0; n < win_numa.num_nodes; n++) {
    const WinGroupMask &m = win_numa.node_mask[n];
    EXPECT_NE(m.mask, 0u);
    EXPECT_GE(win_numa.num_physical_cores[n], 1);
    EXPECT_LE(win_numa.num_physical_cores[n], __builtin_popcountll(m.mask));
    for (int o = 0; o < n; o++)
      if (win_numa.node_mask[o].group == m.group) {
        EXPECT_EQ(win_numa.node_mask[o].mask & m.mask, 0u);
      }
    if (m.group == 0)
      seen_group0 |= m.mask;
  }
  DWORD_PTR process_mask, system_mask;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask));
  EXPECT_EQ(process_mask & ~seen_group0, 0u);
  numa_exit();
}

// A pretend topology for the binding tests; the real one comes back after.
class FakeTopology {
public:
  FakeTopology(std::vector<int> numbers, std::vector<WinGroupMask> masks, std::vector<int> cores,
               bool groups)
      : numbers_(numbers), masks_(masks), cores_(cores), saved_(win_numa),
        saved_avail_(numa_avail) {
    win_numa = WinTopology{int(numbers_.size()), int(numbers_.size()), numbers_.data(),
                           masks_.data(),        cores_.data(),        groups};
    numa_avail = win_numa.num_nodes > 1;
  }
  ~FakeTopology() {
    win_numa = saved_;
    numa_avail = saved_avail_;
  }

private:
  std::vector<int> numbers_;
  std::vector<WinGroupMask> masks_;
  std::vector<int> cores_;
  WinTopology saved_;
  int saved_avail_;
};

uint64_t process_mask() {
  DWORD_PTR process, system;
  EXPECT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  return process;
}

// Binds a fresh thread; returns what was reported and its affinity after.
NumaBinding bind_on_new_thread(int idx, GROUP_AFFINITY *after) {
  NumaBinding b{};
  std::thread th([&] {
    b = numa_bind_thread(idx);
    GetThreadGroupAffinity(GetCurrentThread(), after);
  });
  th.join();
  return b;
}

TEST(WinNumaBinding, GroupAffinityOfTheChosenNode) {
  uint64_t all = process_mask();
  uint64_t first = all & -all;  // the lowest processor this process may use
  FakeTopology fake({4, 9}, {{all, 0}, {first, 0}}, {1, 1}, true);
  GROUP_AFFINITY after{};
  NumaBinding b = bind_on_new_thread(1, &after);
  EXPECT_TRUE(b.attempted);
  EXPECT_EQ(b.node, 1);
  EXPECT_EQ(b.number, 9);
  EXPECT_EQ(b.group, 0);
  EXPECT_EQ(b.error, 0);
  EXPECT_EQ(after.Group, 0);
  EXPECT_EQ(uint64_t(after.Mask), first);
}

TEST(WinNumaBinding, LegacyMaskBindingHasNoGroup) {
  uint64_t all = process_mask();
  uint64_t first = all & -all;
  FakeTopology fake({0, 1}, {{all, 0}, {first, 0}}, {1, 1}, false);
  GROUP_AFFINITY after{};
  NumaBinding b = bind_on_new_thread(3, &after);  // round the nodes: 3 - 2 = 1
  EXPECT_EQ(b.node, 1);
  EXPECT_EQ(b.group, -1);
  EXPECT_EQ(b.error, 0);
  EXPECT_EQ(uint64_t(after.Mask), first);
}

// A mask of processors the system does not have is refused with its code,
// and the thread keeps the affinity it had.
TEST(WinNumaBinding, RefusedBindingReportsTheErrorCode) {
  DWORD_PTR process, system;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  if (~uint64_t(system) == 0)
    GTEST_SKIP() << "all 64 processors of group 0 exist";
  uint64_t missing = ~uint64_t(system) & (uint64_t(system) + 1);  // the lowest one not there
  for (bool groups : {true, false}) {
    FakeTopology fake({0}, {{missing, 0}}, {1}, groups);
    GROUP_AFFINITY before{}, after{};
    GetThreadGroupAffinity(GetCurrentThread(), &before);
    NumaBinding b = bind_on_new_thread(0, &after);
    EXPECT_NE(b.error, 0) << "groups " << groups;
    EXPECT_EQ(after.Mask, before.Mask) << "groups " << groups;
  }
}

// The thread pool on a pretend machine of two nodes of two cores in group
// 0 (both holding this process's processors, so binding succeeds): the
// lines name the system's node numbers and the group, the threads of a node
// share its counter-move history; switching NUMA off rebuilds them unbound.
TEST(WinNumaThreads, SwitchingNumaRecreatesThreadsBoundByGroup) {
  if (!Threads.thread_created)
    threads_init();
  if (!delayed_settings.tt_size)
    delayed_settings.tt_size = 1;
  Settings saved_delayed = delayed_settings;
  uint64_t all = process_mask();
  FakeTopology fake({3, 7}, {{all, 0}, {all, 0}}, {2, 2}, true);

  const int n = 6;
  delayed_settings.num_threads = n;
  delayed_placement.numa_enabled = 1;
  std::vector<std::string> bound = binding_lines(captured([&] { process_delayed_settings(); }));
  ASSERT_EQ(Threads.num_threads, n);
  const int node_of[n] = {0, 0, 1, 1, 0, 1};
  std::vector<std::string> expected;
  for (int i = 0; i < n; i++)
    expected.push_back("info string Binding thread " + std::to_string(i) + " to node " +
                       (node_of[i] ? "7" : "3") + " in group 0.");
  EXPECT_EQ(bound, expected);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      EXPECT_EQ(Threads.pos[i]->cmh == Threads.pos[j]->cmh, node_of[i] == node_of[j]);

  delayed_placement.numa_enabled = 0;
  EXPECT_EQ(binding_lines(captured([&] { process_delayed_settings(); })).size(), 0u);
  for (int i = 1; i < n; i++)
    EXPECT_EQ(Threads.pos[i]->cmh, Threads.pos[0]->cmh);

  delayed_settings = saved_delayed;
  captured([&] { process_delayed_settings(); });
}

// ---- Files ----

std::string backslashed(std::string path) {
  for (char &c : path)
    if (c == '/')
      c = '\\';
  return path;
}

TEST(WinFileMap, MapsWholeFilesByWindowsPaths) {
  std::string dir = make_temp_dir("tarvik_map_");
  ASSERT_NE(dir, "");
  std::string data(70000, 'x');
  data[0] = 'a';
  data.back() = 'z';
  std::ofstream(dir + "/full.bin", std::ios::binary) << data;
  std::ofstream(dir + "/empty.bin", std::ios::binary);

  FileHandle f = file_open(backslashed(dir + "/full.bin").c_str());
  ASSERT_NE(f, FILE_NONE);
  EXPECT_EQ(file_size(f), int64_t(data.size()));
  MapHandle h = 0;
  const uint8_t *p = file_map(f, file_size(f), &h);
  file_close(f);  // the mapping keeps the file
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(p), data.size()), data);
  file_unmap(p, h);

  f = file_open((dir + "\\empty.bin").c_str());
  ASSERT_NE(f, FILE_NONE);
  p = file_map(f, file_size(f), &h);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(h, 0u);
  file_unmap(p, h);
  file_close(f);

  EXPECT_EQ(file_open(backslashed(dir).c_str()), FILE_NONE);  // a directory
  EXPECT_EQ(file_open((dir + "\\missing.bin").c_str()), FILE_NONE);
  EXPECT_NE(file_error(), 0u);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  EXPECT_FALSE(ec) << "a file is still open or mapped";
}

// Tablebase directories written the Windows way: drive letter, backslashes,
// a trailing backslash, ';' between directories, a missing one among them.
TEST(WinTablebasePath, DriveLettersAndBackslashesFindTheTables) {
  std::string dir = shared_path("tb");
  if (dir.empty())
    return;
  std::string win = backslashed(dir);
  ASSERT_EQ(win[1], ':') << win;
  int files = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    files += e.path().extension() == ".rtbw";
  const std::string found = "info string Found " + std::to_string(files) + " tablebases.";
  for (const std::string &path :
       {win, win + "\\", "C:\\no\\such\\dir;" + win, win + ";" + win + "\\"}) {
    EngineRun r = run_engine({"setoption name TabrixPath value " + path,
                              "position fen 8/8/8/3k4/8/8/8/KQ6 w - - 0 1", "d", "quit"});
    ASSERT_TRUE(r.finished) << path;
    EXPECT_TRUE(has_line(r.out, found)) << path;
    EXPECT_TRUE(has_line(r.out, "Tablebases WDL:    2 (1)")) << path;
  }
}

}  // namespace
