/*
 * Evaluates positions with a quantised two-layer network and reads and writes that network's file
 * format. The first layer is a pair of running sums, one per colour's view of the board, which
 * net_update carries from ply to ply by adding and subtracting weight rows. net_evaluate then
 * clips both halves, weights them with the output set chosen by piece count, and rescales the
 * result to a Value. The row and output loops exist in plain and vector form and must agree
 * exactly. A network has to be loaded into net_active before evaluations mean anything.
 */
#include "eval/network.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "platform/memory.h"

EvalSettings eval_settings;
// The weights net_evaluate reads. load_image replaces them as a whole, so a load must not overlap
// an evaluation.
Network net_active;

// ---- Inner loops ----

void net_rows_plain(int16_t *dst, const int16_t *src, const int16_t *const *add, int n_add,
                    const int16_t *const *sub, int n_sub) {
  // Each src element is read before its dst element is written, so dst may be src itself. Wrapping
  // makes the order of adds and subtracts irrelevant: 32767 + 1 becomes -32768, and taking 1 off
  // again gives 32767, so only the final sum has to fit 16 bits.
  for (int i = 0; i < NET_HIDDEN; i++) {
    // Wrapping 16-bit arithmetic, as the vector instructions do.
    uint16_t v = uint16_t(src[i]);
    for (int k = 0; k < n_add; k++)
      v = uint16_t(v + uint16_t(add[k][i]));
    for (int k = 0; k < n_sub; k++)
      v = uint16_t(v - uint16_t(sub[k][i]));
    dst[i] = int16_t(v);
  }
}

// Widens to 32 bits, so the products in net_output_plain are not formed in 16 bits. With a limit
// of 255, -5 gives 0 and 300 gives 255.
static int32_t clipped(int16_t v) { return v < 0 ? 0 : v > NET_QA ? NET_QA : v; }

// The raw weighted sum, still without the bucket's bias and the output scale, which net_evaluate
// applies. Weight half 0 belongs to the side to move and half 1 to the opponent, so swapping us
// and them changes the result.
int32_t net_output_plain(const Network *net, const int16_t *us, const int16_t *them, int bucket) {
  const auto &w = net->out_weight[bucket];
  int32_t sum = 0;
  for (int i = 0; i < NET_HIDDEN; i++) {
    sum += clipped(us[i]) * w[0][i];
    sum += clipped(them[i]) * w[1][i];
  }
  return sum;
}

#if defined(__AVX2__)

const char *net_vector_name() { return "AVX2"; }

void net_rows_vector(int16_t *dst, const int16_t *src, const int16_t *const *add, int n_add,
                     const int16_t *const *sub, int n_sub) {
  // Sixteen sums at a time: NET_HIDDEN must be a multiple of 16, and dst, src and every row must
  // be 32-byte aligned, because the aligned loads and stores fault otherwise.
  for (int i = 0; i < NET_HIDDEN; i += 16) {
    __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i *>(src + i));
    for (int k = 0; k < n_add; k++)
      v = _mm256_add_epi16(v, _mm256_load_si256(reinterpret_cast<const __m256i *>(add[k] + i)));
    for (int k = 0; k < n_sub; k++)
      v = _mm256_sub_epi16(v, _mm256_load_si256(reinterpret_cast<const __m256i *>(sub[k] + i)));
    _mm256_store_si256(reinterpret_cast<__m256i *>(dst + i), v);
  }
}

// Clipped values are at most 255, so the pair sums of madd cannot overflow.
static __m256i half_output(const int16_t *sums, const int16_t *weights, __m256i acc) {
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(NET_QA);
  for (int i = 0; i < NET_HIDDEN; i += 16) {
    __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i *>(sums + i));
    v = _mm256_min_epi16(_mm256_max_epi16(v, zero), top);
    __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i *>(weights + i));
    // madd multiplies sixteen pairs and adds neighbours into eight 32-bit lanes. A pair reaches at
    // most 2 * 255 * 32768 = 16711680 in size, far inside 32 bits. Passing acc in and out lets
    // both halves of the output share the same lanes.
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(v, w));
  }
  return acc;
}

int32_t net_output_vector(const Network *net, const int16_t *us, const int16_t *them, int bucket) {
  __m256i acc = half_output(us, net->out_weight[bucket][0], _mm256_setzero_si256());
  acc = half_output(them, net->out_weight[bucket][1], acc);
  // Folds eight lanes to four, then to one. 0x4E swaps the 64-bit halves and 0xB1 swaps
  // neighbours: lanes 1, 2, 3, 4 become 4, 6, 4, 6 and then 10 everywhere, so the lowest lane
  // holds the total.
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

#elif defined(__SSE2__)

const char *net_vector_name() { return "SSE2"; }

void net_rows_vector(int16_t *dst, const int16_t *src, const int16_t *const *add, int n_add,
                     const int16_t *const *sub, int n_sub) {
  // Eight sums at a time, which asks for 16-byte alignment and a NET_HIDDEN divisible by 8.
  for (int i = 0; i < NET_HIDDEN; i += 8) {
    __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(src + i));
    for (int k = 0; k < n_add; k++)
      v = _mm_add_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i *>(add[k] + i)));
    for (int k = 0; k < n_sub; k++)
      v = _mm_sub_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i *>(sub[k] + i)));
    _mm_store_si128(reinterpret_cast<__m128i *>(dst + i), v);
  }
}

// Same clipping and pairwise sums as the AVX2 form, in four lanes instead of eight; the lanes
// group differently but add up to the same total.
static __m128i half_output(const int16_t *sums, const int16_t *weights, __m128i acc) {
  const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(NET_QA);
  for (int i = 0; i < NET_HIDDEN; i += 8) {
    __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(sums + i));
    v = _mm_min_epi16(_mm_max_epi16(v, zero), top);
    __m128i w = _mm_load_si128(reinterpret_cast<const __m128i *>(weights + i));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(v, w));
  }
  return acc;
}

int32_t net_output_vector(const Network *net, const int16_t *us, const int16_t *them, int bucket) {
  __m128i s = half_output(us, net->out_weight[bucket][0], _mm_setzero_si128());
  s = half_output(them, net->out_weight[bucket][1], s);
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

#elif defined(__ARM_NEON)

const char *net_vector_name() { return "NEON"; }

void net_rows_vector(int16_t *dst, const int16_t *src, const int16_t *const *add, int n_add,
                     const int16_t *const *sub, int n_sub) {
  for (int i = 0; i < NET_HIDDEN; i += 8) {
    int16x8_t v = vld1q_s16(src + i);
    for (int k = 0; k < n_add; k++)
      v = vaddq_s16(v, vld1q_s16(add[k] + i));
    for (int k = 0; k < n_sub; k++)
      v = vsubq_s16(v, vld1q_s16(sub[k] + i));
    vst1q_s16(dst + i, v);
  }
}

static int32x4_t half_output(const int16_t *sums, const int16_t *weights, int32x4_t acc) {
  const int16x8_t zero = vdupq_n_s16(0), top = vdupq_n_s16(NET_QA);
  for (int i = 0; i < NET_HIDDEN; i += 8) {
    int16x8_t v = vminq_s16(vmaxq_s16(vld1q_s16(sums + i), zero), top);
    int16x8_t w = vld1q_s16(weights + i);
    // vmlal widens each product to 32 bits before adding it, so the low and high four elements are
    // taken in separate steps.
    acc = vmlal_s16(acc, vget_low_s16(v), vget_low_s16(w));
    acc = vmlal_s16(acc, vget_high_s16(v), vget_high_s16(w));
  }
  return acc;
}

int32_t net_output_vector(const Network *net, const int16_t *us, const int16_t *them, int bucket) {
  int32x4_t acc = half_output(us, net->out_weight[bucket][0], vdupq_n_s32(0));
  acc = half_output(them, net->out_weight[bucket][1], acc);
  return vaddvq_s32(acc);
}

#else

const char *net_vector_name() { return "none"; }

// Without a known vector unit the vector names fall back to the plain loops, so callers need no
// conditionals of their own.
void net_rows_vector(int16_t *dst, const int16_t *src, const int16_t *const *add, int n_add,
                     const int16_t *const *sub, int n_sub) {
  net_rows_plain(dst, src, add, n_add, sub, n_sub);
}

int32_t net_output_vector(const Network *net, const int16_t *us, const int16_t *them, int bucket) {
  return net_output_plain(net, us, them, bucket);
}

#endif

int32_t net_output(const Network *net, const int16_t *us, const int16_t *them, int bucket) {
  return net_output_vector(net, us, them, bucket);
}

// ---- The running sums ----

void net_refresh(const Network *net, const Pos *pos, NetAccumulator *acc) {
  // Builds both views from nothing: the biases plus one weight row per piece on the board. The
  // result does not depend on what acc held before.
  for (Color c = WHITE; c <= BLACK; c++) {
    const int16_t *rows[32];
    int n = 0;
    int16_t *dst = acc->sum[c];
    memcpy(dst, net->ft_bias, sizeof(net->ft_bias));
    for (Bitboard b = pieces(pos); b;) {
      Square s = pop_lsb(&b);
      rows[n++] = net->ft_weight[net_feature(c, piece_on(pos, s), s)];
      // pop_lsb has already removed the square, so an empty b marks the last piece and flushes the
      // remaining rows. A full buffer is flushed too, so rows cannot overrun. An empty board skips
      // the loop and leaves just the biases.
      if (n == 32 || !b) {
        net_rows_vector(dst, dst, rows, n, nullptr, 0);
        n = 0;
      }
    }
  }
  // Set after both colours are finished, since net_update takes a marked entry as complete.
  acc->computed = 1;
}

// The sums of a ply from those of the ply before and the move between.
static void apply_changes(const Network *net, const PieceChanges &d, const NetAccumulator *prev,
                          NetAccumulator *cur) {
  // The same piece and square select a different row for each colour's view, so the rows are
  // gathered twice.
  for (Color c = WHITE; c <= BLACK; c++) {
    // Each list holds four rows, so a record may carry at most four changes.
    const int16_t *add[4], *sub[4];
    int n_add = 0, n_sub = 0;
    // A change without a from square is a piece that appears, one without a to square is a piece
    // that vanishes. A capture recorded as a mover with both squares and a victim with only from
    // gives one add and two subtracts. A count of 0 copies the previous sums unchanged.
    for (int i = 0; i < d.count; i++) {
      if (d.from[i] != CHANGE_NO_SQUARE)
        sub[n_sub++] = net->ft_weight[net_feature(c, d.piece[i], d.from[i])];
      if (d.to[i] != CHANGE_NO_SQUARE)
        add[n_add++] = net->ft_weight[net_feature(c, d.piece[i], d.to[i])];
    }
    net_rows_vector(cur->sum[c], prev->sum[c], add, n_add, sub, n_sub);
  }
  cur->computed = 1;
}

// Brings the top entry up to date lazily: it looks down for the nearest computed entry and replays
// the recorded moves from there. The entries passed on the way are marked computed as well, so
// later calls can start from them.
const NetAccumulator *net_update(const Network *net, const Pos *pos, NetStack *ns) {
  NetAccumulator *cur = &ns->acc[ns->top];
  if (cur->computed)
    return cur;
  int last = ns->top;
  while (last > 0 && !ns->acc[last].computed)
    last--;
  // With nothing computed below, the board as it stands is summed afresh.
  if (!ns->acc[last].computed) {
    // Only the top entry can be filled here, because pos shows the current board and not those of
    // the plies below.
    net_refresh(net, pos, cur);
    return cur;
  }
  // Record i of the stack goes with the position record top - i plies back.
  const Stack *st = pos->st - (ns->top - last);
  // With top 5 and entry 3 computed, st starts two records back; the pre-increment then gives the
  // records of plies 4 and 5. This needs the position records to lie next to each other in memory,
  // and the loop must run upwards because each step reads the sums of the one before.
  for (int i = last + 1; i <= ns->top; i++)
    apply_changes(net, (++st)->changed, &ns->acc[i - 1], &ns->acc[i]);
  return cur;
}

// Returns the value from the side to move's point of view. A null ns is allowed and costs a full
// refresh into a local accumulator.
Value net_evaluate(const Pos *pos, NetStack *ns) {
  const Network *net = &net_active;
  const Color us = stm(pos);
  const int bucket = net_bucket(popcount(pieces(pos)));
  int32_t out;
  if (ns) {
    const NetAccumulator *a = net_update(net, pos, ns);
    out = net_output(net, a->sum[us], a->sum[us ^ 1], bucket);
  } else {
    NetAccumulator a;
    net_refresh(net, pos, &a);
    out = net_output(net, a.sum[us], a.sum[us ^ 1], bucket);
  }
  // Sums and biases are in units of NET_QA * NET_QB. Multiplying by the scale before dividing
  // keeps the precision, and needs 64 bits; the division truncates towards zero.
  int64_t v = (int64_t(out) + net->out_bias[bucket]) * net->scale / (NET_QA * NET_QB);
  // Far from the mate scores, whatever the weights say.
  const int64_t limit = VALUE_MATE_IN_MAX_PLY - 1;
  return Value(v > limit ? limit : v < -limit ? -limit : v);
}

// Returns null when memory is short. The reset comes first because net_update reads the computed
// marks. Release the stack with net_stack_free, which passes the same size back.
NetStack *net_stack_alloc() {
  NetStack *ns = static_cast<NetStack *>(placed_alloc(sizeof(NetStack)));
  if (ns)
    net_reset(ns);
  return ns;
}

void net_stack_free(NetStack *ns) {
  if (ns)
    mem_free(ns, sizeof(NetStack));
}

// ---- Files ----
// Header, little-endian 32-bit words: magic, version, inputs, hidden size,
// outputs, activation, the two quantisation units, the output scale, the
// payload size and its checksum. Payload: first-layer weights by input, its
// biases, the output weights by output (side to move's half first), each as
// 16-bit words, then the outputs' 32-bit biases.

static const char NET_MAGIC[4] = {'T', 'V', 'K', 'N'};

// 32-bit FNV-1a: xor first, then multiply modulo 2^32, so the order of the bytes matters.
// net_parse and net_serialise both run it over the payload alone.
uint32_t net_checksum(const uint8_t *data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++)
    h = (h ^ data[i]) * 16777619u;
  return h;
}

// Assembles the word byte by byte, so neither the host's byte order nor the alignment of p
// matters.
static uint32_t read32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
static void write32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++)
    p[i] = uint8_t(v >> (8 * i));
}
// Returns the position after the last word read, which lets net_parse chain the arrays. Bytes FE
// FF give -2.
static const uint8_t *read16s(const uint8_t *p, int16_t *dst, size_t n) {
  for (size_t i = 0; i < n; i++, p += 2)
    dst[i] = int16_t(uint16_t(p[0] | p[1] << 8));
  return p;
}
static uint8_t *write16s(uint8_t *p, const int16_t *src, size_t n) {
  for (size_t i = 0; i < n; i++, p += 2) {
    p[0] = uint8_t(uint16_t(src[i]));
    p[1] = uint8_t(uint16_t(src[i]) >> 8);
  }
  return p;
}

// Writes to out only after every check has passed; on failure err holds the reason and out is
// untouched.
bool net_parse(const uint8_t *data, size_t size, Network *out, char *err, size_t err_size) {
  if (size < NET_HEADER_SIZE) {
    snprintf(err, err_size, "truncated: %zu bytes, shorter than the header", size);
    return false;
  }
  if (memcmp(data, NET_MAGIC, 4) != 0) {
    snprintf(err, err_size, "not a Tarvik network file");
    return false;
  }
  // Checked ahead of the other words, so a file in another format version is reported as that and
  // not as a wrong architecture.
  if (read32(data + 4) != NET_VERSION) {
    snprintf(err, err_size, "format version %u, this engine reads %u", read32(data + 4),
             NET_VERSION);
    return false;
  }
  uint32_t h[11];
  // Indexed by header word: h[0] is the magic, h[1] the version and h[10] the checksum.
  for (int i = 0; i < 11; i++)
    h[i] = read32(data + 4 * i);
  if (h[2] != NET_INPUTS || h[3] != NET_HIDDEN || h[4] != NET_BUCKETS ||
      h[5] != NET_ACTIVATION_CLIPPED_RELU || h[6] != NET_QA || h[7] != NET_QB) {
    snprintf(err, err_size,
             "architecture %u-%u-%u activation %u units %u/%u, this engine runs %d-%d-%d "
             "activation %u units %d/%d",
             h[2], h[3], h[4], h[5], h[6], h[7], NET_INPUTS, NET_HIDDEN, NET_BUCKETS,
             NET_ACTIVATION_CLIPPED_RELU, NET_QA, NET_QB);
    return false;
  }
  // Must precede the checksum, which reads NET_PAYLOAD_SIZE bytes whatever size says.
  if (h[9] != NET_PAYLOAD_SIZE || size != NET_FILE_SIZE) {
    snprintf(err, err_size, "truncated or padded: %zu bytes, the network needs %zu", size,
             NET_FILE_SIZE);
    return false;
  }
  const uint8_t *p = data + NET_HEADER_SIZE;
  if (net_checksum(p, NET_PAYLOAD_SIZE) != h[10]) {
    snprintf(err, err_size, "checksum mismatch: the file is damaged");
    return false;
  }
  // The checksum does not cover the header. A scale of 0 would turn every evaluation into 0, and
  // the upper bound keeps the product in net_evaluate well within 64 bits.
  if (h[8] == 0 || h[8] > 100000) {
    snprintf(err, err_size, "output scale %u out of range", h[8]);
    return false;
  }
  // The arrays follow each other without gaps, in the same order as in net_serialise; a change to
  // one needs the same change in the other.
  p = read16s(p, &out->ft_weight[0][0], size_t(NET_INPUTS) * NET_HIDDEN);
  p = read16s(p, out->ft_bias, NET_HIDDEN);
  p = read16s(p, &out->out_weight[0][0][0], size_t(NET_BUCKETS) * 2 * NET_HIDDEN);
  for (int b = 0; b < NET_BUCKETS; b++, p += 4)
    out->out_bias[b] = int32_t(read32(p));
  out->scale = int32_t(h[8]);
  return true;
}

// buf must have room for NET_FILE_SIZE bytes. The array h starts at the version, so its entry i is
// entry i + 1 of the one in net_parse.
void net_serialise(const Network *net, uint8_t *buf) {
  memcpy(buf, NET_MAGIC, 4);
  const uint32_t h[9] = {NET_VERSION,
                         NET_INPUTS,
                         NET_HIDDEN,
                         NET_BUCKETS,
                         NET_ACTIVATION_CLIPPED_RELU,
                         NET_QA,
                         NET_QB,
                         uint32_t(net->scale),
                         uint32_t(NET_PAYLOAD_SIZE)};
  for (int i = 0; i < 9; i++)
    write32(buf + 4 + 4 * i, h[i]);
  uint8_t *p = buf + NET_HEADER_SIZE;
  p = write16s(p, &net->ft_weight[0][0], size_t(NET_INPUTS) * NET_HIDDEN);
  p = write16s(p, net->ft_bias, NET_HIDDEN);
  p = write16s(p, &net->out_weight[0][0][0], size_t(NET_BUCKETS) * 2 * NET_HIDDEN);
  for (int b = 0; b < NET_BUCKETS; b++, p += 4)
    write32(p, uint32_t(net->out_bias[b]));
  // Header word 10, at byte 40. It is written last because it is computed from the finished
  // payload in buf.
  write32(buf + 40, net_checksum(buf + NET_HEADER_SIZE, NET_PAYLOAD_SIZE));
}

// Parses into scratch memory first, so that a bad file leaves net_active as
// it was.
static bool load_image(const uint8_t *data, size_t size, char *err, size_t err_size) {
  Network *tmp = static_cast<Network *>(placed_alloc(sizeof(Network)));
  if (!tmp) {
    snprintf(err, err_size, "out of memory");
    return false;
  }
  bool ok = net_parse(data, size, tmp, err, err_size);
  // Running sums made with the previous weights keep their computed marks, so a NetStack in use
  // must be reset after a successful load.
  if (ok)
    memcpy(&net_active, tmp, sizeof(Network));
  mem_free(tmp, sizeof(Network));
  return ok;
}

bool net_load_file(const char *path, char *err, size_t err_size) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    snprintf(err, err_size, "cannot open %s", path);
    return false;
  }
  // One byte more than a network needs shows a file that is too long.
  uint8_t *buf = static_cast<uint8_t *>(malloc(NET_FILE_SIZE + 1));
  if (!buf) {
    fclose(f);
    snprintf(err, err_size, "out of memory");
    return false;
  }
  // A short read is not treated separately: n is then too small and net_parse rejects the data by
  // its size.
  size_t n = fread(buf, 1, NET_FILE_SIZE + 1, f);
  fclose(f);
  bool ok = load_image(buf, n, err, err_size);
  free(buf);
  return ok;
}

// The file built into the binary (network_data.cpp).
extern "C" const uint8_t tarvik_net_begin[];
extern "C" const uint8_t tarvik_net_end[];

// The image's length is the distance between the two symbols, and it passes the same checks as a
// file from disk.
bool net_load_builtin(char *err, size_t err_size) {
  return load_image(tarvik_net_begin, size_t(tarvik_net_end - tarvik_net_begin), err, err_size);
}
