// Transposition table shared by all search threads: 32-byte clusters of
// three 10-byte entries, probed and written without locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/bitboard.h"
#include "board/types.h"
#include "platform/assert.h"
#include "search/search_settings.h"

enum : int { BOUND_NONE = 0, BOUND_UPPER = 1, BOUND_LOWER = 2, BOUND_EXACT = 3 };

// Depth stored with an entry that carries only a static evaluation.
enum : int { DEPTH_NONE = -6 };

struct TTEntry {
  uint16_t key16;  // top 16 bits of the key; 0 = empty
  uint16_t move16;
  int16_t value16;
  int16_t eval16;
  uint8_t genBound8;  // generation in bits 2-7, bound in bits 0-1
  int8_t depth8;
};
static_assert(sizeof(TTEntry) == 10, "TTEntry must pack into 10 bytes");

// Two clusters share a cache line, so a probe touches one line.
struct alignas(32) TTCluster {
  TTEntry entry[3];
  char padding[2];
};
static_assert(sizeof(TTCluster) == 32, "TTCluster must be 32 bytes");

struct TranspositionTable {
  uint64_t mask;  // clusters - 1
  TTCluster *table;
  void *mem;            // base of the allocation; null when none
  uint8_t generation8;  // multiple of 4
  size_t alloc_size;    // bytes mapped at mem
  int64_t size_mb;      // the size asked for when the table was made
};

extern TranspositionTable TT;

// Every function takes the table it works on; the forms without one use TT.
inline TTEntry *tt_first_entry(const TranspositionTable *t, Key key) {
  return &t->table[key & t->mask].entry[0];
}
inline TTEntry *tt_first_entry(Key key) { return tt_first_entry(&TT, key); }

inline void tt_prefetch(const TranspositionTable *t, Key key) { prefetch(tt_first_entry(t, key)); }
inline void tt_prefetch(Key key) { tt_prefetch(&TT, key); }

// Start of a search: entries written before now age by one generation.
inline void tt_new_search(TranspositionTable *t) { t->generation8 += 4; }
inline void tt_new_search() { tt_new_search(&TT); }

// Returns the entry of the key, or the slot to overwrite when the position
// is absent. *found is the entry's key16 on a hit, else 0.
inline TTEntry *tt_probe(TranspositionTable *t, Key key, int *found) {
  TTEntry *tte = tt_first_entry(t, key);
  uint16_t key16 = uint16_t(key >> 48);
  for (int i = 0; i < 3; i++) {
    if (tte[i].key16 == 0) {
      *found = 0;
      return &tte[i];
    }
    if (tte[i].key16 == key16) {
      if ((tte[i].genBound8 & 0xFC) != t->generation8)
        tte[i].genBound8 = uint8_t(t->generation8 | (tte[i].genBound8 & 3));
      *found = tte[i].key16;
      return &tte[i];
    }
  }
  // Replace the shallowest entry, counting 8 plies per generation of age;
  // 259 keeps the difference positive across the wrap and the bound bits
  // from borrowing.
  TTEntry *replace = tte;
  for (int i = 1; i < 3; i++)
    if (tte[i].depth8 - 2 * ((259 + t->generation8 - tte[i].genBound8) & 0xFC) <
        replace->depth8 - 2 * ((259 + t->generation8 - replace->genBound8) & 0xFC))
      replace = &tte[i];
  *found = 0;
  return replace;
}

inline TTEntry *tt_probe(Key key, int *found) { return tt_probe(&TT, key, found); }

// Writes a result into the entry that tt_probe returned for the same key.
inline void tte_save(TTEntry *tte, Key key, Value value, int bound, Depth depth, Move move,
                     Value eval, uint8_t generation8) {
  // Mate scores are stored relative to the entry's position, so they reach
  // VALUE_MATE itself.
  TARVIK_ASSERT(value == VALUE_NONE || (value >= -VALUE_MATE && value <= VALUE_MATE));
  TARVIK_ASSERT(eval == VALUE_NONE || (eval > -VALUE_INFINITE && eval < VALUE_INFINITE));
  TARVIK_ASSERT(depth >= DEPTH_NONE && depth <= INT8_MAX);
  TARVIK_ASSERT(bound >= BOUND_NONE && bound <= BOUND_EXACT);
  uint16_t key16 = uint16_t(key >> 48);
  // A store without a move keeps the move of the same position.
  if (move || key16 != tte->key16)
    tte->move16 = uint16_t(move);
  // A shallower non-exact result does not overwrite a deeper one.
  if (key16 != tte->key16 || depth > tte->depth8 - 4 || bound == BOUND_EXACT) {
    tte->key16 = key16;
    tte->value16 = int16_t(value);
    tte->eval16 = int16_t(eval);
    tte->genBound8 = uint8_t(generation8 | bound);
    tte->depth8 = int8_t(depth);
  }
}

inline void tte_save(TTEntry *tte, Key key, Value value, int bound, Depth depth, Move move,
                     Value eval) {
  tte_save(tte, key, value, bound, depth, move, eval, TT.generation8);
}

inline int tte_bound(const TTEntry *tte) { return tte->genBound8 & 3; }

// Mate scores are stored relative to the stored position, read back
// relative to the root.
inline Value value_to_tt(Value v, int ply) {
  return v >= VALUE_MATE_IN_MAX_PLY ? v + ply : v <= VALUE_MATED_IN_MAX_PLY ? v - ply : v;
}

inline Value value_from_tt(Value v, int ply) {
  return v == VALUE_NONE               ? VALUE_NONE
         : v >= VALUE_MATE_IN_MAX_PLY  ? v - ply
         : v <= VALUE_MATED_IN_MAX_PLY ? v + ply
                                       : v;
}

// Per-mille estimate of the entries written in the current search.
int tt_hashfull();

// Frees the old table and allocates an empty, committed one of the largest
// power of two of clusters that fits size_mb, in large pages when
// `placement` asks for them, and says on standard output how a large-page
// request went. When the memory cannot be had, an empty table of the
// previous size takes its place (with an info string), or one of TT_START_MB
// when there was none; exits with status 1 when even that fails. Returns
// the size in effect, which the caller keeps as the request so that a
// refused size is not tried again.
int64_t tt_allocate(int64_t size_mb);
void tt_free();
void tt_clear();

// A table of one's own (ordinary pages, no messages): false when the memory
// cannot be had. Freed with tt_table_free, cleared with tt_table_clear.
bool tt_table_alloc(TranspositionTable *t, int64_t size_mb);
void tt_table_free(TranspositionTable *t);
void tt_table_clear(TranspositionTable *t);
