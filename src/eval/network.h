// The learned evaluation: a network of 768 piece-square inputs seen from
// each side, one clipped hidden layer per side and one output chosen by the
// number of pieces on the board, run in integers. The first layer's sums are kept per ply and
// brought up to date lazily from the moves made since the last evaluated ply.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/position.h"
#include "platform/assert.h"

constexpr int NET_INPUTS = 768;
constexpr int NET_HIDDEN = 256;
constexpr int NET_QA = 255;   // first-layer unit: a sum of 1.0 is 255
constexpr int NET_QB = 1024;  // output-weight unit
// Outputs, one for each four pieces on the board (2-5, 6-9, ..., 30-32).
constexpr int NET_BUCKETS = 8;
constexpr uint32_t NET_VERSION = 2;
constexpr uint32_t NET_ACTIVATION_CLIPPED_RELU = 1;
constexpr size_t NET_HEADER_SIZE = 44;
constexpr size_t NET_PAYLOAD_SIZE =
    2 * (size_t(NET_INPUTS) * NET_HIDDEN + NET_HIDDEN + size_t(NET_BUCKETS) * 2 * NET_HIDDEN) +
    4 * NET_BUCKETS;
constexpr size_t NET_FILE_SIZE = NET_HEADER_SIZE + NET_PAYLOAD_SIZE;

struct Network {
  alignas(64) int16_t ft_weight[NET_INPUTS][NET_HIDDEN];
  alignas(64) int16_t ft_bias[NET_HIDDEN];
  alignas(64) int16_t out_weight[NET_BUCKETS][2][NET_HIDDEN];  // [.][0] the side to move's half
  int32_t out_bias[NET_BUCKETS];                               // in units of NET_QA * NET_QB
  int32_t scale;                                               // internal units per unit of output
};

inline int net_bucket(int pieces) {
  int b = (pieces - 2) / 4;
  return b < 0 ? 0 : b >= NET_BUCKETS ? NET_BUCKETS - 1 : b;
}

struct NetAccumulator {
  alignas(64) int16_t sum[2][NET_HIDDEN];  // [perspective colour]
  uint8_t computed;
};

// One search thread's running first-layer sums, one record per ply from
// the root (the null move takes one too), among its evaluation caches.
// A search is at most MAX_PLY plies deep.
constexpr int NET_STACK_SIZE = MAX_PLY + 8;
struct NetStack {
  int top;
  NetAccumulator acc[NET_STACK_SIZE];
};

// Which evaluation a search uses; written by the command loop between
// searches only.
struct EvalSettings {
  int use_network;
};
extern EvalSettings eval_settings;

// The network in use; replaced only between searches.
extern Network net_active;

// ---- Following the moves ----
// The search pushes a record after each move it makes (null moves too) and
// pops it when it takes the move back; the record of ply i is brought up to
// date from the board changes the move into ply i noted in its Stack record.
inline void net_push(NetStack *ns) {
  TARVIK_ASSERT(ns->top + 1 < NET_STACK_SIZE);
  ns->acc[++ns->top].computed = 0;
}
inline void net_pop(NetStack *ns) { ns->top--; }
// Makes the current position the root: its sums are computed afresh.
inline void net_reset(NetStack *ns) {
  ns->top = 0;
  ns->acc[0].computed = 0;
}

// Input index of a piece on a square, seen by perspective c: own pieces
// first, the board flipped for Black.
inline int net_feature(Color c, Piece pc, Square s) {
  int side = color_of(pc) ^ c;
  return (side * 6 + type_of(pc) - 1) * 64 + (c == WHITE ? s : s ^ 56);
}

// ---- Evaluation ----
// Value for the side to move, in internal units. Uses the running sums ns
// when given, else sums the board afresh.
Value net_evaluate(const Pos *pos, NetStack *ns);
// The sums of the board computed from scratch.
void net_refresh(const Network *net, const Pos *pos, NetAccumulator *acc);
// Brings the current ply's sums up to date and returns them.
const NetAccumulator *net_update(const Network *net, const Pos *pos, NetStack *ns);
// Output number bucket for sums us (side to move) and them, before the bias.
int32_t net_output(const Network *net, const int16_t *us, const int16_t *them, int bucket);

// The two versions of the inner loops, exposed so that tests can hold the
// vector code to the plain one. dst = src + rows added - rows taken away.
void net_rows_plain(int16_t *dst, const int16_t *src, const int16_t *const *add, int n_add,
                    const int16_t *const *sub, int n_sub);
void net_rows_vector(int16_t *dst, const int16_t *src, const int16_t *const *add, int n_add,
                     const int16_t *const *sub, int n_sub);
int32_t net_output_plain(const Network *net, const int16_t *us, const int16_t *them, int bucket);
int32_t net_output_vector(const Network *net, const int16_t *us, const int16_t *them, int bucket);
// Name of the vector instructions this build uses.
const char *net_vector_name();

// ---- Files ----
// FNV-1a over the payload, as the header records it.
uint32_t net_checksum(const uint8_t *data, size_t size);
// Reads a network file image; on failure leaves out untouched and writes
// the reason into err.
bool net_parse(const uint8_t *data, size_t size, Network *out, char *err, size_t err_size);
// Writes the file image of net into buf (NET_FILE_SIZE bytes).
void net_serialise(const Network *net, uint8_t *buf);
// Loads a file into net_active; the old network stays on failure.
bool net_load_file(const char *path, char *err, size_t err_size);
// Loads the network built into the binary; false if it is unusable.
bool net_load_builtin(char *err, size_t err_size);
// NetStack of a search thread, or null when out of memory.
NetStack *net_stack_alloc();
void net_stack_free(NetStack *ns);
