#include "platform/cpu.h"

#include <cstdio>
#include <cstring>

#include "platform/arch.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#elif defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

struct Variant {
  const char *name;
  bool x86;
  bool popcnt, bmi2, asimd;  // what it needs
};

// Fastest first within each family, so the first one that runs is the one
// to suggest.
const Variant Variants[] = {
    {"x86-64-bmi2", true, true, true, false},
    {"x86-64-popcnt", true, true, false, false},
    {"x86-64", true, false, false, false},
    {"aarch64", false, false, false, true},
};

const Variant *find_variant(const char *name) {
  for (const Variant &v : Variants)
    if (!strcmp(v.name, name)) return &v;
  return nullptr;
}

bool runs_on(const Variant &v, const CpuFeatures &f) {
  return (!v.popcnt || f.popcnt) && (!v.bmi2 || f.bmi2) && (!v.asimd || f.asimd);
}

}  // namespace

CpuFeatures cpu_features() {
  CpuFeatures f = {};
#if defined(__x86_64__) || defined(_M_X64)
  unsigned eax, ebx, ecx, edx;
  unsigned max_leaf = __get_cpuid_max(0, nullptr);
  char vendor[13] = {};
  if (max_leaf >= 1) {
    __cpuid(0, eax, ebx, ecx, edx);
    memcpy(vendor, &ebx, 4);
    memcpy(vendor + 4, &edx, 4);
    memcpy(vendor + 8, &ecx, 4);
    __cpuid(1, eax, ebx, ecx, edx);
    f.popcnt = ecx & (1u << 23);
    unsigned family = (eax >> 8) & 0xF;
    if (family == 0xF) family += (eax >> 20) & 0xFF;
    if (max_leaf >= 7) {
      __cpuid_count(7, 0, eax, ebx, ecx, edx);
      f.bmi2 = ebx & (1u << 8);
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

bool cpu_check(const char *arch, const CpuFeatures &f, char *msg, size_t size) {
  const Variant *v = find_variant(arch);
  if (!v) {
    snprintf(msg, size, "Tarvik was built for an unknown processor variant '%s'.", arch);
    return false;
  }
  if (runs_on(*v, f)) return true;

  char needs[64] = "", lacks[64] = "";
  const struct {
    bool need, have;
    const char *name;
  } items[] = {{v->bmi2, f.bmi2, "BMI2"},
               {v->popcnt, f.popcnt, "POPCNT"},
               {v->asimd, f.asimd, "Advanced SIMD"}};
  for (const auto &it : items) {
    if (!it.need) continue;
    snprintf(needs + strlen(needs), sizeof(needs) - strlen(needs), "%s%s", *needs ? " and " : "",
             it.name);
    if (!it.have)
      snprintf(lacks + strlen(lacks), sizeof(lacks) - strlen(lacks), "%s%s", *lacks ? " and " : "",
               it.name);
  }
  const Variant *instead = nullptr;
  for (const Variant &w : Variants)
    if (w.x86 == v->x86 && runs_on(w, f)) {
      instead = &w;
      break;
    }
  if (instead)
    snprintf(msg, size,
             "This Tarvik build (%s) needs a processor with %s; this one lacks %s. "
             "Build the variant for it instead: make ARCH=%s",
             v->name, needs, lacks, instead->name);
  else
    snprintf(msg, size,
             "This Tarvik build (%s) needs a processor with %s; this one lacks %s, "
             "and no variant of Tarvik runs without it.",
             v->name, needs, lacks);
  return false;
}

const char *cpu_advice(const char *arch, const CpuFeatures &f) {
  if (!strcmp(arch, "x86-64-bmi2") && f.slow_pext)
    return "Bit extraction is slow on this processor; a build with make ARCH=x86-64-popcnt "
           "searches faster here.";
  return nullptr;
}

bool cpu_startup_check() {
  CpuFeatures f = cpu_features();
  char msg[512];
  if (!cpu_check(TARVIK_ARCH, f, msg, sizeof(msg))) {
    fprintf(stderr, "%s\n", msg);
    return false;
  }
  if (const char *advice = cpu_advice(TARVIK_ARCH, f)) fprintf(stderr, "%s\n", advice);
  return true;
}
