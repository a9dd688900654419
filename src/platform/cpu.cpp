/*
 * Finds out what the processor offers, holds it against the needs of the variant the build is
 * named for, and words a message for the user. cpu_startup_check runs the whole path: cpu_features
 * fills the flags, cpu_check turns down a build that cannot run, and only after it passes may
 * cpu_advice suggest a faster one. Both checks take the build and the features as arguments, so
 * they answer for whatever machine is described to them, not just the one they run on.
 */
#include "platform/cpu.h"

#include <cstdio>
#include <cstring>

#include "platform/arch.h"

#ifndef TARVIK_VERSION
#define TARVIK_VERSION ""
#endif

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#elif defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

#if defined(__x86_64__) || defined(_M_X64)
// The enabled register state, read without the compiler's XSAVE option.
unsigned xgetbv0() {
  // The instruction faults unless the system has enabled XSAVE, so the caller must test that CPUID
  // bit first.
  unsigned lo, hi;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
  return lo;
}
#endif

struct Variant {
  const char *name;
  bool x86;
  bool popcnt, bmi2, asimd, avx2;  // what it needs
};

// Fastest first within each family, so the first one that runs is the one
// to suggest.
const Variant Variants[] = {
    {"x86-64-bmi2", true, true, true, false, true},
    {"x86-64-popcnt", true, true, false, false, false},
    {"x86-64", true, false, false, false, false},
    {"aarch64", false, false, false, true, false},
};

// Null when the table does not list the name, which cpu_check reports as a failure.
const Variant *find_variant(const char *name) {
  for (const Variant &v : Variants)
    if (!strcmp(v.name, name))
      return &v;
  return nullptr;
}

bool runs_on(const Variant &v, const CpuFeatures &f) {
  return (!v.popcnt || f.popcnt) && (!v.bmi2 || f.bmi2) && (!v.asimd || f.asimd) &&
         (!v.avx2 || f.avx2);
}

}  // namespace

CpuFeatures cpu_features() {
  // Zeroed, so a feature that the code below cannot ask about counts as absent.
  CpuFeatures f = {};
#if defined(__x86_64__) || defined(_M_X64)
  unsigned eax, ebx, ecx, edx;
  unsigned max_leaf = __get_cpuid_max(0, nullptr);
  // Twelve characters of vendor text; the last byte stays zero and ends the string for strcmp.
  char vendor[13] = {};
  if (max_leaf >= 1) {
    __cpuid(0, eax, ebx, ecx, edx);
    // CPUID hands the text over in the order ebx, edx, ecx.
    memcpy(vendor, &ebx, 4);
    memcpy(vendor + 4, &edx, 4);
    memcpy(vendor + 8, &ecx, 4);
    __cpuid(1, eax, ebx, ecx, edx);
    f.popcnt = ecx & (1u << 23);
    // AVX2 needs the system to save the wide registers too.
    bool os_ymm = (ecx & (1u << 27)) && (xgetbv0() & 6) == 6;
    unsigned family = (eax >> 8) & 0xF;
    // The extended family counts only when the base field is full: 0xF + 0xA gives 0x19.
    if (family == 0xF)
      family += (eax >> 20) & 0xFF;
    // A leaf above the maximum can return unrelated data, so bmi2 and avx2 stay false without leaf
    // 7.
    if (max_leaf >= 7) {
      __cpuid_count(7, 0, eax, ebx, ecx, edx);
      f.bmi2 = ebx & (1u << 8);
      f.avx2 = os_ymm && (ebx & (1u << 5));
    }
    bool amd = !strcmp(vendor, "AuthenticAMD") || !strcmp(vendor, "HygonGenuine");
    f.slow_pext = f.bmi2 && amd && family < 0x19;
  }
#elif defined(__aarch64__)
#if defined(__linux__)
  f.asimd = getauxval(AT_HWCAP) & HWCAP_ASIMD;
#else
  f.asimd = true;  // part of every 64-bit ARM system elsewhere
#endif
#endif
  return f;
}

// Where a user gets the variant that fits: the release file for this
// system, or the make command that builds it here.
static void name_fitting_build(const CpuBuild &build, const char *arch, char *out, size_t size) {
  const char *system = build.windows ? "windows" : "linux";
  const char *ext = build.windows ? "zip" : "tar.gz";
  const char *version = *build.version ? build.version : "VERSION";
  snprintf(out, size,
           "Take the %s build instead: the release file tarvik-%s-%s-%s.%s, or make%s ARCH=%s",
           arch, version, system, arch, ext, build.windows ? " windows" : "", arch);
}

// Writes msg only when it returns false.
bool cpu_check(const CpuBuild &build, const CpuFeatures &f, char *msg, size_t size) {
  const Variant *v = find_variant(build.arch);
  if (!v) {
    snprintf(msg, size, "Tarvik was built for an unknown processor variant '%s'.", build.arch);
    return false;
  }
  if (runs_on(*v, f))
    return true;

  // Both lists grow by appending; the longest, "BMI2 and POPCNT and AVX2", fits easily.
  char needs[64] = "", lacks[64] = "";
  const struct {
    bool need, have;
    const char *name;
  } items[] = {{v->bmi2, f.bmi2, "BMI2"},
               {v->popcnt, f.popcnt, "POPCNT"},
               {v->asimd, f.asimd, "Advanced SIMD"},
               {v->avx2, f.avx2, "AVX2"}};
  for (const auto &it : items) {
    if (!it.need)
      continue;
    snprintf(needs + strlen(needs), sizeof(needs) - strlen(needs), "%s%s", *needs ? " and " : "",
             it.name);
    if (!it.have)
      snprintf(lacks + strlen(lacks), sizeof(lacks) - strlen(lacks), "%s%s", *lacks ? " and " : "",
               it.name);
  }
  // Stays null only for an aarch64 build, because plain x86-64 needs nothing and so fits any x86
  // processor. One with POPCNT but no BMI2 is pointed to x86-64-popcnt.
  const Variant *instead = nullptr;
  for (const Variant &w : Variants)
    if (w.x86 == v->x86 && runs_on(w, f)) {
      instead = &w;
      break;
    }
  if (!instead) {
    snprintf(msg, size,
             "This Tarvik build (%s) needs a processor with %s; this one lacks %s, "
             "and no variant of Tarvik runs without it.",
             v->name, needs, lacks);
    return false;
  }
  int n =
      snprintf(msg, size, "This Tarvik build (%s) needs a processor with %s; this one lacks %s. ",
               v->name, needs, lacks);
  // snprintf returns the length of the untruncated text, so n >= size means there is no room left.
  // Otherwise the second sentence starts on the terminator at msg + n.
  if (n >= 0 && size_t(n) < size)
    name_fitting_build(build, instead->name, msg + n, size - n);
  return false;
}

bool cpu_advice(const CpuBuild &build, const CpuFeatures &f, char *msg, size_t size) {
  if (strcmp(build.arch, "x86-64-bmi2") || !f.slow_pext)
    return false;
  int n = snprintf(msg, size,
                   "Bit extraction is slow on this processor, and the x86-64-popcnt "
                   "build searches faster here. ");
  if (n >= 0 && size_t(n) < size)
    name_fitting_build(build, "x86-64-popcnt", msg + n, size - n);
  return true;
}

CpuBuild cpu_this_build() {
#ifdef _WIN32
  return {TARVIK_ARCH, TARVIK_VERSION, true};
#else
  return {TARVIK_ARCH, TARVIK_VERSION, false};
#endif
}

// Advice is printed but does not stop the start; only a failed cpu_check returns false.
bool cpu_startup_check() {
  CpuFeatures f = cpu_features();
  char msg[512];
  if (!cpu_check(cpu_this_build(), f, msg, sizeof(msg))) {
    fprintf(stderr, "%s\n", msg);
    return false;
  }
  if (cpu_advice(cpu_this_build(), f, msg, sizeof(msg)))
    fprintf(stderr, "%s\n", msg);
  return true;
}
