// Shared pieces of the libFuzzer targets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/position.h"
#include "eval/psqt.h"
#include "movegen/movegen.h"
#include "uci/startup.h"
#include "uci/uci.h"

// A finding must stop the run with a report, also in release-like builds.
#define FUZZ_CHECK(cond)                                                                           \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                \
      std::abort();                                                                                \
    }                                                                                              \
  } while (0)

inline void fuzz_board_init() {
  static bool done = false;
  if (done)
    return;
  engine_tables_init();
  done = true;
}

// A position with room for a game's worth of records after st and a move
// buffer behind the root list, like the command loop gives the board code.
struct FuzzPos {
  static constexpr int RECORDS = 1200;
  static constexpr int FIRST = 8;
  static constexpr int MOVES = 8192;
  Pos *pos;
  Stack *stack;
  ScoredMove *moves;

  FuzzPos() {
    fuzz_board_init();
    pos = static_cast<Pos *>(std::calloc(1, sizeof(Pos)));
    stack = static_cast<Stack *>(std::calloc(RECORDS, sizeof(Stack)));
    moves = static_cast<ScoredMove *>(std::calloc(MOVES, sizeof(ScoredMove)));
    reset();
  }
  ~FuzzPos() {
    std::free(pos);
    std::free(stack);
    std::free(moves);
  }
  FuzzPos(const FuzzPos &) = delete;
  FuzzPos &operator=(const FuzzPos &) = delete;

  void reset() {
    pos->st = stack + FIRST;
    (pos->st - 1)->end_moves = moves;
  }
  bool set(const char *fen, int chess960) {
    reset();
    return pos_set(pos, fen, chess960);
  }
};

// The input as a NUL-terminated string in a block of exactly its size, so
// that reading past the terminator is caught; embedded NULs end the text.
inline char *fuzz_cstring(const uint8_t *data, size_t size) {
  char *s = static_cast<char *>(std::malloc(size + 1));
  std::memcpy(s, data, size);
  s[size] = 0;
  return s;
}
