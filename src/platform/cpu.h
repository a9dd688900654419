// Processor check at start-up: each build variant needs certain
// instructions, and one that is started on a processor without them says
// which file or build to take instead. This code and main are compiled without
// the variant's instructions, so the check itself runs everywhere.
#pragma once

#include <cstddef>

struct CpuFeatures {
  bool popcnt;     // x86-64 population count
  bool bmi2;       // x86-64 parallel bit extract and friends
  bool slow_pext;  // bit extract present but microcoded (AMD before Zen 3)
  bool asimd;      // ARM Advanced SIMD, which carries the ARM bit count
  bool avx2;       // x86-64 256-bit integer vectors, enabled by the system
};

// What this processor offers.
CpuFeatures cpu_features();

// What a build is: its processor variant, its release version (empty when
// it is not a release) and whether it is the Windows program.
struct CpuBuild {
  const char *arch;
  const char *version;
  bool windows;
};
CpuBuild cpu_this_build();

// Whether the build runs on a processor with f. When it does not, msg gets
// one line naming what is missing and the file or build that fits.
bool cpu_check(const CpuBuild &build, const CpuFeatures &f, char *msg, size_t size);

// True with a line in msg when another variant is faster on this processor.
bool cpu_advice(const CpuBuild &build, const CpuFeatures &f, char *msg, size_t size);

// The start-up check of this build: prints the message or advice on
// standard error; false when the engine must not run.
bool cpu_startup_check();
