// Damaged copies of real table files: truncated and bit-flipped files must
// never make a probe crash or read outside the file; a damaged table is
// reported and then treated as absent, or gives some in-range answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>

#include "tb_test_data.h"

namespace {

std::string read_file(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary table directory: links to every shared file except the
// material under test, whose two files are written by the test.
struct DamageDir {
  TempDir dir{"tarvik_tbdmg_"};
  const std::string &path = dir.path();
  std::string material;

  DamageDir(const std::string &shared, const std::string &mat) : material(mat) {
    for (const std::string &n : tb_list_dir(shared))
      if (n.find(".rtb") != std::string::npos && n.substr(0, n.find('.')) != material) {
        EXPECT_TRUE(dir.link(n, shared + "/" + n));
      }
  }
  void put(const std::string &suffix, const std::string &bytes) const {
    dir.write(material + suffix, bytes);
  }
};

std::vector<std::string> positions_of(const std::vector<TbRefLine> &ref,
                                      const std::string &material, size_t max) {
  std::string v = material.substr(0, material.find('v')),
              w = material.substr(material.find('v') + 1);
  std::vector<std::string> out;
  for (const TbRefLine &r : ref) {
    std::string m = tb_fen_material(r.fen);
    if ((m == material || m == w + "v" + v) && out.size() < max)
      out.push_back(r.fen);
  }
  return out;
}

// Probes every position with the tables in `dir`; returns what went to
// standard error. Answers must be in range whatever the file holds.
std::string probe_all(const std::string &dir, const std::vector<std::string> &fens, TestPos *p) {
  tb_init_quiet(dir);
  testing::internal::CaptureStderr();
  for (const std::string &fen : fens) {
    EXPECT_TRUE(p->set(fen));
    int s1, s2;
    int wdl = TB_probe_wdl(p->pos, &s1);
    int dtz = TB_probe_dtz(p->pos, &s2);
    EXPECT_TRUE(s1 >= 0 && s1 <= 2 && s2 >= 0 && s2 <= 2) << fen;
    if (s1) {
      EXPECT_TRUE(wdl >= -2 && wdl <= 2) << fen;
    }
    if (!s2) {
      EXPECT_EQ(dtz, 0) << fen;
    } else {
      EXPECT_LT(std::abs(dtz), 2000) << fen;  // no sentinel passed off as a distance
    }
  }
  std::string err = testing::internal::GetCapturedStderr();
  TB_init("");
  return err;
}

uint64_t next_rand(uint64_t &s) {
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  return s * 0x2545F4914F6CDD1DULL;
}

// Pawnless and pawn tables, symmetric and not, with and without value maps.
const char *const Materials[] = {"KQvK", "KBNvK", "KPvKP", "KRPvKP", "KBBvKN"};

}  // namespace

TEST(TablebaseDamaged, TruncatedFilesAreRejected) {
  std::string shared = shared_path("tb");
  if (shared.empty())
    return;
  std::vector<TbRefLine> ref = tb_read_reference(shared + "/reference.tsv");
  auto p = std::make_unique<TestPos>();
  for (const char *mat : Materials) {
    std::vector<std::string> fens = positions_of(ref, mat, 12);
    ASSERT_FALSE(fens.empty()) << mat;
    DamageDir dir(shared, mat);
    std::string wdl = read_file(shared + "/" + mat + ".rtbw");
    std::string dtz = read_file(shared + "/" + mat + ".rtbz");
    ASSERT_FALSE(wdl.empty() || dtz.empty());
    // Page multiples put the end of the mapping at a page border, where a
    // read past it would fault.
    std::set<size_t> cuts = {0, 3, 4, 5, 6, 9, 12, 20, 40, 64, 100, 200, 1000};
    for (size_t k = 4096; k < std::max(wdl.size(), dtz.size()); k *= 2)
      cuts.insert(k);
    for (size_t frac : {2, 3, 4}) {
      cuts.insert(wdl.size() / frac);
      cuts.insert(dtz.size() / frac);
    }
    for (size_t cut : cuts) {
      dir.put(".rtbw", wdl.substr(0, cut));
      dir.put(".rtbz", dtz);
      std::string err = probe_all(dir.path, fens, p.get());
      if (cut < wdl.size() / 2 + 1 || cut < 64) {
        EXPECT_NE(err.find("Corrupted table."), std::string::npos) << mat << ".rtbw cut at " << cut;
      }

      dir.put(".rtbw", wdl);
      dir.put(".rtbz", dtz.substr(0, cut));
      probe_all(dir.path, fens, p.get());
    }
  }
}

TEST(TablebaseDamaged, BitFlipsNeverCrash) {
  std::string shared = shared_path("tb");
  if (shared.empty())
    return;
  std::vector<TbRefLine> ref = tb_read_reference(shared + "/reference.tsv");
  auto p = std::make_unique<TestPos>();
  uint64_t seed = 0x9E3779B97F4A7C15ULL;
  for (const char *mat : Materials) {
    std::vector<std::string> fens = positions_of(ref, mat, 8);
    DamageDir dir(shared, mat);
    for (const char *suffix : {".rtbw", ".rtbz"}) {
      std::string good = read_file(shared + "/" + mat + suffix);
      std::string other = read_file(shared + "/" + mat + (suffix[4] == 'w' ? ".rtbz" : ".rtbw"));
      dir.put(suffix[4] == 'w' ? ".rtbz" : ".rtbw", other);
      // Every bit of the headers, then random bits anywhere in the file.
      std::vector<size_t> bits;
      for (size_t b = 0; b < std::min<size_t>(good.size(), 32) * 8; b++)
        bits.push_back(b);
      for (int i = 0; i < 64; i++)
        bits.push_back(next_rand(seed) % (good.size() * 8));
      for (size_t b : bits) {
        std::string bad = good;
        bad[b / 8] = char(bad[b / 8] ^ (1 << (b % 8)));
        dir.put(suffix, bad);
        probe_all(dir.path, fens, p.get());
      }
    }
  }
}
