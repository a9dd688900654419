// Checks of the engine's invariants, built into Debug and sanitizer builds
// (and any build configured with -DTARVIK_ASSERTS=ON) and compiled out of
// the release build. A failed check names itself on standard error and
// aborts, so a test harness or fuzzer sees the fault where it happened.
//
// In a build without checks the condition is not evaluated, but it still
// has to compile, and the variables it names count as used.
#pragma once

#ifdef TARVIK_ASSERTS
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void tarvik_assert_failed(const char *condition, const char *file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

#define TARVIK_ASSERT(condition)                                                                   \
  ((condition) ? (void)0 : tarvik_assert_failed(#condition, __FILE__, __LINE__))
#else
#define TARVIK_ASSERT(condition) ((void)sizeof(!(condition)))
#endif
