// Finds the multipliers of the slider lookup for builds without the
// parallel bit extract instruction and prints them as src/board/magics.cpp.
// For each square it draws sparse random numbers from a fixed seed until one
// maps every occupancy of the square's mask, shifted right by 64 minus the
// mask's bit count, to an index whose entries all share one attack set. So
// the attack slices keep their size and the tables their layout, and the
// same seed always gives the same numbers.
// Build and run: scripts/find_magics.sh
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

uint64_t rng_state = 0x7A72'5669'6B31'3337ULL;  // fixed seed

uint64_t next_random() {
  uint64_t s = rng_state;
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  rng_state = s;
  return s * 0x2545F4914F6CDD1DULL;
}

// Few set bits make good multipliers.
uint64_t sparse_random() { return next_random() & next_random() & next_random(); }

// Ray walk by file and rank steps: the attack set, blockers included.
uint64_t walk(int sq, uint64_t occupied, const int (*dirs)[2]) {
  uint64_t attacks = 0;
  for (int d = 0; d < 4; d++) {
    int f = sq % 8 + dirs[d][0], r = sq / 8 + dirs[d][1];
    for (; f >= 0 && f < 8 && r >= 0 && r < 8; f += dirs[d][0], r += dirs[d][1]) {
      uint64_t bit = 1ULL << (r * 8 + f);
      attacks |= bit;
      if (occupied & bit)
        break;
    }
  }
  return attacks;
}

// The relevant occupancy: the empty-board rays without their last square,
// which no blocker could shorten.
uint64_t relevant_mask(int sq, const int (*dirs)[2]) {
  uint64_t mask = 0;
  for (int d = 0; d < 4; d++) {
    int f = sq % 8 + dirs[d][0], r = sq / 8 + dirs[d][1];
    for (; f + dirs[d][0] >= 0 && f + dirs[d][0] < 8 && r + dirs[d][1] >= 0 && r + dirs[d][1] < 8;
         f += dirs[d][0], r += dirs[d][1])
      mask |= 1ULL << (r * 8 + f);
  }
  return mask;
}

struct Found {
  uint64_t magic;
  long tries;
};

Found find_magic(int sq, const int (*dirs)[2]) {
  uint64_t mask = relevant_mask(sq, dirs);
  int bits = __builtin_popcountll(mask);
  std::vector<uint64_t> occ, att;
  uint64_t b = 0;
  do {
    occ.push_back(b);
    att.push_back(walk(sq, b, dirs));
    b = (b - mask) & mask;
  } while (b);

  std::vector<uint64_t> table(occ.size());
  std::vector<long> stamp(occ.size(), -1);
  for (long attempt = 0;; attempt++) {
    uint64_t magic = sparse_random();
    // The top byte of mask * magic must be well filled to spread the bits.
    if (__builtin_popcountll((mask * magic) >> 56) < 6)
      continue;
    bool ok = true;
    for (size_t i = 0; ok && i < occ.size(); i++) {
      size_t idx = size_t((occ[i] * magic) >> (64 - bits));
      if (stamp[idx] != attempt) {
        stamp[idx] = attempt;
        table[idx] = att[i];
      } else if (table[idx] != att[i]) {
        ok = false;
      }
    }
    if (ok)
      return {magic, attempt + 1};
  }
}

const int RookDirs[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
const int BishopDirs[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};

void print_table(const char *name, const int (*dirs)[2], long *tries) {
  printf("const Bitboard %s[64] = {\n", name);
  for (int sq = 0; sq < 64; sq++) {
    Found f = find_magic(sq, dirs);
    *tries += f.tries;
    printf("%s0x%016" PRIx64 "ULL,%s", sq % 4 ? " " : "    ", f.magic, sq % 4 == 3 ? "\n" : "");
  }
  printf("};\n");
}

}  // namespace

int main() {
  long tries = 0;
  printf("// Multipliers of the slider lookup without parallel bit extract, made by\n");
  printf("// scripts/find_magics.sh (fixed seed); the bitboard tests check every\n");
  printf("// occupancy of every square against the ray walk.\n");
  printf("#include \"board/bitboard.h\"\n\n#if !TARVIK_PEXT\n\n");
  print_table("RookMagics", RookDirs, &tries);
  printf("\n");
  print_table("BishopMagics", BishopDirs, &tries);
  printf("\n#endif\n");
  fprintf(stderr, "find_magics: %ld candidates tried\n", tries);
  return 0;
}
