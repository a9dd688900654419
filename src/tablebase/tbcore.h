// Tablebase registry, file mapping, file parsing and the value decoder.
// Internal to the tablebase module; the probes are in tbprobe.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "board/position.h"
#include "platform/file_map.h"

constexpr int TBPIECES = 6;        // most pieces in a table, kings included
constexpr int TBMAX_PIECE = 254;   // registry capacity: pawnless materials
constexpr int TBMAX_PAWN = 256;    // registry capacity: materials with pawns
constexpr int TBHASHBITS = 10;     // the top bits of a material key choose its bucket
constexpr int HSHMAX = 5;          // slots per bucket
constexpr int DTZ_ENTRIES = 64;    // DTZ tables kept open
constexpr int TB_NAME_MAX = 4096;  // full file-name buffer, terminator included

// Decoding structure of one sub-table. Everything the decoder reads from the
// file is checked against the bounds kept here, so a damaged file can give
// wrong values but never a read outside the mapping.
struct PairsTable {
  const uint8_t *index_table;  // 6 bytes per 2^index_bits positions: block, offset in it
  const uint8_t *size_table;   // 16 bits per block: values it holds, minus one
  const uint8_t *blocks;       // compressed data, 2^block_bits bytes per block
  const uint8_t *sym_offsets;  // 16-bit first symbols, from code length min_len up
  // Values each symbol expands to, minus one; stored right after the
  // structure.
  uint8_t *sym_len;
  // 3 bytes per symbol: two 12-bit children; a leaf has right child 0xFFF
  // and its value in byte 0.
  const uint8_t *sym_pairs;
  // block_bits and index_bits are log2 sizes. index_bits 0 marks a table of
  // one value, kept in min_len; otherwise min_len and max_len are the
  // shortest and longest code lengths in bits.
  int block_bits, index_bits, min_len;
  int max_len;
  uint32_t num_syms;
  uint32_t num_blocks;   // real data blocks
  uint32_t num_sizes;    // size-table entries (real and extra blocks)
  uint64_t num_indices;  // entries of the index table
  const uint8_t *file_end;
  uint64_t len_base[32];  // lowest code of each length from min_len up, left-aligned
};

// Header common to the four entry kinds.
struct TbEntry {
  const uint8_t *file_data;  // the mapped file; null while unmapped
  Key key;                   // material key of the name as written (White first)
  MapHandle map_handle;
  std::atomic<uint8_t> loaded;  // parsed (WDL entries); published with release
  uint8_t num_pieces;
  uint8_t symmetric;  // the same material on both sides
  uint8_t with_pawns;
  uint64_t file_size;
};

// The decoding fields, per side to move of the table ([2]) and per file of
// the leading pawn (files[4], a to d):
//   lead_kind    pieces encoded together first: 0 three unique pieces, 2
//                the two kings (when no other piece is unique)
//   pawn_counts  pawns of the leading colour (of the colours with pawns, the
//                one with fewer), then of the other
//   pairs        the sub-table's decoder
//   piece_order  piece codes in the order the table encodes them; colour bit
//                8 is the table's second side
//   group_sizes  at the first index of each group of like pieces, its size
//   factors      what each group's index is multiplied by in the table index
//   dtz_flags    bit 0 the side to move the DTZ table holds, bit 1 value maps
//                present, bit 2 (wins) and bit 3 (losses) stored in plies
//                rather than in moves
//   map_offsets, map_sizes, value_map   the DTZ value maps (win, loss, cursed
//                win, blessed loss): where each starts and its length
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

// Registered WDL tables (TBnum_* in use), found through TB_hash under the
// material key of either colour.
extern WdlPieceEntry TB_piece[TBMAX_PIECE];
extern WdlPawnEntry TB_pawn[TBMAX_PAWN];
extern int TBnum_piece, TBnum_pawn;
extern TbHashSlot TB_hash[1 << TBHASHBITS][HSHMAX];
// Open DTZ tables, the most recently used first (key1 its own material
// key, key2 the colour-swapped one).
extern DtzCacheSlot DTZ_table[DTZ_ENTRIES];
extern std::mutex TB_mutex;

// Index tables.
extern int32_t binomial[5][64];  // [k - 1][n] = n choose k
// Leading pawns (the first k + 1 of them): pawnidx[k][flap of the first] is
// where its placements start within its file; pfactor[k][file] how many
// there are.
extern int32_t pawnidx[5][24];
extern int32_t pfactor[5][4];
// Index of the king pair: first king on the triangle square t (b1, c1, d1,
// c2, d2, d3, a1, b2, c3, d4), second on s; -1 where they touch.
extern int16_t KK_idx[10][64];
// Two numberings of the pawn squares (ranks 2 to 7, the file folded onto a
// to d): ptwist orders the further leading pawns for their index, flap
// (a2..a7 0..5, b2..b7 6..11, ...) picks and places the first one.
extern uint8_t ptwist[64];
extern uint8_t flap[64];
extern const uint8_t file_to_file[8];  // a file folded onto a to d

constexpr Key TB_KEY_KK = 2;  // the two bare kings

// ---- Registry and mapping ----
void tb_init_indices();
// Calls fn for every candidate table name, in registration order.
void tb_enumerate_names(void (*fn)(const char *name));
FileHandle open_tb(const char *name, const char *suffix);
const uint8_t *map_file(const char *name, const char *suffix, MapHandle *map_handle,
                        uint64_t *size);
void free_wdl_entry(TbEntry *entry);
void free_dtz_entry(TbEntry *entry);
// Table name (such as KRvK) and material key of the position, with the
// colours exchanged when mirror is set.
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
