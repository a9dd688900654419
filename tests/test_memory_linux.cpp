// Huge-page detection and the allocation paths with their fallbacks.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "out_capture.h"
#include "platform/memory.h"
#include "platform/memory_linux.h"
#include "search/tt.h"
#include "test_files.h"
#include "uci/settings.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t MB = size_t(1) << 20;

// Samples every 509th byte and then the last one, so large blocks are checked quickly. The step is
// below 4096 and not a divisor of it, so a 4096-byte page gets at least eight probes at shifting
// offsets. The size must not be zero, since size - 1 would wrap around.
bool all_zero(const void *p, size_t size) {
  const unsigned char *c = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < size; i += 509)
    if (c[i])
      return false;
  return c[size - 1] == 0;
}

// Writes the whole block and reads it back, so an unbacked mapping shows.
void expect_usable(void *p, size_t size) {
  // A fatal assertion in a helper returns from the helper only, so the calling test runs on after
  // a null pointer.
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(all_zero(p, size));
  // The fill comes after the zero check and destroys what that check relies on, so a block can go
  // through this helper only once.
  memset(p, 0x5a, size);
  EXPECT_EQ(static_cast<unsigned char *>(p)[size - 1], 0x5a);
}

class HugePageProbe : public TempDirTest {
protected:
  // Total and free get the same number, so the reserved pages in the fake file all count as
  // unused.
  void meminfo(int total, int size_kb) {
    write("meminfo", "MemTotal:       16000000 kB\nHugePages_Total:    " + std::to_string(total) +
                         "\nHugePages_Free:     " + std::to_string(total) +
                         "\nHugepagesize:       " + std::to_string(size_kb) + " kB\n");
  }
  // The fields start at 1, a value none of the tests expect, so a field the probe fails to write
  // shows up as a mismatch instead of passing for a zero.
  LargePageSupport probe(bool thp_allowed = true) {
    LargePageSupport lp{1, 1, 1};
    large_pages_probe((root / "meminfo").c_str(), (root / "thp").c_str(), thp_allowed, &lp);
    return lp;
  }
};

TEST_F(HugePageProbe, ReservedPagesAndThpModes) {
  struct Case {
    int total, size_kb;
    const char *enabled;   // null: no THP directory
    const char *pmd_size;  // null: no size file
    bool thp_allowed;
    // Expected results in bytes. With 4 reserved pages of 1048576 kB, for example, the explicit
    // size and the minimum are both 1024 MB, while the mode "never" leaves the THP size at 0.
    size_t hugetlb, thp, minimum;
  } cases[] = {
      {0, 2048, "always [madvise] never\n", "2097152\n", true, 0, 2 * MB, 2 * MB},
      {0, 2048, "[always] madvise never\n", "2097152\n", true, 0, 2 * MB, 2 * MB},
      {0, 2048, "always madvise [never]\n", "2097152\n", true, 0, 0, 0},
      {0, 2048, "always [madvise] never\n", "2097152\n", false, 0, 0, 0},
      {0, 2048, nullptr, nullptr, true, 0, 0, 0},
      // Reserved explicit pages win the rounding unit; THP stays as a fallback.
      {8, 2048, "always [madvise] never\n", "2097152\n", true, 2 * MB, 2 * MB, 2 * MB},
      {4, 1048576, "always madvise [never]\n", "2097152\n", true, 1024 * MB, 0, 1024 * MB},
      // Without a size file THP pages are the default huge-page size.
      {0, 4096, "always [madvise] never\n", nullptr, true, 0, 4 * MB, 4 * MB},
  };
  for (const Case &c : cases) {
    // Clears what the previous row wrote; otherwise a row with null strings would still find the
    // old mode or size file.
    fs::remove_all(root / "thp");
    meminfo(c.total, c.size_kb);
    if (c.enabled)
      write("thp/enabled", c.enabled);
    if (c.pmd_size)
      write("thp/hpage_pmd_size", c.pmd_size);
    LargePageSupport lp = probe(c.thp_allowed);
    SCOPED_TRACE(std::string("total ") + std::to_string(c.total) + " mode " +
                 (c.enabled ? c.enabled : "none"));
    EXPECT_EQ(lp.hugetlb_size, c.hugetlb);
    EXPECT_EQ(lp.thp_size, c.thp);
    EXPECT_EQ(lp.minimum, c.minimum);
  }
}

// No meminfo is written and the THP mode is "never", so neither source offers pages and the
// initial 1s must be overwritten with zeros.
TEST_F(HugePageProbe, MissingMeminfoMeansNoExplicitPages) {
  write("thp/enabled", "always madvise [never]\n");
  LargePageSupport lp = probe();
  EXPECT_EQ(lp.hugetlb_size, 0u);
  EXPECT_EQ(lp.minimum, 0u);
}

// What a Hash size is measured against: what the kernel can spare, with the
// free reserved huge pages only where the table may take them.
TEST_F(HugePageProbe, AvailableMemoryFromMeminfo) {
  // The third row adds the free reserved pages to the available memory: 1000 kB + 3 * 2048 kB =
  // 7144 kB, which the shift by 10 turns into bytes. The second row has the same pages but does
  // not ask for them, so it stays at 1000 kB.
  struct Case {
    const char *text;  // null: no file
    bool huge;
    size_t bytes;
  } cases[] = {
      {"MemTotal: 16000000 kB\nMemFree: 900 kB\nMemAvailable: 1000 kB\n", false, 1000 << 10},
      {"MemAvailable: 1000 kB\nHugePages_Free: 3\nHugepagesize: 2048 kB\n", false, 1000 << 10},
      {"MemAvailable: 1000 kB\nHugePages_Free: 3\nHugepagesize: 2048 kB\n", true, 7144 << 10},
      {"MemTotal: 16000000 kB\nMemFree: 900 kB\n", false, 0},  // an old kernel
      {nullptr, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(no file)");
    // A null text means a missing file, so the one left by the row before has to go first.
    fs::remove(root / "meminfo");
    if (c.text)
      write("meminfo", c.text);
    EXPECT_EQ(available_memory((root / "meminfo").c_str(), c.huge), c.bytes);
  }
}

// A size below the machine's memory but above what it can spare does not
// fit: committing it would bring the out-of-memory killer.
TEST(LargePages, FitTestUsesAvailableMemory) {
  size_t avail = available_memory("/proc/meminfo", false);
  size_t total = size_t(sysconf(_SC_PHYS_PAGES)) * size_t(sysconf(_SC_PAGESIZE));
  // Besides handling an unreadable figure, this keeps total - avail below from wrapping, and
  // leaves a gap wide enough that small changes in free memory between two readings do not matter.
  if (!avail || total < avail + 256 * MB)
    GTEST_SKIP() << "no clear gap between available and total memory";
  const MemoryPlacement saved = placement;
  // Large pages are off here to match the false passed to available_memory above.
  placement.large_pages = 0;
  // Takes the midpoint of the gap: with 8 GB available out of 16 GB, 12 GB must be refused and 4
  // GB accepted.
  EXPECT_FALSE(fits_in_memory(avail + (total - avail) / 2));
  EXPECT_TRUE(fits_in_memory(avail / 2));
  placement = saved;
}

TEST(LargePages, SystemProbeAgreesWithTheMinimum) {
  bool supported = large_pages_supported();
  EXPECT_EQ(supported, large_page_minimum != 0);
  EXPECT_EQ(large_page_minimum, large_page_support.minimum);
  if (supported) {
    // A power of two shares no bits with its predecessor, so the result is zero. Zero itself would
    // pass as well, hence the check for support around it.
    EXPECT_EQ(large_page_minimum & (large_page_minimum - 1), 0u);
  }
}

// x86-64 has no 128 KiB hugetlb pages, so asking for them always fails; that
// stands in for explicit pages that are reserved but all taken.
constexpr size_t NO_SUCH_HUGE_PAGE = size_t(128) << 10;

// The kernel names these directories by page size in kB, so the shift turns 131072 bytes into
// "hugepages-128kB".
bool hugetlb_size_exists(size_t size) {
  return fs::exists("/sys/kernel/mm/hugepages/hugepages-" + std::to_string(size >> 10) + "kB");
}

TEST(LargePages, NothingToHaveReturnsNullAndMapsNothing) {
  ASSERT_FALSE(hugetlb_size_exists(NO_SUCH_HUGE_PAGE));
  LargePageSupport none{NO_SUCH_HUGE_PAGE, 0, NO_SUCH_HUGE_PAGE};
  // An arbitrary marker: a failed allocation must leave the caller's size untouched.
  size_t mapped = 12345;
  EXPECT_EQ(huge_page_alloc(&none, 3 * MB, &mapped), nullptr);
  EXPECT_EQ(mapped, 12345u);
}

TEST(LargePages, FailedExplicitPagesFallBackToAlignedThp) {
  // Called for its effect on large_page_support, which is read next; the return value is not
  // needed.
  large_pages_supported();
  if (!large_page_support.thp_size)
    GTEST_SKIP() << "no transparent huge pages here";
  size_t page = large_page_support.thp_size;
  LargePageSupport lp{NO_SUCH_HUGE_PAGE, page, NO_SUCH_HUGE_PAGE};
  // One small page more than three huge ones, so rounding up must give four. With 2 MB pages, 6 MB
  // + 4 kB becomes 8 MB.
  size_t mapped = 0, size = 3 * page + 4096;
  void *p = huge_page_alloc(&lp, size, &mapped);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page, 0u);
  EXPECT_EQ(mapped, 4 * page);
  expect_usable(p, mapped);
  // Freed with the rounded size that was mapped, not with the size asked for.
  mem_free(p, mapped);
}

TEST(LargePages, ReservedExplicitPagesAreUsedWhenFree) {
  large_pages_supported();
  if (!large_page_support.hugetlb_size)
    GTEST_SKIP() << "no explicit huge pages reserved";
  size_t page = large_page_support.hugetlb_size, mapped = 0;
  // With the THP size at 0 there is no second kind of huge page to step in, so a null result means
  // the explicit pages could not be had.
  LargePageSupport only_hugetlb{page, 0, page};
  void *p = huge_page_alloc(&only_hugetlb, page / 2, &mapped);
  if (!p)
    GTEST_SKIP() << "reserved pages all in use";
  EXPECT_EQ(mapped, page);
  expect_usable(p, mapped);
  mem_free(p, mapped);
}

// The transposition table's allocation as the engine makes it, message
// included; the table in effect before is rebuilt afterwards.
class TableMemory : public ::testing::Test {
protected:
  // Both copies are taken while the fixture is constructed, before a test body can change the
  // globals.
  Settings saved_settings = settings;
  MemoryPlacement saved_placement = placement;
  std::string allocate(int64_t mb, int large_pages) {
    placement.large_pages = large_pages;
    return captured([&] { tt_allocate(mb); });
  }
  // The order matters: the test's table is freed first, the old placement is put back so that the
  // rebuild follows it, and the settings come last to overwrite anything the earlier calls
  // changed. A saved size of zero means there was no table to rebuild.
  void TearDown() override {
    tt_free();
    placement = saved_placement;
    if (saved_settings.tt_size)
      tt_allocate(saved_settings.tt_size);
    settings = saved_settings;
  }
};

TEST_F(TableMemory, LargePagesUnavailableFallsBackWithTheMessage) {
  LargePageSupport saved = large_page_support;
  large_page_support = LargePageSupport{NO_SUCH_HUGE_PAGE, 0, NO_SUCH_HUGE_PAGE};
  std::string out = allocate(16, 1);
  // Put back before the checks, so that the false page sizes are in force for this one allocation
  // only.
  large_page_support = saved;
  EXPECT_EQ(out, "info string Unable to allocate large pages for the transposition table.\n");
  // The fallback has no huge page to round to, so the size is exactly what was asked for.
  EXPECT_EQ(TT.alloc_size, 16 * MB);
  expect_usable(TT.mem, TT.alloc_size);
}

TEST_F(TableMemory, LargePagesFromTheSystemWhereOffered) {
  if (!large_pages_supported())
    GTEST_SKIP() << "no huge pages on this system";
  std::string out = allocate(16, 1);
  ASSERT_NE(TT.mem, nullptr);
  // Explicit pages may all be taken; then THP or plain memory steps in.
  if (!large_page_support.thp_size && out.find("Unable") != std::string::npos)
    GTEST_SKIP() << "reserved huge pages all in use";
  EXPECT_EQ(out, "info string Transposition table allocated using large pages.\n");
  // The size is rounded up to whole large pages, so it may exceed 16 MB; with 1 GB pages, for
  // instance, it cannot be less than 1 GB.
  EXPECT_EQ(TT.alloc_size % large_page_minimum, 0u);
  EXPECT_GE(TT.alloc_size, 16 * MB);
  expect_usable(TT.mem, TT.alloc_size);
}

TEST_F(TableMemory, WithoutLargePagesPrintsNothing) {
  EXPECT_EQ(allocate(1, 0), "");
  EXPECT_EQ(TT.alloc_size, MB);
  expect_usable(TT.mem, TT.alloc_size);
}

TEST(NodeMemory, ZeroFilledAndOnTheCallersNode) {
  // The odd 100 bytes put the end of the block inside a page, so the final bytes are tested
  // without a round size.
  size_t size = 4 * MB + 100;
  void *p = numa_alloc(size);
  // Has to run before the node query below, because a page is given its node when it is first
  // touched.
  expect_usable(p, size);
  unsigned cpu, node;
  int page_node = -1;
  // The node each page landed on; the kernel may not offer the query.
  if (syscall(SYS_getcpu, &cpu, &node, nullptr) == 0 &&
      syscall(SYS_get_mempolicy, &page_node, nullptr, 0, p, 3 /* MPOL_F_NODE | MPOL_F_ADDR */) ==
          0) {
    EXPECT_EQ(page_node, int(node));
  }
  numa_free(p, size);
}

}  // namespace

// ---- Through the engine binary ----

#include <sys/prctl.h>

#include "uci_harness.h"

namespace {

// Compares whole lines, so a longer line that merely contains the text does not count.
bool has_line(const std::vector<std::string> &lines, const std::string &line) {
  for (const std::string &l : lines)
    if (l == line)
      return true;
  return false;
}

// These have no newline at the end, unlike the captured text in the table tests, because they are
// compared with output already split into lines.
const char *const LP_OK = "info string Transposition table allocated using large pages.";
const char *const LP_FAIL =
    "info string Unable to allocate large pages for the transposition table.";

TEST(LargePagesEngine, OptionListedExactlyWhereHugePagesCanBeHad) {
  bool supported = large_pages_supported();
  EngineRun r = run_engine({"uci", "quit"});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(has_line(r.out, "option name LargePages type check default true"), supported);
}

TEST(LargePagesEngine, TableRebuildsReportTheLargePages) {
  if (!large_pages_supported())
    GTEST_SKIP() << "no huge pages on this system";
  if (!large_page_support.thp_size)
    GTEST_SKIP() << "explicit pages only: they may be in use";
  // Each "isready" marks a point in the output, so a message can be tied to the command before it.
  // The expected sequence has a message at startup, one after the Hash change, none when large
  // pages are turned off and one when they return.
  EngineRun r = run_engine({"isready", "setoption name Hash value 32", "isready",
                            "setoption name LargePages value false", "isready",
                            "setoption name LargePages value true", "isready", "quit"});
  ASSERT_TRUE(r.finished);
  std::vector<std::string> seen;
  for (const std::string &l : r.out)
    if (l == "readyok" || l.rfind("info string", 0) == 0)
      seen.push_back(l);
  EXPECT_EQ(seen, (std::vector<std::string>{LP_OK, "readyok", LP_OK, "readyok", "readyok", LP_OK,
                                            "readyok"}));
}

// A process whose parent switched THP off for it, on a system without
// reserved explicit pages, cannot have huge pages at all.
TEST(LargePagesEngine, WithoutHugePagesTheOptionIsGoneAndSearchRuns) {
  // Probes as if THP were allowed, because only the explicit size matters here: reserved pages
  // would remain available to the engine with THP switched off.
  LargePageSupport lp;
  large_pages_probe("/proc/meminfo", "/sys/kernel/mm/transparent_hugepage", true, &lp);
  if (lp.hugetlb_size)
    GTEST_SKIP() << "explicit huge pages are reserved here";
  // A child process inherits this flag and keeps it across exec, so it must be set before the
  // engine starts. It is cleared right afterwards so that later tests in this process still get
  // THP.
  int switched = prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  if (switched != 0 && TARVIK_EMULATOR[0] != 0)
    GTEST_SKIP() << "the emulator cannot switch THP off";
  ASSERT_EQ(switched, 0);
  EngineProcess e;
  prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
  ASSERT_TRUE(e.started());
  ASSERT_TRUE(e.handshake());
  // The option is unknown to this engine, so the command must produce the error checked below and
  // still leave the search able to finish.
  e.send("setoption name LargePages value true");
  e.send("go depth 4");
  ASSERT_TRUE(e.wait_prefix("bestmove", HANG_GUARD_MS));
  ASSERT_TRUE(e.wait_exit(HANG_GUARD_MS));
  EXPECT_FALSE(has_line(e.out_lines(), "option name LargePages type check default true"));
  EXPECT_NE(e.err_text().find("No such option: LargePages\n"), std::string::npos);
  EXPECT_FALSE(has_line(e.out_lines(), LP_OK));
  EXPECT_FALSE(has_line(e.out_lines(), LP_FAIL));
}

}  // namespace
