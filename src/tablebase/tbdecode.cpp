// Tablebase file parsing, the compressed-value decoder and the index
// encoders. Nothing read from a file is trusted: every region must lie inside
// the mapping and every table index is checked before use.
#include <cstdlib>
#include <cstring>

#include "tablebase/tbcore.h"

// Turns a position into an index and the index into the value stored for it. tb_init_indices has
// to run first, because the encoders and the size calculations read the tables it fills. A load
// function then walks the mapped file with a Reader and gives the entry its piece orders, group
// sizes, factors and PairsTables. For a probe, encode_piece, or leading_pawn_file followed by
// encode_pawn, combines the squares with those sizes and factors, and decompress_pairs looks up
// the result. Factors and encoders must count placements alike, so they can only be changed
// together.
int32_t binomial[5][64];
int32_t pawnidx[5][24];
int32_t pfactor[5][4];
int16_t KK_idx[10][64];

// Square tables of the pawnless encoding: offdiag the side of the a1-h8
// diagonal (+1 above, -1 below, 0 on it), flipdiag the mirror in it, diag
// the number of a square on either long diagonal (a1-h8 0..7, h1-a8 8..15),
// lower a number for the 28 squares off the diagonal up to that mirror
// (0..27, the diagonal's 28..35), and triangle the square of the triangle
// a1-d1-d4 a square folds onto (KK_idx's t).
static int8_t offdiag[64];
static uint8_t flipdiag[64], diag[64], lower[64], triangle[64];
static uint8_t invflap[24];  // the square whose flap is j

uint8_t ptwist[64], flap[64];
const uint8_t file_to_file[8] = {0, 1, 2, 3, 3, 2, 1, 0};
// Placements of the leading group, by lead_kind.
static const int pivfac[3] = {31332, 0, 462};

static const int TriangleSquares[10] = {SQ_B1, SQ_C1, SQ_D1, SQ_C2, SQ_D2,
                                        SQ_D3, SQ_A1, SQ_B2, SQ_C3, SQ_D4};

static void init_square_tables() {
  for (int s = 0; s < 64; s++) {
    int r = s >> 3, f = s & 7;
    flipdiag[s] = uint8_t(8 * f + r);
    offdiag[s] = int8_t(r > f ? 1 : r < f ? -1 : 0);
    diag[s] = uint8_t(r == f ? r : r + f == 7 ? 8 + r : 0);
    if (r == f) {
      lower[s] = uint8_t(28 + r);
    } else {
      int lo = r < f ? r : f, hi = r < f ? f : r, v = 0;
      for (int k = 0; k < lo; k++)
        v += 7 - k;
      lower[s] = uint8_t(v + hi - lo - 1);
    }
    // Folds file and rank onto 0..3, then swaps them if the square is above the diagonal. g6
    // becomes b3 and then c2, so its t is 3.
    int ff = f < 7 - f ? f : 7 - f, rr = r < 7 - r ? r : 7 - r;
    if (rr > ff)
      std::swap(ff, rr);
    for (int t = 0; t < 10; t++)
      if (TriangleSquares[t] == rr * 8 + ff)
        triangle[s] = uint8_t(t);
  }
  for (int j = 0; j < 24; j++)
    invflap[j] = uint8_t(8 * (j % 6 + 1) + j / 6);
  // Pawns stand on ranks 2 to 7 only; ranks 1 and 8 stay 0.
  for (int s = 8; s < 56; s++) {
    int r = s >> 3, f = s & 7, m = f < 7 - f ? f : 7 - f;
    // ptwist falls from a2 (47) and h2 (46) up the edge files, then file pair by file pair down to
    // e7 (0), without repeating a number.
    ptwist[s] = uint8_t(47 - 12 * m - 2 * (r - 1) - (f >= 4 ? 1 : 0));
    flap[s] = uint8_t(6 * m + (r - 1));
  }
}

// Numbers the king pairs from 0 to 461. Pairs with both kings on the diagonal are set aside and
// numbered after all the others. The files are indexed by these numbers, so the scan order must
// stay.
static void init_kk_idx() {
  int next = 0;
  bool aside[10][64] = {};
  for (int t = 0; t < 10; t++) {
    int k1 = TriangleSquares[t];
    for (int s2 = 0; s2 < 64; s2++) {
      KK_idx[t][s2] = -1;
      if (s2 == k1 || (std::abs((s2 & 7) - (k1 & 7)) <= 1 && std::abs((s2 >> 3) - (k1 >> 3)) <= 1))
        continue;
      // With the first king on the diagonal, encode_piece flips a second king that is above it, so
      // these pairs keep -1.
      if (t >= 6 && offdiag[s2] > 0)
        continue;
      if (t >= 6 && offdiag[s2] == 0) {
        aside[t][s2] = true;
        continue;
      }
      KK_idx[t][s2] = int16_t(next++);
    }
  }
  for (int t = 6; t < 10; t++)
    for (int s2 = 0; s2 < 64; s2++)
      if (aside[t][s2])
        KK_idx[t][s2] = int16_t(next++);
}

void tb_init_indices() {
  init_square_tables();
  init_kk_idx();
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 64; j++) {
      // binomial[1][5] is 5 * 4 / 2 = 10. When j is at most i, one factor is zero and so is the
      // result. The largest product, for i = 4 and j = 63, still fits in 32 bits.
      uint32_t f = uint32_t(j), l = 1;
      for (int k = 1; k <= i; k++) {
        f *= uint32_t(j - k);
        l *= uint32_t(k + 1);
      }
      binomial[i][j] = int32_t(f / l);
    }
  for (int i = 0; i < 5; i++)
    for (int g = 0; g < 4; g++) {
      // The other leading pawns take squares with a lower ptwist than the first. With two leading
      // pawns, a2 leaves 47 squares and a3 leaves 45, so file a's starts run 0, 47, 92 and so on;
      // the total becomes pfactor.
      int s = 0;
      for (int k = 0; k < 6; k++) {
        pawnidx[i][6 * g + k] = s;
        s += i == 0 ? 1 : binomial[i - 1][ptwist[invflap[6 * g + k]]];
      }
      pfactor[i][g] = s;
    }
}

// ---- Little- and big-endian loads ----

static inline uint16_t rd16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
static inline uint32_t rd32(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Big-endian load of up to 8 bytes; bytes at or past `end` read as zero.
static inline uint64_t rd_be(const uint8_t *p, const uint8_t *end, int bytes) {
  // The fast path knows only 8 and 4 bytes, the sizes in use. If p is already past end, the
  // difference is negative and the byte loop supplies zeros.
  if (end - p >= bytes) {
    if (bytes == 8) {
      uint64_t v;
      memcpy(&v, p, 8);
      return __builtin_bswap64(v);
    }
    uint32_t v;
    memcpy(&v, p, 4);
    return __builtin_bswap32(v);
  }
  uint64_t v = 0;
  for (int i = 0; i < bytes; i++)
    v = (v << 8) | (p + i < end ? p[i] : 0);
  return v;
}

// ---- Decoder ----

int decompress_pairs(const PairsTable *d, uint64_t idx) {
  if (!d->index_bits)
    return d->min_len;

  uint64_t main = idx >> d->index_bits;
  if (main >= d->num_indices)
    return -1;
  // An index entry describes the middle of its span, so the offset is signed. With index_bits 4,
  // position 37 belongs to entry 2 and starts at 5 - 8 = -3, before the entry's own offset is
  // added.
  int64_t lit = int64_t(idx & ((1ULL << d->index_bits) - 1)) - int64_t(1ULL << (d->index_bits - 1));
  const uint8_t *ie = d->index_table + 6 * main;
  uint32_t block = rd32(ie);
  lit += rd16(ie + 4);
  // The index may name an extra block past the real ones; the walk then
  // comes back. Only a real block may be decoded.
  if (block >= d->num_sizes)
    return -1;
  // Size entries are stored minus one: stepping back from lit -3 into a block with entry 99 gives
  // -3 + 100 = 97.
  if (lit < 0) {
    do {
      if (block == 0)
        return -1;
      block--;
      lit += rd16(d->size_table + 2 * block) + 1;
    } while (lit < 0);
  } else {
    while (rd16(d->size_table + 2 * block) < lit) {
      lit -= rd16(d->size_table + 2 * block) + 1;
      if (++block >= d->num_sizes)
        return -1;
    }
  }
  if (block >= d->num_blocks)
    return -1;

  const uint8_t *p = d->blocks + (uint64_t(block) << d->block_bits);
  const uint8_t *end = d->file_end;
  const int m = d->min_len;
  // The next unread bits sit at the top of code. Each pass starts with at least 33 real ones,
  // enough for the longest code, 32 bits.
  uint64_t code = rd_be(p, end, 8);
  p += 8;
  int used = 0;
  uint32_t sym;
  for (;;) {
    // Left-aligned, the longer codes have the lower bases, so the first length whose base doesn't
    // exceed the window is the right one. The longest length has base 0, which ends the search.
    int l = m;
    while (d->len_base[l - m] > code)
      l++;
    sym = rd16(d->sym_offsets + 2 * (l - m)) + uint32_t((code - d->len_base[l - m]) >> (64 - l));
    if (sym >= d->num_syms)
      return -1;
    if (d->sym_len[sym] >= lit)
      break;
    // The wanted value lies beyond this symbol, so its values and its l bits are skipped. lit
    // falls each time, so the loop ends on damaged data too.
    lit -= d->sym_len[sym] + 1;
    code <<= l;
    used += l;
    // With 32 bits spent there is room for four more bytes. At used 40, 24 unread bits remain on
    // top, and the new ones go right below them, shifted by 8.
    if (used >= 32) {
      used -= 32;
      code |= rd_be(p, end, 4) << used;
      if (p < end)
        p += 4;
    }
  }
  // Descends to a single value. The left child covers the first sym_len + 1 values and the right
  // child the rest, so going right subtracts the left child's share.
  while (d->sym_len[sym] != 0) {
    const uint8_t *w = d->sym_pairs + 3 * sym;
    uint32_t left = ((w[1] & 0xF) << 8) | w[0];
    if (d->sym_len[left] >= lit) {
      sym = left;
    } else {
      lit -= d->sym_len[left] + 1;
      sym = (uint32_t(w[2]) << 4) | (w[1] >> 4);
    }
  }
  return d->sym_pairs[3 * sym];
}

// ---- Parsing ----

namespace {
// Cursor over the mapped file. ok turns false at the first overrun and stays false, so a parser
// can make several region calls and test it once at the end.
struct Reader {
  const uint8_t *base;
  uint64_t size;
  uint64_t pos;
  bool ok;
};
}  // namespace

static bool have(Reader &r, uint64_t n) {
  // pos can already be beyond size after align. Comparing n with what remains avoids the overflow
  // that pos + n could have.
  if (r.pos > r.size || n > r.size - r.pos)
    r.ok = false;
  return r.ok;
}

static const uint8_t *region(Reader &r, uint64_t n) {
  if (!have(r, n))
    return nullptr;
  const uint8_t *p = r.base + r.pos;
  r.pos += n;
  return p;
}

// a must be a power of two: pos 70 aligned to 64 becomes 128. The bounds are checked by the next
// region call.
static void align(Reader &r, uint64_t a) { r.pos = (r.pos + a - 1) & ~(a - 1); }

// Expanded lengths of all symbols, children first, rejecting references out
// of range and cycles (which would make the descent endless).
static bool calc_symlens(PairsTable *t) {
  uint32_t n = t->num_syms;
  uint8_t state[4096] = {};  // 0 new, 1 on the stack, 2 done
  uint16_t stack[4096];
  for (uint32_t s0 = 0; s0 < n; s0++) {
    if (state[s0])
      continue;
    int sp = 0;
    stack[sp++] = uint16_t(s0);
    state[s0] = 1;
    while (sp) {
      uint32_t s = stack[sp - 1];
      const uint8_t *w = t->sym_pairs + 3 * s;
      uint32_t right = (uint32_t(w[2]) << 4) | (w[1] >> 4);
      if (right == 0xFFF) {
        t->sym_len[s] = 0;
        state[s] = 2;
        sp--;
        continue;
      }
      uint32_t left = ((w[1] & 0xF) << 8) | w[0];
      if (left >= n || right >= n)
        return false;
      bool pushed = false;
      for (uint32_t c : {left, right}) {
        // Only one child is pushed at a time, so the stack is the path from s0, and a child in
        // state 1 is an ancestor.
        if (state[c] == 1)
          return false;
        if (state[c] == 0) {
          state[c] = 1;
          stack[sp++] = uint16_t(c);
          pushed = true;
          break;
        }
      }
      if (pushed)
        continue;
      // Lengths are kept minus one: children of 3 and 4 values, stored as 2 and 3, give 6, which
      // stands for 7.
      t->sym_len[s] = uint8_t(t->sym_len[left] + t->sym_len[right] + 1);
      state[s] = 2;
      sp--;
    }
  }
  return true;
}

// Reads one sub-table header and steps past it. size receives the byte lengths of the index, size
// and block regions; the caller claims those later, because they come after all the headers. Null
// means a malformed header, otherwise the caller's entry owns the result.
static PairsTable *setup_pairs(Reader &r, uint64_t tb_size, uint64_t size[3], uint8_t *flags,
                               bool wdl) {
  if (!have(r, 2))
    return nullptr;
  const uint8_t *d = r.base + r.pos;
  *flags = d[0];
  if (d[0] & 0x80) {
    if (wdl && d[1] > 4)
      return nullptr;
    PairsTable *t = static_cast<PairsTable *>(calloc(1, sizeof(PairsTable)));
    t->index_bits = 0;
    t->min_len = wdl ? d[1] : 0;
    size[0] = size[1] = size[2] = 0;
    r.pos += 2;
    return t;
  }
  if (!have(r, 12))
    return nullptr;
  int block_bits = d[1], index_bits = d[2], max_len = d[8], min_len = d[9];
  uint32_t real_blocks = rd32(d + 4), extra_blocks = d[3];
  // These limits keep the decoder's shifts defined, the code lengths within the 32 entries of
  // len_base, and a code within one refill.
  if (index_bits < 1 || index_bits > 40 || block_bits > 32 || min_len < 1 || max_len > 32 ||
      min_len > max_len || real_blocks == 0)
    return nullptr;
  int h = max_len - min_len + 1;
  if (!have(r, 12 + 2 * h))
    return nullptr;
  uint32_t num_syms = rd16(d + 10 + 2 * h);
  // Three bytes per symbol, with a pad byte for an odd count: h = 5 and 101 symbols give 12 + 10 +
  // 303 + 1 = 326.
  uint64_t hdr_len = 12 + 2 * h + 3 * uint64_t(num_syms) + (num_syms & 1);
  if (num_syms == 0 || num_syms > 4096 || !have(r, hdr_len))
    return nullptr;

  PairsTable *t = static_cast<PairsTable *>(calloc(1, sizeof(PairsTable) + num_syms));
  t->sym_len = reinterpret_cast<uint8_t *>(t + 1);
  t->block_bits = block_bits;
  t->index_bits = index_bits;
  t->min_len = min_len;
  t->max_len = max_len;
  t->num_syms = num_syms;
  t->num_blocks = real_blocks;
  t->num_sizes = real_blocks + extra_blocks;
  t->sym_offsets = d + 10;
  t->sym_pairs = d + 12 + 2 * h;
  t->file_end = r.base + r.size;
  if (!calc_symlens(t)) {
    free(t);
    return nullptr;
  }
  // Works back from the longest length, whose base is 0. If that length has six codes, 0 to 5, the
  // next shorter one starts at (0 + 6) / 2 = 3. The shifts afterwards align the bases with the
  // decoder's 64-bit window.
  t->len_base[h - 1] = 0;
  for (int i = h - 2; i >= 0; i--)
    t->len_base[i] = (t->len_base[i + 1] + uint64_t(int64_t(rd16(t->sym_offsets + 2 * i)) -
                                                    rd16(t->sym_offsets + 2 * (i + 1)))) /
                     2;
  for (int i = 0; i < h; i++)
    t->len_base[i] <<= 64 - (min_len + i);

  t->num_indices = (tb_size + (1ULL << index_bits) - 1) >> index_bits;
  size[0] = 6 * t->num_indices;
  size[1] = 2 * (uint64_t(real_blocks) + extra_blocks);
  size[2] = uint64_t(real_blocks) << block_bits;
  r.pos += hdr_len;
  return t;
}

// Material of a table from its key: count of each piece code (colour bit 8 =
// the table's second side).
static void key_counts(Key key, int counts[16]) {
  static const int shift[16] = {0, 8, 12, 16, 20, 24, 0, 0, 0, 28, 32, 36, 40, 44, 0, 0};
  for (int pc = 0; pc < 16; pc++)
    counts[pc] = shift[pc] ? int((key >> shift[pc]) & 15) : 0;
  counts[W_KING] = counts[B_KING] = 1;
}

// The order must list every piece of the material exactly once, equal pieces
// next to each other: square collection and encoding rely on it.
static bool valid_order(const TbEntry *e, const uint8_t *order) {
  int counts[16];
  key_counts(e->key, counts);
  bool seen[16] = {};
  int n = e->num_pieces;
  for (int i = 0; i < n;) {
    int pc = order[i];
    if (seen[pc] || counts[pc] == 0)
      return false;
    seen[pc] = true;
    int j = i;
    while (j < n && order[j] == pc)
      j++;
    if (j - i != counts[pc])
      return false;
    i = j;
  }
  return true;
}

// Adds to valid_order that the leading pawns come first and the other colour's pawns right after
// them. The loaders pass the same lead for all files and sides, so these must agree on the leading
// colour.
static bool valid_pawn_order(const TbEntry *e, const uint8_t *pawn_counts, int lead,
                             const uint8_t *order) {
  int counts[16];
  key_counts(e->key, counts);
  if (!valid_order(e, order) || type_of(lead) != PAWN || counts[lead] != pawn_counts[0] ||
      order[0] != lead)
    return false;
  return pawn_counts[1] == 0 || order[pawn_counts[0]] == (lead ^ 8);
}

// A group's size stands at its first index, with zeros elsewhere: the order K, k, B, R, R with
// lead_kind 0 gives 3 0 0 2 0.
static void set_norm_piece(int n, int lead_kind, const uint8_t *order, uint8_t *gs) {
  memset(gs, 0, TBPIECES);
  gs[0] = lead_kind == 0 ? 3 : 2;
  for (int i = gs[0]; i < n; i += gs[i])
    for (int j = i; j < n && order[j] == order[i]; j++)
      gs[i]++;
}

static void set_norm_pawn(int n, const uint8_t *pawn_counts, const uint8_t *order, uint8_t *gs) {
  memset(gs, 0, TBPIECES);
  gs[0] = pawn_counts[0];
  if (pawn_counts[1])
    gs[pawn_counts[0]] = pawn_counts[1];
  for (int i = pawn_counts[0] + pawn_counts[1]; i < n; i += gs[i])
    for (int j = i; j < n && order[j] == order[i]; j++)
      gs[i]++;
}

static uint32_t subfactor(uint32_t k, uint32_t n) {
  uint32_t f = n, l = 1;
  for (uint32_t i = 1; i < k; i++) {
    f *= n - i;
    l *= i + 1;
  }
  return f / l;
}

// Returns the table size, 0 when the order byte never comes up.
static uint64_t calc_factors_piece(uint32_t *factors, int n, int order, const uint8_t *gs,
                                   int lead_kind) {
  int i = gs[0], free_sq = 64 - i;
  uint64_t f = 1;
  bool lead_set = false;
  // order is the leading group's turn; the other groups follow in sequence. For sizes 3 0 0 2 0
  // and order 0, factors[0] is 1, factors[3] is 31332, and the table size is 31332 * (61 * 60 / 2)
  // = 57337560.
  for (int k = 0;; k++) {
    if (k == order) {
      factors[0] = uint32_t(f);
      f *= pivfac[lead_kind];
      lead_set = true;
    } else if (i >= n) {
      break;
    } else {
      factors[i] = uint32_t(f);
      f *= subfactor(gs[i], free_sq);
      free_sq -= gs[i];
      i += gs[i];
    }
  }
  return lead_set ? f : 0;
}

// Here two groups have a turn of their own: order for the leading pawns and order2 for the other
// pawns, 15 if there are none. If both name the same turn, one group is never placed and the 0
// returned makes the loader fail.
static uint64_t calc_factors_pawn(uint32_t *factors, int n, int order, int order2,
                                  const uint8_t *gs, int file) {
  int i = gs[0];
  if (order2 < 15)
    i += gs[i];
  int free_sq = 64 - i;
  uint64_t f = 1;
  bool lead_set = false, second_set = order2 == 15;
  for (int k = 0;; k++) {
    if (k == order) {
      factors[0] = uint32_t(f);
      f *= pfactor[gs[0] - 1][file];
      lead_set = true;
    } else if (k == order2) {
      factors[gs[0]] = uint32_t(f);
      f *= subfactor(gs[gs[0]], 48 - gs[0]);
      second_set = true;
    } else if (i >= n) {
      break;
    } else {
      factors[i] = uint32_t(f);
      f *= subfactor(gs[i], free_sq);
      free_sq -= gs[i];
      i += gs[i];
    }
  }
  return lead_set && second_set ? f : 0;
}

// Each order byte serves two sides, the low four bits side 0 and the high four side 1. The file
// holds the headers of all sides, then their index tables, size tables and blocks, so the loops
// can't be merged. A region may come back null; only r.ok at the end tells.
static bool load_wdl_piece(WdlPieceEntry *e, Reader &r, bool split) {
  const TbEntry *h = &e->hdr;
  int n = h->num_pieces, sides = split ? 2 : 1;
  if (n < 3 || n > TBPIECES)
    return false;
  const uint8_t *d = region(r, 1 + n);
  if (!d)
    return false;
  int order[2] = {d[0] & 15, d[0] >> 4};
  for (int i = 0; i < n; i++) {
    e->piece_order[0][i] = d[1 + i] & 15;
    e->piece_order[1][i] = d[1 + i] >> 4;
  }
  align(r, 2);
  uint64_t tb_size[2], size[2][3];
  for (int s = 0; s < sides; s++) {
    if (!valid_order(h, e->piece_order[s]))
      return false;
    set_norm_piece(n, e->lead_kind, e->piece_order[s], e->group_sizes[s]);
    tb_size[s] = calc_factors_piece(e->factors[s], n, order[s], e->group_sizes[s], e->lead_kind);
    if (!tb_size[s])
      return false;
  }
  uint8_t flags;
  for (int s = 0; s < sides; s++)
    if (!(e->pairs[s] = setup_pairs(r, tb_size[s], size[s], &flags, true)))
      return false;
  for (int s = 0; s < sides; s++)
    e->pairs[s]->index_table = region(r, size[s][0]);
  for (int s = 0; s < sides; s++)
    e->pairs[s]->size_table = region(r, size[s][1]);
  for (int s = 0; s < sides; s++) {
    align(r, 64);
    e->pairs[s]->blocks = region(r, size[s][2]);
  }
  return r.ok;
}

static bool load_wdl_pawn(WdlPawnEntry *e, Reader &r, bool split) {
  const TbEntry *h = &e->hdr;
  int n = h->num_pieces, sides = split ? 2 : 1;
  if (n < 3 || n > TBPIECES)
    return false;
  int ob = e->pawn_counts[1] > 0 ? 2 : 1;
  int order[4][2], order2[4][2];
  for (int f = 0; f < 4; f++) {
    const uint8_t *d = region(r, ob + n);
    if (!d)
      return false;
    order[f][0] = d[0] & 15;
    order[f][1] = d[0] >> 4;
    order2[f][0] = ob == 2 ? d[1] & 15 : 15;
    order2[f][1] = ob == 2 ? d[1] >> 4 : 15;
    for (int i = 0; i < n; i++) {
      e->files[f].piece_order[0][i] = d[ob + i] & 15;
      e->files[f].piece_order[1][i] = d[ob + i] >> 4;
    }
  }
  align(r, 2);
  uint64_t tb_size[4][2], size[4][2][3];
  int lead = e->files[0].piece_order[0][0];
  for (int f = 0; f < 4; f++)
    for (int s = 0; s < sides; s++) {
      WdlPawnFile *pf = &e->files[f];
      if (!valid_pawn_order(h, e->pawn_counts, lead, pf->piece_order[s]))
        return false;
      set_norm_pawn(n, e->pawn_counts, pf->piece_order[s], pf->group_sizes[s]);
      tb_size[f][s] =
          calc_factors_pawn(pf->factors[s], n, order[f][s], order2[f][s], pf->group_sizes[s], f);
      if (!tb_size[f][s])
        return false;
    }
  uint8_t flags;
  for (int f = 0; f < 4; f++)
    for (int s = 0; s < sides; s++)
      if (!(e->files[f].pairs[s] = setup_pairs(r, tb_size[f][s], size[f][s], &flags, true)))
        return false;
  for (int f = 0; f < 4; f++)
    for (int s = 0; s < sides; s++)
      e->files[f].pairs[s]->index_table = region(r, size[f][s][0]);
  for (int f = 0; f < 4; f++)
    for (int s = 0; s < sides; s++)
      e->files[f].pairs[s]->size_table = region(r, size[f][s][1]);
  for (int f = 0; f < 4; f++)
    for (int s = 0; s < sides; s++) {
      align(r, 64);
      e->files[f].pairs[s]->blocks = region(r, size[f][s][2]);
    }
  return r.ok;
}

// Needs the key, the piece counts and file_size in the entry beforehand. After a failure, the
// sub-tables set up so far stay in the entry for free_wdl_entry to release.
bool load_wdl_table(TbEntry *entry, const uint8_t *data) {
  Reader r{data, entry->file_size, 4, true};
  const uint8_t *flags = region(r, 1);
  if (!flags || bool(*flags & 2) != bool(entry->with_pawns))
    return false;
  bool split = *flags & 1;
  if (!split && !entry->symmetric)
    return false;
  if (entry->with_pawns)
    return load_wdl_pawn(reinterpret_cast<WdlPawnEntry *>(entry), r, split);
  return load_wdl_piece(reinterpret_cast<WdlPieceEntry *>(entry), r, split);
}

// Four value maps: a length byte and that many values each.
static bool read_value_maps(Reader &r, const uint8_t *map_start, uint16_t offsets[4],
                            uint8_t sizes[4]) {
  for (int i = 0; i < 4; i++) {
    const uint8_t *len = region(r, 1);
    if (!len || !region(r, *len))
      return false;
    // Points past the length byte: if the first map has 5 values, the first two offsets are 1 and
    // 7.
    offsets[i] = uint16_t(len + 1 - map_start);
    sizes[i] = *len;
  }
  return true;
}

// Only one side to move is stored, so the low four bits are enough. lead_kind must already be set.
// The value maps, if present, lie between the header and the index table.
static bool load_dtz_piece(DtzPieceEntry *e, Reader &r) {
  const TbEntry *h = &e->hdr;
  int n = h->num_pieces;
  if (n < 3 || n > TBPIECES)
    return false;
  const uint8_t *d = region(r, 1 + n);
  if (!d)
    return false;
  int order = d[0] & 15;
  for (int i = 0; i < n && i < TBPIECES; i++)
    e->piece_order[i] = d[1 + i] & 15;
  align(r, 2);
  if (!valid_order(h, e->piece_order))
    return false;
  set_norm_piece(n, e->lead_kind, e->piece_order, e->group_sizes);
  uint64_t tb_size = calc_factors_piece(e->factors, n, order, e->group_sizes, e->lead_kind);
  uint64_t size[3];
  if (!tb_size || !(e->pairs = setup_pairs(r, tb_size, size, &e->dtz_flags, false)))
    return false;
  if (e->dtz_flags & 2) {
    e->value_map = r.base + r.pos;
    if (!read_value_maps(r, e->value_map, e->map_offsets, e->map_sizes))
      return false;
    align(r, 2);
  }
  e->pairs->index_table = region(r, size[0]);
  e->pairs->size_table = region(r, size[1]);
  align(r, 64);
  e->pairs->blocks = region(r, size[2]);
  return r.ok;
}

static bool load_dtz_pawn(DtzPawnEntry *e, Reader &r) {
  const TbEntry *h = &e->hdr;
  int n = h->num_pieces;
  if (n < 3 || n > TBPIECES)
    return false;
  int ob = e->pawn_counts[1] > 0 ? 2 : 1;
  int order[4], order2[4];
  for (int f = 0; f < 4; f++) {
    const uint8_t *d = region(r, ob + n);
    if (!d)
      return false;
    order[f] = d[0] & 15;
    order2[f] = ob == 2 ? d[1] & 15 : 15;
    for (int i = 0; i < n; i++)
      e->files[f].piece_order[i] = d[ob + i] & 15;
  }
  align(r, 2);
  uint64_t tb_size[4], size[4][3];
  int lead = e->files[0].piece_order[0];
  for (int f = 0; f < 4; f++) {
    DtzPawnFile *pf = &e->files[f];
    if (!valid_pawn_order(h, e->pawn_counts, lead, pf->piece_order))
      return false;
    set_norm_pawn(n, e->pawn_counts, pf->piece_order, pf->group_sizes);
    tb_size[f] = calc_factors_pawn(pf->factors, n, order[f], order2[f], pf->group_sizes, f);
    if (!tb_size[f])
      return false;
  }
  for (int f = 0; f < 4; f++) {
    if (!(e->files[f].pairs = setup_pairs(r, tb_size[f], size[f], &e->dtz_flags[f], false)))
      return false;
    // A symmetric table said to hold the other side to move would send the
    // probe from side to side for ever.
    if (h->symmetric && (e->dtz_flags[f] & 1))
      return false;
  }
  // The files share one base, so offsets keep growing from file to file, and the alignment comes
  // once, after the last map.
  e->value_map = r.base + r.pos;
  for (int f = 0; f < 4; f++)
    if ((e->dtz_flags[f] & 2) &&
        !read_value_maps(r, e->value_map, e->map_offsets[f], e->map_sizes[f]))
      return false;
  align(r, 2);
  for (int f = 0; f < 4; f++)
    e->files[f].pairs->index_table = region(r, size[f][0]);
  for (int f = 0; f < 4; f++)
    e->files[f].pairs->size_table = region(r, size[f][1]);
  for (int f = 0; f < 4; f++) {
    align(r, 64);
    e->files[f].pairs->blocks = region(r, size[f][2]);
  }
  return r.ok;
}

// entry must really be of the DTZ type that with_pawns selects, because the casts depend on it.
bool load_dtz_table(TbEntry *entry, const uint8_t *data) {
  Reader r{data, entry->file_size, 4, true};
  const uint8_t *flags = region(r, 1);
  if (!flags || bool(*flags & 2) != bool(entry->with_pawns))
    return false;
  if (entry->with_pawns)
    return load_dtz_pawn(reinterpret_cast<DtzPawnEntry *>(entry), r);
  return load_dtz_piece(reinterpret_cast<DtzPieceEntry *>(entry), r);
}

// ---- Index encoders ----

// Adds the groups after the leading ones, starting at square i.
static uint64_t encode_rest(int i, int n, const uint8_t *gs, int *sq, const uint32_t *factors,
                            uint64_t idx) {
  while (i < n) {
    int g = gs[i];
    if (g <= 0)
      break;
    for (int j = i; j < i + g; j++)
      for (int k = j + 1; k < i + g; k++)
        if (sq[j] > sq[k])
          std::swap(sq[j], sq[k]);
    uint64_t s = 0;
    // Renumbers each square among those the earlier groups leave free, then ranks the sorted set:
    // free numbers 3 and 7 give 3 + 7 * 6 / 2 = 24.
    for (int m = i; m < i + g; m++) {
      int p = sq[m], below = 0;
      for (int l = 0; l < i; l++)
        below += p > sq[l];
      s += uint64_t(binomial[m - i][p - below]);
    }
    idx += s * factors[i];
    i += g;
  }
  return idx;
}

// Rewrites sq in place. Mirroring brings the first piece onto a1-d4, and then a flip puts the
// first leading piece that is off the diagonal below it.
uint64_t encode_piece(int n, int lead_kind, const uint8_t *gs, int *sq, const uint32_t *factors) {
  if (sq[0] & 4)
    for (int i = 0; i < n; i++)
      sq[i] ^= 7;
  if (sq[0] & 32)
    for (int i = 0; i < n; i++)
      sq[i] ^= 56;
  int i = 0;
  while (i < n && !offdiag[sq[i]])
    i++;
  if (i < (lead_kind == 0 ? 3 : 2) && offdiag[sq[i]] > 0)
    for (int k = 0; k < n; k++)
      sq[k] = flipdiag[sq[k]];

  uint64_t idx;
  if (lead_kind == 0) {
    // Four ranges, chosen by the first piece off the diagonal: a gives 6 * 63 * 62 = 23436
    // placements, b 4 * 28 * 62 = 6944, c 4 * 7 * 28 = 784, and none 4 * 7 * 6 = 168. Together
    // they make pivfac's 31332. ib and ic close the gaps left by earlier pieces.
    int a = sq[0], b = sq[1], c = sq[2];
    int ib = b > a, ic = (c > a) + (c > b);
    if (offdiag[a])
      idx = triangle[a] * 3906 + (b - ib) * 62 + (c - ic);
    else if (offdiag[b])
      idx = 23436 + diag[a] * 1736 + lower[b] * 62 + (c - ic);
    else if (offdiag[c])
      idx = 30380 + diag[a] * 196 + (diag[b] - ib) * 28 + lower[c];
    else
      idx = 31164 + diag[a] * 42 + (diag[b] - ib) * 6 + (diag[c] - ic);
    i = 3;
  } else {
    idx = uint64_t(int64_t(KK_idx[triangle[sq[0]]][sq[1]]));
    i = 2;
  }
  return encode_rest(i, n, gs, sq, factors, idx * factors[0]);
}

// Moves the leading pawn with the lowest flap to the front, where encode_pawn expects it. With
// pawns on c2 (12) and g3 (7), g3 goes first and the result is 1, file b.
int leading_pawn_file(const uint8_t *pawn_counts, int *sq) {
  for (int i = 1; i < pawn_counts[0]; i++)
    if (flap[sq[0]] > flap[sq[i]])
      std::swap(sq[0], sq[i]);
  return file_to_file[sq[0] & 7];
}

// Call leading_pawn_file first, and pass the sizes and factors of the file it returned. The board
// is mirrored only left to right, since pawns make the ranks unequal.
uint64_t encode_pawn(int n, const uint8_t *pawn_counts, const uint8_t *gs, int *sq,
                     const uint32_t *factors) {
  int p0 = pawn_counts[0], p1 = pawn_counts[1];
  if (sq[0] & 4)
    for (int i = 0; i < n; i++)
      sq[i] ^= 7;
  // Descending ptwist gives equal pawns one fixed order. With leading pawns on a2 and a3, the
  // index is 0 + 45 before the factor.
  for (int i = 1; i < p0; i++)
    for (int j = i + 1; j < p0; j++)
      if (ptwist[sq[i]] < ptwist[sq[j]])
        std::swap(sq[i], sq[j]);
  uint64_t idx = uint64_t(pawnidx[p0 - 1][flap[sq[0]]]);
  for (int j = 1; j < p0; j++)
    idx += uint64_t(binomial[p0 - 1 - j][ptwist[sq[j]]]);
  idx *= factors[0];

  int i = p0;
  if (p1 > 0) {
    int t = p0 + p1;
    for (int j = i; j < t; j++)
      for (int k = j + 1; k < t; k++)
        if (sq[j] > sq[k])
          std::swap(sq[j], sq[k]);
    // Like encode_rest, but the further 8 leaves out rank 1: with a leading pawn on a2, another on
    // b2 gets 9 - 1 - 8 = 0.
    uint64_t s = 0;
    for (int m = i; m < t; m++) {
      int p = sq[m], below = 0;
      for (int k = 0; k < i; k++)
        below += p > sq[k];
      s += uint64_t(binomial[m - i][p - below - 8]);
    }
    idx += s * factors[i];
    i = t;
  }
  return encode_rest(i, n, gs, sq, factors, idx);
}
