// Processor check at start-up: each build variant needs certain
// instructions, and one that is started on a processor without them says
// which variant to build instead. This code and main are compiled without
// the variant's instructions, so the check itself runs everywhere.
#pragma once

#include <cstddef>

struct CpuFeatures {
  bool popcnt;     // x86-64 population count
  bool bmi2;       // x86-64 parallel bit extract and friends
  bool slow_pext;  // bit extract present but microcoded (AMD before Zen 3)
  bool asimd;      // ARM Advanced SIMD, which carries the ARM bit count
};

// What this processor offers.
CpuFeatures cpu_features();

// Whether the build variant named arch runs on a processor with f. When it
// does not, msg gets one line naming what is missing and what to build
// instead.
bool cpu_check(const char *arch, const CpuFeatures &f, char *msg, size_t size);

// A line suggesting a faster variant for this processor, or null.
const char *cpu_advice(const char *arch, const CpuFeatures &f);

// The start-up check of this build: prints the message or advice on
// standard error; false when the engine must not run.
bool cpu_startup_check();
