// Tablebase registry, file mapping, file parsing and the value decoder.
// Internal to the tablebase module; the probes are in tbprobe.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "board/position.h"
#include "platform/file_map.h"

constexpr int TBPIECES = 6;
constexpr int TBMAX_PIECE = 254;
constexpr int TBMAX_PAWN = 256;
constexpr int TBHASHBITS = 10;
constexpr int HSHMAX = 5;
constexpr int DTZ_ENTRIES = 64;
constexpr int TB_NAME_MAX = 4096;  // full file-name buffer, terminator included

// Decoding structure of one sub-table. Everything the decoder reads from the
// file is checked against the bounds kept here, so a damaged file can give
// wrong values but never a read outside the mapping.
struct PairsTable {
  const uint8_t *index_table;
  const uint8_t *size_table;
  const uint8_t *blocks;
  const uint8_t *sym_offsets;  // 16-bit first symbols, from code length min_len up
  uint8_t *sym_len;            // stored right after the structure
  const uint8_t *sym_pairs;
  int block_bits, index_bits, min_len;
  int max_len;
  uint32_t num_syms;
  uint32_t num_blocks;   // real data blocks
  uint32_t num_sizes;    // size-table entries (real and extra blocks)
  uint64_t num_indices;  // entries of the index table
  const uint8_t *file_end;
  uint64_t len_base[32];
};

// Header common to the four entry kinds.
struct TbEntry {
  const uint8_t *file_data;
  Key key;
  MapHandle map_handle;
  std::atomic<uint8_t> loaded;
  uint8_t num_pieces;
  uint8_t symmetric;
  uint8_t with_pawns;
  uint64_t file_size;
};

struct WdlPieceEntry {
  TbEntry hdr;
  uint8_t lead_kind;
  PairsTable *pairs[2];
  uint32_t factors[2][TBPIECES];
  uint8_t piece_order[2][TBPIECES];
  uint8_t group_sizes[2][TBPIECES];
};

struct WdlPawnFile {
  PairsTable *pairs[2];
  uint32_t factors[2][TBPIECES];
  uint8_t piece_order[2][TBPIECES];
  uint8_t group_sizes[2][TBPIECES];
};

struct WdlPawnEntry {
  TbEntry hdr;
  uint8_t pawn_counts[2];
  WdlPawnFile files[4];
};

struct DtzPieceEntry {
  TbEntry hdr;
  uint8_t lead_kind;
  PairsTable *pairs;
  uint32_t factors[TBPIECES];
  uint8_t piece_order[TBPIECES];
  uint8_t group_sizes[TBPIECES];
  uint8_t dtz_flags;
  uint16_t map_offsets[4];
  uint8_t map_sizes[4];
  const uint8_t *value_map;
};

struct DtzPawnFile {
  PairsTable *pairs;
  uint32_t factors[TBPIECES];
  uint8_t piece_order[TBPIECES];
  uint8_t group_sizes[TBPIECES];
};

struct DtzPawnEntry {
  TbEntry hdr;
  uint8_t pawn_counts[2];
  DtzPawnFile files[4];
  uint8_t dtz_flags[4];
  uint16_t map_offsets[4][4];
  uint8_t map_sizes[4][4];
  const uint8_t *value_map;
};

struct TbHashSlot {
  std::atomic<Key> key;  // cleared under TB_mutex while probes may read it
  TbEntry *entry;
};

struct DtzCacheSlot {
  Key key1, key2;
  TbEntry *entry;
};

extern WdlPieceEntry TB_piece[TBMAX_PIECE];
extern WdlPawnEntry TB_pawn[TBMAX_PAWN];
extern int TBnum_piece, TBnum_pawn;
extern TbHashSlot TB_hash[1 << TBHASHBITS][HSHMAX];
extern DtzCacheSlot DTZ_table[DTZ_ENTRIES];
extern std::mutex TB_mutex;

// Index tables.
extern int32_t binomial[5][64];
extern int32_t pawnidx[5][24];
extern int32_t pfactor[5][4];
extern int16_t KK_idx[10][64];
extern uint8_t ptwist[64];
extern uint8_t flap[64];
extern const uint8_t file_to_file[8];

constexpr Key TB_KEY_KK = 2;  // the two bare kings

// ---- Registry and mapping ----
void tb_init_indices();
// Calls fn for every candidate table name, in registration order.
void tb_enumerate_names(void (*fn)(const char *name));
FileHandle open_tb(const char *name, const char *suffix);
const uint8_t *map_file(const char *name, const char *suffix, MapHandle *map_handle, uint64_t *size);
void free_wdl_entry(TbEntry *entry);
void free_dtz_entry(TbEntry *entry);
void prt_str(const Pos *pos, char *name, bool mirror);
Key calc_key(const Pos *pos, bool mirror);
TbEntry *tb_find(Key key, TbHashSlot **slot);
// Drops a table found damaged while probing: prints the message once and
// takes every hash slot of the entry out.
void tb_mark_corrupt(TbEntry *entry);

// ---- Parsing and decoding; false / negative on a malformed file ----
bool load_wdl_table(TbEntry *entry, const uint8_t *data);
bool load_dtz_table(TbEntry *entry, const uint8_t *data);
int decompress_pairs(const PairsTable *table, uint64_t idx);
uint64_t encode_piece(int n, int lead_kind, const uint8_t *group_sizes, int *squares,
                      const uint32_t *factors);
uint64_t encode_pawn(int n, const uint8_t *pawn_counts, const uint8_t *group_sizes, int *squares,
                     const uint32_t *factors);
int leading_pawn_file(const uint8_t *pawn_counts, int *squares);

// Stored DTZ of the position (tbprobe.cpp); success -1 when the table holds
// the other side to move.
int read_dtz_table(Pos *pos, int wdl, int *success);
