// Where training games and the openings of distributed testing begin:
// a book line, the start position or a Chess960 start, then random plies,
// kept only when a short search finds the position near level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/position.h"
#include "search/thread.h"

// splitmix64: small, fast and the same on every system.
struct Rng {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int below(int n) { return int(next() % uint64_t(n)); }
  // Stream k of a seed. The states of streams must lie far apart: streams
  // one step apart would be the same sequence shifted, and two threads that
  // once start a game at the same point would play the same games ever
  // after.
  static Rng stream(uint64_t seed, uint64_t k) {
    Rng a{seed}, b{~k};
    return Rng{a.next() ^ (b.next() * 0xD6E8FEB86659FD93ULL)};
  }
};

struct OpeningSettings {
  const std::vector<std::string> *book;  // FENs; null or empty: no book
  int random_plies;
  bool chess960;         // Chess960 starts instead of the start position (without a book)
  int max_score;         // a short search must score the opening within this
  uint64_t check_nodes;  // the short search's node limit
};

// The FENs of an EPD or FEN file (the first four fields of a line, with the
// counters when present); lines that hold no valid position are skipped.
// False when the file cannot be read or holds none.
bool book_load(const char *path, std::vector<std::string> *fens, std::string *error);

// The FEN of Chess960 start position n (0 to 959, 518 the standard one).
std::string chess960_fen(int n);

// Records a game Pos needs below and above its first position.
constexpr int GAME_RECORDS_BELOW = 8;

// Sets game (its st at a record with GAME_RECORDS_BELOW free records below
// and random_plies + 2 above) to an opening; searcher is a solo search used
// for the level check. Returns false when aborted or when 1000 attempts
// found no opening.
bool opening_pick(Pos *game, Stack *first_record, Rng *rng, const OpeningSettings &s,
                  SearchThread *searcher);
