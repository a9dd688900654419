// The processor variant this build is for, and the two primitives that
// differ between variants: population count and prefetch. The slider index
// (bitboard.h) and the processor check (cpu.h) are the other two.
//
// The build sets TARVIK_ARCH, TARVIK_PEXT and TARVIK_HW_POPCNT; a program
// compiled by hand against the headers gets them from the compiler's own
// target macros, so it agrees with a library built with the same flags.
#pragma once

#include <cstdint>

#ifndef TARVIK_PEXT
#ifdef __BMI2__
#define TARVIK_PEXT 1
#else
#define TARVIK_PEXT 0
#endif
#endif

#ifndef TARVIK_HW_POPCNT
#if defined(__POPCNT__) || defined(__aarch64__)
#define TARVIK_HW_POPCNT 1
#else
#define TARVIK_HW_POPCNT 0
#endif
#endif

#ifndef TARVIK_ARCH
#if defined(__aarch64__)
#define TARVIK_ARCH "aarch64"
#elif TARVIK_PEXT
#define TARVIK_ARCH "x86-64-bmi2"
#elif TARVIK_HW_POPCNT
#define TARVIK_ARCH "x86-64-popcnt"
#else
#define TARVIK_ARCH "x86-64"
#endif
#endif

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

inline int popcount(uint64_t b) {
#if TARVIK_HW_POPCNT
  return __builtin_popcountll(b);
#else
  // Without the instruction the compiler would call a library routine;
  // counting in parallel within the register is faster.
  b = b - ((b >> 1) & 0x5555555555555555ULL);
  b = (b & 0x3333333333333333ULL) + ((b >> 2) & 0x3333333333333333ULL);
  b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return int((b * 0x0101010101010101ULL) >> 56);
#endif
}

// Asks for the cache line holding addr, for a load that comes soon.
inline void prefetch(const void *addr) {
#if defined(__x86_64__) || defined(_M_X64)
  _mm_prefetch(static_cast<const char *>(addr), _MM_HINT_T0);
#else
  __builtin_prefetch(addr);
#endif
}
