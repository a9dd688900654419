// Evaluations per second of evaluate over the positions of a perft file and
// fixed random playouts from them, with warm tables and with the position's
// table slots invalidated before every call. Run by scripts/bench_eval.sh.
//   bench_eval EPD-FILE
#include <chrono>
#include <cstdio>
#include <cstring>

#include "eval/material.h"
#include "eval/pawns.h"
#include "test_pos.h"

namespace {

// Position part and current record of one position, copied into a working
// Pos before each evaluation (the copy is timed separately and subtracted).
struct Snapshot {
  uint8_t part[POS_POSITION.size()];
  Stack st;
};

std::vector<Snapshot> bench_positions(const std::vector<std::string> &start) {
  std::vector<std::string> fens = positions_around(start, 0, 4, 40);
  std::vector<Snapshot> out;
  TestPos p(WITH_EVAL_TABLES);
  for (const std::string &fen : fens) {
    if (!p.set(fen))
      continue;
    Snapshot s;
    std::memcpy(s.part, reinterpret_cast<const uint8_t *>(p.pos) + POS_POSITION.begin,
                sizeof s.part);
    s.st = *p.pos->st;
    out.push_back(s);
  }
  return out;
}

inline void load(Pos *pos, Stack *st, const Snapshot &s) {
  std::memcpy(reinterpret_cast<uint8_t *>(pos) + POS_POSITION.begin, s.part, sizeof s.part);
  std::memcpy(static_cast<void *>(st), &s.st, sizeof(Stack));
  pos->st = st;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_eval EPD-FILE\n");
    return 2;
  }
  std::vector<std::string> start;
  for (const EpdLine &e : read_perft_epd(argv[1]))
    if (!e.fen.empty())
      start.push_back(e.fen);
  std::vector<Snapshot> list = bench_positions(start);
  if (list.empty()) {
    std::fprintf(stderr, "no positions in %s\n", argv[1]);
    return 1;
  }
  TestPos p(WITH_EVAL_TABLES);
  Stack *st = p.stack;
  const int passes = 400;
  const double n = double(list.size()) * passes;
  long sink = 0;

  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; i++)
    for (const Snapshot &s : list) {
      load(p.pos, st, s);
      sink += st->psq;
    }
  double copy = seconds_since(t0);

  for (const Snapshot &s : list) {  // warm the tables
    load(p.pos, st, s);
    sink += evaluate(p.pos, &p.caches);
  }
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; i++)
    for (const Snapshot &s : list) {
      load(p.pos, st, s);
      sink += evaluate(p.pos, &p.caches);
    }
  double warm = seconds_since(t0) - copy;

  // Cold: both slots of the position are invalidated, so every call refills.
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; i++)
    for (const Snapshot &s : list) {
      load(p.pos, st, s);
      pawn_entry_slot(&p.caches, st->pawn_key)->key = 0;
      material_entry_slot(&p.caches, st->material_key)->key = 0;
      sink += evaluate(p.pos, &p.caches);
    }
  double cold = seconds_since(t0) - copy;

  size_t lazy = 0, special = 0;
  for (const Snapshot &s : list) {
    load(p.pos, st, s);
    EvalTrace t;
    evaluate_trace(p.pos, &p.caches, &t);
    lazy += t.lazy;
    special += t.endgame_fn != 0;
  }
  std::printf("positions %zu (%zu lazy exits, %zu endgame functions), passes %d (checksum %ld)\n",
              list.size(), lazy, special, passes, sink);
  std::printf("warm tables: %.0f evaluations per second\n", n / warm);
  std::printf("cold tables: %.0f evaluations per second\n", n / cold);
  return 0;
}
