#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/cpu.h"
#include "uci_harness.h"

namespace {

struct CheckCase {
  const char *arch;
  CpuFeatures cpu;
  const char *instead;  // nullptr: runs; "" when no variant runs there
  const char *lacks;
};

const CpuFeatures NONE = {false, false, false, false, false};
const CpuFeatures POPCNT = {true, false, false, false, false};
const CpuFeatures BMI2 = {true, true, false, false, true};
const CpuFeatures BMI2_NO_AVX2 = {true, true, false, false, false};
const CpuFeatures ZEN2 = {true, true, true, false, true};
const CpuFeatures NEON = {false, false, false, true, false};

// On every system the message names the file or build that fits: the
// release file of that system, or the make command that builds it.
std::string fitting(const CpuBuild &b, const std::string &arch) {
  std::string version = *b.version ? b.version : "VERSION";
  return b.windows ? "tarvik-" + version + "-windows-" + arch + ".zip, or make windows ARCH=" + arch
                   : "tarvik-" + version + "-linux-" + arch + ".tar.gz, or make ARCH=" + arch;
}

TEST(CpuCheck, EachVariantNamesWhatIsMissingAndWhatFits) {
  const CheckCase cases[] = {
      {"x86-64-bmi2", BMI2, nullptr, nullptr},
      {"x86-64-bmi2", ZEN2, nullptr, nullptr},
      {"x86-64-bmi2", POPCNT, "x86-64-popcnt", "lacks BMI2 and AVX2."},
      {"x86-64-bmi2", BMI2_NO_AVX2, "x86-64-popcnt", "lacks AVX2."},
      {"x86-64-bmi2", NONE, "x86-64", "lacks BMI2 and POPCNT and AVX2."},
      {"x86-64-popcnt", BMI2, nullptr, nullptr},
      {"x86-64-popcnt", POPCNT, nullptr, nullptr},
      {"x86-64-popcnt", NONE, "x86-64", "lacks POPCNT."},
      {"x86-64", NONE, nullptr, nullptr},
      {"aarch64", NEON, nullptr, nullptr},
      {"aarch64", NONE, "", "lacks Advanced SIMD,"},
      {"riscv64", BMI2, "", ""},
  };
  for (const CheckCase &c : cases)
    for (CpuBuild b : {CpuBuild{c.arch, "", false}, CpuBuild{c.arch, "1.2", false},
                       CpuBuild{c.arch, "1.2", true}}) {
      char msg[512] = "untouched";
      bool runs = cpu_check(b, c.cpu, msg, sizeof(msg));
      std::string m = msg;
      EXPECT_EQ(runs, c.instead == nullptr) << c.arch << ": " << m;
      if (!c.instead)
        continue;
      EXPECT_NE(m.find(c.lacks), std::string::npos) << c.arch << ": " << m;
      if (*c.instead)
        EXPECT_NE(m.find(fitting(b, c.instead)), std::string::npos) << m;
      else
        EXPECT_EQ(m.find("make"), std::string::npos) << m;
    }
  // Only where bit extraction is microcoded is another variant faster.
  for (CpuBuild b : {CpuBuild{"x86-64-bmi2", "", false}, CpuBuild{"x86-64-bmi2", "2.0", true}}) {
    char msg[512] = "";
    EXPECT_TRUE(cpu_advice(b, ZEN2, msg, sizeof(msg)));
    EXPECT_NE(std::string(msg).find(fitting(b, "x86-64-popcnt")), std::string::npos) << msg;
    EXPECT_FALSE(cpu_advice(b, BMI2, msg, sizeof(msg)));
  }
  char msg[512];
  EXPECT_FALSE(cpu_advice({"x86-64-popcnt", "", false}, ZEN2, msg, sizeof(msg)));
}

TEST(CpuCheck, ThisProcessorRunsThisBuild) {
  char msg[512];
  EXPECT_TRUE(cpu_check(cpu_this_build(), cpu_features(), msg, sizeof(msg))) << msg;
  EXPECT_STREQ(cpu_this_build().arch, TARVIK_ARCH);
}

// A sanitizer's shadow memory, which the emulator would fill in, takes more
// memory than the machine has.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ENGINE_IS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define ENGINE_IS_SANITIZED 1
#endif
#endif

// The engine under an emulated processor of an older generation: it must
// stop with the message and nothing else before it runs any instruction the
// processor lacks, or work there when its variant fits. The emulator faults
// on instructions its processor model does not have, so a working run also
// shows that the variant uses none of them.
TEST(CpuCheck, EngineOnOlderProcessors) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "x86 processor models only";
#elif defined(ENGINE_IS_SANITIZED)
  GTEST_SKIP() << "not with a sanitizer's shadow memory";
#else
  if (system("command -v qemu-x86_64 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "qemu-x86_64 is not installed";
  const struct {
    const char *model;
    CpuFeatures cpu;
  } models[] = {{"Conroe", NONE}, {"Nehalem", POPCNT}, {"Haswell", BMI2}};
  for (const auto &m : models) {
    char msg[512];
    bool fits = cpu_check(cpu_this_build(), m.cpu, msg, sizeof(msg));
    EngineRun r =
        run_engine({}, {"bench", "16", "1", "5"}, 120000, {"qemu-x86_64", "-cpu", m.model});
    ASSERT_TRUE(r.finished) << m.model;
    if (fits) {
      EXPECT_EQ(r.exit_code, 0) << m.model << "\n" << r.err;
      EXPECT_NE(r.err.find("Nodes searched"), std::string::npos) << m.model << "\n" << r.err;
    } else {
      EXPECT_EQ(r.exit_code, 1) << m.model;
      EXPECT_TRUE(r.out.empty()) << m.model << ": " << r.out[0];
      EXPECT_EQ(r.err, std::string(msg) + "\n") << m.model;
    }
  }
#endif
}

}  // namespace
