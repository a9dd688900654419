/*
 * Runs a list of positions through the search or through perft and reports total time, nodes and
 * nodes per second on stderr. The argument text is cut into five fields, which choose a temporary
 * table size and thread count, the limit to set in Limits, and the source of the FENs. The
 * positions share one board, one record stack and one move buffer, so each search is waited for
 * before the next position is set up. The sizes are applied without touching delayed_settings, so
 * processing those afterwards brings the user's own sizes back.
 */
#include "uci/bench.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "movegen/perft.h"
#include "platform/clock.h"
#include "platform/out.h"
#include "search/control.h"
#include "search/limits.h"
#include "search/search_settings.h"
#include "uci/notation.h"
#include "uci/options.h"
#include "uci/settings.h"
#include "uci/uci.h"

// The header's extern declaration gives this const array external linkage. BENCH_POSITIONS must
// match the number of strings: a larger count would leave null entries, which the loop would hand
// to pos_set.
const char *const Defaults[BENCH_POSITIONS] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "rq3rk1/ppp2ppp/1bnpb3/3N2B1/3NP3/7P/PPPQ1PP1/2KR3R w - - 7 14",
    "r1bq1r1k/1pp1n1pp/1p1p4/4p2Q/4Pp2/1BNP4/PPP2PPP/3R1RK1 w - - 2 14",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
    "r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13",
    "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "4r1k1/r1q2ppp/ppp2n2/4P3/5Rb1/1N1BQ3/PPP3PP/R5K1 w - - 1 17",
    "2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11",
    "r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16",
    "3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22",
    "r1q2rk1/2p1bppp/2Pp4/p6b/Q1PNp3/4B3/PP1R1PPP/2K4R w - - 2 18",
    "4k2r/1pb2ppp/1p2p3/1R1p4/3P4/2r1PN2/P4PPP/1R4K1 b - - 3 22",
    "3q2k1/pb3p1p/4pbp1/2r5/PpN2N2/1P2P2P/5PP1/Q2R2K1 b - - 4 26",
    "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1",
    "3b4/5kp1/1p1p1p1p/pP1PpP1P/P1P1P3/3KN3/8/8 w - - 0 1",
    "2K5/p7/7P/5pR1/8/5k2/r7/8 w - - 0 1",
    "8/6pk/1p6/8/PP3p1p/5P2/4KP1q/3Q4 w - - 0 1",
    "7k/3p2pp/4q3/8/4Q3/5Kp1/P6b/8 w - - 0 1",
    "8/2p5/8/2kPKp1p/2p4P/2P5/3P4/8 w - - 0 1",
    "8/1p3pp1/7p/5P1P/2k3P1/8/2K2P2/8 w - - 0 1",
    "8/pp2r1k1/2p1p3/3pP2p/1P1P1P1P/P5KR/8/8 w - - 0 1",
    "8/3p4/p1bk3p/Pp6/1Kp1PpPp/2P2P1P/2P5/5B2 b - - 0 1",
    "5k2/7R/4P2p/5K2/p1r2P1p/8/8/8 b - - 0 1",
    "6k1/6p1/P6p/r1N5/5p2/7P/1b3PP1/4R1K1 w - - 0 1",
    "1r3k2/4q3/2Pp3b/3Bp3/2Q2p2/1p1P2P1/1P2KP2/3N4 w - - 0 1",
    "6k1/4pp1p/3p2p1/P1pPb3/R7/1r2P1PP/3B1P2/6K1 w - - 0 1",
    "8/3p3B/5p2/5P2/p7/PP5b/k7/6K1 w - - 0 1",
    "8/8/8/8/5kp1/P7/8/1K1N4 w - - 0 1",
    "8/8/8/5N2/8/p7/8/2NK3k w - - 0 1",
    "8/3k4/8/8/8/4B3/4KB2/2B5 w - - 0 1",
    "8/8/1P6/5pr1/8/4R3/7k/2K5 w - - 0 1",
    "8/2p4P/8/kr6/6R1/8/8/1K6 w - - 0 1",
    "8/8/3P3k/8/1p6/8/1P6/1K3n2 b - - 0 1",
    "8/R7/2q5/8/6k1/8/1P5p/K6R w - - 0 124",
};

// With the root at index 5, records 5 to 104 serve the root and the plies below it, 100 in all.
constexpr int BENCH_STACK_SIZE = 105;
constexpr int BENCH_ROOT_RECORD = 5;
constexpr int BENCH_MOVE_BUFFER = 10000;
// Perft needs one move list per ply in the buffer and one record per ply.
constexpr int PERFT_MAX_DEPTH = BENCH_MOVE_BUFFER / MAX_MOVES - 1;

// Callback for perft_divide; ctx must point to an int holding the Chess960 flag, which uci_move
// takes to write the move.
static void print_perft_move(Move m, uint64_t count, void *ctx) {
  char buf[8];
  out_line("%s: %" PRIu64 "\n", uci_move(buf, m, *static_cast<int *>(ctx)), count);
}

static int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Strips both kinds of line ending: "fen\r\n" becomes "fen", and a bare "\n" becomes an empty
// string, which read_fen_file skips.
static void trim_line_end(char *s) {
  size_t n = strlen(s);
  while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r'))
    s[--n] = 0;
}

// Reads one FEN per non-empty line; null when the file cannot be opened.
static char **read_fen_file(const char *name, size_t *count) {
  FILE *f = fopen(name, "r");
  if (!f)
    return nullptr;
  size_t n = 0, cap = 100;
  char **fens = static_cast<char **>(malloc(cap * sizeof(char *)));
  char *line = nullptr;
  size_t size = 0;
  // The first call allocates the buffer and later calls reuse it; a length of 0 comes only at the
  // end of input, since an empty line still has its newline.
  while (uci_getline(&line, &size, f) > 0) {
    trim_line_end(line);
    if (!*line)
      continue;
    // This also covers a failed first malloc, because realloc of null allocates afresh. Otherwise
    // the array grows by 100 pointers when full: the 101st FEN raises cap to 200.
    if (!fens || n == cap) {
      cap += 100;
      char **grown = static_cast<char **>(realloc(fens, cap * sizeof(char *)));
      if (!grown) {
        fprintf(stderr, "Out of memory\n");
        exit(1);
      }
      fens = grown;
    }
    // The next read overwrites the line buffer, so each FEN needs a copy of its own. The caller
    // frees the copies and the array.
    fens[n++] = strdup(line);
  }
  free(line);
  fclose(f);
  *count = n;
  return fens;
}

static void run_benchmark(const Pos *current, char *args);

// The benchmark's thread count and table size are its own; afterwards the
// options' are in effect again.
void benchmark(const Pos *current, char *args) {
  // The early return for a file that cannot be opened also comes back here, so the options' sizes
  // are restored on that path too.
  run_benchmark(current, args);
  process_delayed_settings();
}

static void run_benchmark(const Pos *current, char *args) {
  uci_clear_limits();

  // Fields left out keep these defaults: "32 4" means a 32 MB table, 4 threads and depth 13 on the
  // default positions. The text is cut in place and tok points into it, so args must be writable
  // and stay alive for the whole run.
  const char *tok[5] = {"16", "1", "13", "default", "depth"};
  for (int i = 0; i < 5; i++) {
    while (*args == ' ')
      args++;
    if (!*args)
      break;
    tok[i] = args;
    while (*args && *args != ' ')
      args++;
    if (*args)
      *args++ = 0;
  }
  // Out-of-range sizes would leave the engine without threads or table.
  const Option *hash = option_find("Hash"), *threads = option_find("Threads");
  Settings own;
  own.tt_size = int(clamp64(strtoll(tok[0], nullptr, 10), hash->min_val, hash->max_val));
  own.num_threads = int(clamp64(strtoll(tok[1], nullptr, 10), threads->min_val, threads->max_val));
  int64_t limit = strtoll(tok[2], nullptr, 10);
  const char *source = tok[3], *type = tok[4];

  // The overrides below change only this copy; search_options keeps the user's values, and the
  // next "go" copies them in again.
  search_settings_from_options();
  // The benchmark measures the full engine; its output is a summary.
  search_settings.skill_level = SKILL_MAX;
  search_settings.limit_strength = 0;
  search_settings.show_wdl = 0;
  apply_settings(own);
  search_clear();

  bool perft_mode = strcmp(type, "perft") == 0;
  // Any other word, "perft" included, makes the limit a depth. Clamping before the cast keeps
  // large numbers from wrapping: a movetime of 3000000000 becomes 2147483647.
  if (strcmp(type, "time") == 0)
    Limits.movetime = int(clamp64(limit, 0, INT32_MAX));
  else if (strcmp(type, "nodes") == 0)
    Limits.nodes = limit;
  else if (strcmp(type, "mate") == 0)
    Limits.mate = int(clamp64(limit, INT32_MIN, INT32_MAX));
  else
    Limits.depth = int(clamp64(limit, INT32_MIN, INT32_MAX));

  char **owned = nullptr;
  const char *const *fens;
  size_t num_fens;
  char current_fen[128];
  if (strcmp(source, "default") == 0) {
    fens = Defaults;
    num_fens = BENCH_POSITIONS;
  } else if (strcmp(source, "current") == 0) {
    pos_fen(current, current_fen);
    static const char *one[1];
    one[0] = current_fen;
    fens = one;
    num_fens = 1;
  } else {
    owned = read_fen_file(source, &num_fens);
    if (!owned) {
      fprintf(stderr, "Unable to open file %s\n", source);
      return;
    }
    fens = owned;
  }

  size_t runs = num_fens;
  // Zero runs, rather than a return, still lead through the cleanup at the end; num_fens keeps the
  // real count for freeing the strings.
  if (perft_mode && Limits.depth > PERFT_MAX_DEPTH) {
    fprintf(stderr, "Perft depth %d is too deep (at most %d)\n", Limits.depth, PERFT_MAX_DEPTH);
    runs = 0;
  }

  Pos *pos = static_cast<Pos *>(calloc(1, sizeof(Pos)));
  Stack *stack = static_cast<Stack *>(calloc(BENCH_STACK_SIZE, sizeof(Stack)));
  ScoredMove *moves = static_cast<ScoredMove *>(calloc(BENCH_MOVE_BUFFER, sizeof(ScoredMove)));
  if (!pos || !stack || !moves) {
    fprintf(stderr, "Out of memory\n");
    exit(1);
  }
  int chess960 = search_options.chess960;
  uint64_t nodes = 0;
  int64_t start = now();
  for (size_t i = 0; i < runs; i++) {
    // Both pointers are set for each position: the board goes back to the root record, and the
    // record before it tells where generated moves may be written.
    pos->st = &stack[BENCH_ROOT_RECORD];
    stack[BENCH_ROOT_RECORD - 1].end_moves = moves;
    fprintf(stderr, "\nPosition: %zu/%zu\n", i + 1, runs);
    if (!pos_set(pos, fens[i], chess960)) {
      fprintf(stderr, "Invalid FEN skipped: %s\n", fens[i]);
      continue;
    }
    if (perft_mode) {
      int c960 = pos->chess960;
      nodes += perft_divide(pos, Limits.depth, print_perft_move, &c960);
    } else {
      Limits.start_time = now();
      search_start(pos);
      // The node count is read, and the shared board set up again, only once the search has ended.
      search_wait();
      nodes += search_nodes();
    }
  }
  // The added millisecond keeps the divisor from being 0 in a very short run. A measured 499 ms
  // counts as 500, so 1000000 nodes give 2000000 per second.
  uint64_t elapsed = uint64_t(now() - start + 1);
  fprintf(stderr,
          "\n===========================\nTotal time (ms) : %" PRIu64 "\nNodes searched  : %" PRIu64
          "\nNodes/second    : %" PRIu64 "\n",
          elapsed, nodes, nodes * 1000 / elapsed);

  free(pos);
  free(stack);
  free(moves);
  if (owned) {
    for (size_t i = 0; i < num_fens; i++)
      free(owned[i]);
    free(owned);
  }
}
