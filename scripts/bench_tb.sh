#!/usr/bin/env bash
# Tablebase WDL probe speed: TB_probe_wdl on every position of the reference
# file with the tables already mapped, reported as probes per second.
# Usage: scripts/bench_tb.sh [tb-dir]   (BUILD_DIR overrides the build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
TB_DIR=${1:-../shared/tb}
TARGET=1000000

if [ ! -f "$TB_DIR/reference.tsv" ]; then
  echo "no reference.tsv in $TB_DIR" >&2
  exit 1
fi
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD_DIR" --target tarvik_core -j "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/bench_tb.cpp" <<'CPP'
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/psqt.h"
#include "tablebase/tbprobe.h"

struct ProbePos {
  Pos pos;
  Stack stack[32];
  ScoredMove moves[4096];
};

int main(int argc, char **argv) {
  psqt_init();
  bitboards_init();
  zob_init();
  std::string dir = argv[1];
  TB_init(dir.c_str());
  std::vector<std::string> fens;
  std::ifstream in(dir + "/reference.tsv");
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') fens.push_back(line.substr(0, line.find('\t')));

  auto p = std::make_unique<ProbePos>();
  const int reps = 200;
  long long probes = 0, failed = 0, checksum = 0;
  double seconds = 0;
  for (int pass = 0; pass < 2; pass++) {  // the first pass maps the tables
    for (const std::string &fen : fens) {
      memset(p->stack, 0, sizeof(p->stack));
      p->pos.st = &p->stack[1];
      p->stack[0].end_moves = p->moves;
      if (!pos_set(&p->pos, fen.c_str(), 0)) continue;
      int n = pass ? reps : 1, success = 0;
      auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < n; i++) checksum += TB_probe_wdl(&p->pos, &success);
      auto t1 = std::chrono::steady_clock::now();
      if (pass) {
        seconds += std::chrono::duration<double>(t1 - t0).count();
        probes += n;
        failed += success == 0;
      }
    }
  }
  printf("%lld %.6f %lld %lld %zu\n", probes, seconds, failed, checksum, fens.size());
  TB_init("");
  return 0;
}
CPP
# The probe program must index the slider tables as the library does.
case $(sed -n 's/^TARVIK_ARCH:STRING=//p' "$BUILD_DIR/CMakeCache.txt") in
x86-64-popcnt) arch_flags="-mpopcnt" ;;
x86-64) arch_flags="" ;;
*) arch_flags="-mbmi2 -mpopcnt" ;;
esac
g++ -std=c++20 -O3 -DNDEBUG $arch_flags -Isrc "$work/bench_tb.cpp" "$BUILD_DIR/libtarvik_core.a" \
  -lpthread -o "$work/bench_tb"
read -r probes secs failed checksum positions < <("$work/bench_tb" "$TB_DIR" | tail -1)
rate=$(awk -v p="$probes" -v s="$secs" 'BEGIN { printf "%d", (s > 0 ? p / s : 0) }')
echo "WDL probes: $probes on $positions positions in $secs s = $rate probes/s ($failed positions without an answer)"
if [ "$rate" -ge "$TARGET" ]; then echo "target $TARGET probes/s: met"; else echo "target $TARGET probes/s: NOT met"; fi
