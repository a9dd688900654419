// Tablebase registry, index encoding and probes against the reference file.
#include <gtest/gtest.h>

#include <set>

#include "movegen/movegen.h"
#include "out_capture.h"
#include "tablebase/tbcore.h"
#include "tb_test_data.h"

namespace {

// The callback that fills this set captures nothing, so the set has to live outside the test.
std::set<std::string> g_names;

// Walks the whole hash rather than one bucket, so it finds an entry stored under several keys.
// Slots with key 0 are left out, which keeps zeroed ones from counting even when e is null.
int count_slots_of(const TbEntry *e) {
  int n = 0;
  for (auto &bucket : TB_hash)
    for (TbHashSlot &s : bucket)
      n += s.entry == e && s.key.load() != 0;
  return n;
}

// Returns the text caught while TB_init runs, so callers can demand exact output, silence
// included.
std::string init_capture(const std::string &path) {
  OutCapture cap;
  TB_init(path.c_str());
  return cap.text();
}

}  // namespace

TEST(TablebaseIndex, CandidateNamesCoverEveryMaterialOnce) {
  g_names.clear();
  tb_enumerate_names([](const char *n) { g_names.insert(n); });
  int pawn = 0;
  for (const std::string &n : g_names)
    pawn += n.find('P') != std::string::npos;
  // A name adds 1 to pawn however many pawns it has, KPvKP included, so 510 - 256 leaves 254
  // pawnless names.
  EXPECT_EQ(g_names.size(), 510u);
  EXPECT_EQ(pawn, 256);
  EXPECT_TRUE(g_names.count("KRPvKR") && g_names.count("KQvKQ") && g_names.count("KNNNNvK"));
  EXPECT_FALSE(g_names.count("KRvKRP"));  // the side written first has more pieces
  EXPECT_FALSE(g_names.count("KRvKQ"));   // equal numbers: stronger letters first
}

TEST(TablebaseIndex, KingPairIndexIsDenseAndLeadingGroupEncodes) {
  TB_init("");
  std::set<int> kk;
  for (auto &row : KK_idx)
    for (int16_t v : row)
      if (v >= 0)
        kk.insert(v);
  // 462 distinct non-negative values with a maximum of 461 can only be 0 to 461 without a gap.
  EXPECT_EQ(kk.size(), 462u);
  EXPECT_EQ(*kk.rbegin(), 461);

  const uint8_t gs[6] = {3};
  const uint32_t factors[6] = {1};
  // The first three rows are one placement and its left-right and top-bottom mirror images, so
  // they must share an index. Counting squares from a1 = 0: b1 is the first leading square and
  // adds 0; e4 is 28, less 1 for b1, times 62 = 1674; h8 is 63, less 2 = 61; together 1735.
  struct {
    int a, b, c;
    uint64_t idx;
  } cases[] = {
      {SQ_B1, SQ_E4, SQ_H8, 1735},
      {SQ_G1, SQ_D4, SQ_A8, 1735},
      {SQ_B8, SQ_E5, SQ_H1, 1735},
      {SQ_A1, SQ_B2, SQ_C3, 31164},
  };
  for (auto &c : cases) {
    int sq[6] = {c.a, c.b, c.c};
    EXPECT_EQ(encode_piece(3, 0, gs, sq, factors), c.idx) << c.a << " " << c.b << " " << c.c;
  }
  // All three on the long diagonal: the last range; first one off it: the first.
  int diag3[6] = {SQ_D4, SQ_G7, SQ_B2};
  uint64_t d = encode_piece(3, 0, gs, diag3, factors);
  // Four leading squares, a1 to d4, times 7 * 6 for the other two pieces on the diagonal give 168
  // values: 31164 + 168 - 1 = 31331.
  EXPECT_GE(d, 31164u);
  EXPECT_LE(d, 31331u);
  int off[6] = {SQ_C1, SQ_A1, SQ_H8};
  // c1 is one of six leading squares below the diagonal, and 6 * 63 * 62 = 23436 indices come
  // before the next range.
  EXPECT_LT(encode_piece(3, 0, gs, off, factors), 23436u);
}

TEST(TablebaseRegistry, CountLineMatchesMaterialsPresent) {
  // Without the shared tables the test returns early and passes.
  std::string dir = shared_path("tb");
  if (dir.empty())
    return;
  int wdl_files = 0;
  for (const std::string &n : tb_list_dir(dir))
    wdl_files += n.size() > 5 && n.substr(n.size() - 5) == ".rtbw";
  EXPECT_EQ(init_capture(dir), "info string Found " + std::to_string(wdl_files) + " tablebases.\n");
  EXPECT_EQ(TB_MaxCardinality, 5);
  // Each WDL file yields one entry, counted as either pawnless or pawn; DTZ files add nothing.
  EXPECT_EQ(TBnum_piece + TBnum_pawn, wdl_files);

  // Same material on both sides: one hash slot; otherwise one per colour.
  auto p = std::make_unique<TestPos>();
  ASSERT_TRUE(p->set("8/8/8/3k4/8/2r5/8/K6R w - - 0 1"));
  EXPECT_EQ(count_slots_of(tb_find(p->pos->st->material_key, nullptr)), 1);
  ASSERT_TRUE(p->set("8/8/8/3k4/8/2n5/8/K6R w - - 0 1"));
  EXPECT_EQ(count_slots_of(tb_find(p->pos->st->material_key, nullptr)), 2);

  for (const char *empty : {"", "<empty>"}) {
    // Load the tables again in each pass, so that there is something to release.
    init_capture(dir);
    EXPECT_EQ(init_capture(empty), "");
    EXPECT_EQ(TB_MaxCardinality, 0);
    EXPECT_EQ(TBnum_piece + TBnum_pawn, 0);
    EXPECT_EQ(tb_find(p->pos->st->material_key, nullptr), nullptr);
  }
}

TEST(TablebaseRegistry, BadDirectoriesFindFewerTables) {
  std::string dir = shared_path("tb");
  if (dir.empty())
    return;
  TempDir only_dtz;
  only_dtz.write("KRvK.rtbz", tb_read_file(dir + "/KRvK.rtbz"));
  EXPECT_EQ(init_capture(only_dtz.path()), "info string Found 0 tablebases.\n");

  std::string too_long(TB_NAME_MAX + 100, 'x');
  EXPECT_EQ(init_capture(too_long), "info string Found 0 tablebases.\n");
  std::string all = init_capture(dir);
  // The unusable directories come first: they must be skipped without ending the walk through the
  // list.
  EXPECT_EQ(init_capture("/nonexistent/dir;" + too_long + ";" + dir), all);
  TB_init("");
}

TEST(TablebaseRegistry, FirstDirectoryWins) {
  std::string dir = shared_path("tb");
  if (dir.empty())
    return;
  // The first directory holds a damaged copy: used only when listed first.
  TempDir first;
  first.write("KQvK.rtbw", tb_read_file(dir + "/KQvK.rtbw").substr(0, 40));
  auto p = std::make_unique<TestPos>();
  ASSERT_TRUE(p->set("8/8/8/3k4/8/8/8/KQ6 w - - 0 1"));
  int success;

  // The doubled semicolon puts an empty name in the list, which must not hide the directory after
  // it.
  tb_init_quiet(first.path() + ";;" + dir);
  // Capture starts after the tables are set up, so the message must come from the probe: a cut
  // file is still registered.
  testing::internal::CaptureStderr();
  TB_probe_wdl(p->pos, &success);
  EXPECT_EQ(success, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corrupted table.\n");

  tb_init_quiet(dir + ";;" + first.path());
  EXPECT_EQ(TB_probe_wdl(p->pos, &success), 2);
  EXPECT_EQ(success, 1);
  TB_init("");
}

TEST(TablebaseProbe, NoTablesNeededOrAvailable) {
  auto p = std::make_unique<TestPos>();
  int success;
  TB_init("");
  ASSERT_TRUE(p->set("8/8/8/3k4/8/8/8/K7 w - - 0 1"));
  // Bare kings are a draw that needs no table, so this succeeds where the queen ending below
  // fails.
  EXPECT_EQ(TB_probe_wdl(p->pos, &success), 0);
  EXPECT_EQ(success, 1);
  ASSERT_TRUE(p->set("8/8/8/3k4/8/8/8/KQ6 w - - 0 1"));
  TB_probe_wdl(p->pos, &success);
  EXPECT_EQ(success, 0);
}

// Whether some legal move passes `pred` (called with the move made).
template <class Pred> bool any_move(TestPos *p, bool zeroing, Pred pred) {
  Pos *pos = p->pos;
  ScoredMove *end = generate_legal(pos, p->moves);
  pos->st->end_moves = end;
  for (ScoredMove *m = p->moves; m < end; m++) {
    Move move = m->move;
    if ((is_capture(pos, move) || type_of(moved_piece(pos, move)) == PAWN) != zeroing)
      continue;
    do_move(pos, move, gives_check(pos, pos->st, move));
    bool hit = pred(pos, end);
    undo_move(pos, move);
    if (hit)
      return true;
  }
  return false;
}

// Every reference position gets the listed WDL and DTZ.
TEST(TablebaseProbe, ReferencePositions) {
  std::string dir = shared_path("tb");
  if (dir.empty())
    return;
  std::vector<TbRefLine> ref = tb_read_reference(dir + "/reference.tsv");
  // Guards against a short or empty reference file, with which the loop would pass having checked
  // little.
  ASSERT_GT(ref.size(), 1000u);
  tb_init_quiet(dir);
  auto p = std::make_unique<TestPos>();
  int bad_wdl = 0, bad_dtz = 0, shown = 0;
  for (const TbRefLine &r : ref) {
    ASSERT_TRUE(p->set(r.fen)) << r.fen;
    int s1, s2;
    int wdl = TB_probe_wdl(p->pos, &s1);
    int dtz = TB_probe_dtz(p->pos, &s2);
    int want_dtz = r.dtz;
    bool ok_wdl = (s1 == 1 || s1 == 2) && wdl == r.wdl;
    bool ok_dtz = (s2 == 1 || s2 == 2) && dtz == want_dtz;
    bad_wdl += !ok_wdl;
    bad_dtz += !ok_dtz;
    // shown grows only on a mismatch, so the first 40 are printed while the counters take in the
    // rest.
    if ((!ok_wdl || !ok_dtz) && shown++ < 40)
      ADD_FAILURE() << r.fen << " wdl " << wdl << " (" << s1 << ") want " << r.wdl << ", dtz "
                    << dtz << " (" << s2 << ") want " << want_dtz;
  }
  EXPECT_EQ(bad_wdl, 0);
  EXPECT_EQ(bad_dtz, 0);
  TB_init("");
}
