#!/usr/bin/env bash
# Move-generator speed: "perft 6" from the start position through the
# engine's own perft command, single-threaded, reported as leaves per second.
# Usage: scripts/perft_speed.sh [depth]   (BUILD_DIR overrides the build folder;
# ENGINE gives an engine command to run instead, split at blanks, e.g.
# ENGINE="scripts/wine-run.sh build-windows/tarvik.exe")
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
DEPTH=${1:-6}
TARGET=150000000

if [ -z "${ENGINE:-}" ]; then
  if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$BUILD_DIR" --target tarvik -j "$(nproc)" >/dev/null
  ENGINE=$BUILD_DIR/tarvik
fi

# The per-move counts go to standard output, the totals to standard error.
err=$(mktemp)
trap 'rm -f "$err"' EXIT
printf 'setoption name Threads value 1\nperft %s\nquit\n' "$DEPTH" | $ENGINE >/dev/null 2>"$err"

nodes=$(sed -n 's/^Nodes searched *: *\([0-9]*\).*/\1/p' "$err" | tail -1)
ms=$(sed -n 's/^Total time (ms) *: *\([0-9]*\).*/\1/p' "$err" | tail -1)
if [ -z "$nodes" ] || [ -z "$ms" ]; then
  echo "no perft totals in the engine's output (does the binary have the perft command?):" >&2
  cat "$err" >&2
  exit 1
fi
lps=$(( nodes * 1000 / (ms > 0 ? ms : 1) ))
echo "perft $DEPTH: $nodes leaves in $ms ms = $lps leaves/s"
if [ "$DEPTH" -eq 6 ] && [ "$nodes" -ne 119060324 ]; then
  echo "wrong leaf count for the start position (expected 119060324)" >&2
  exit 1
fi
if [ "$lps" -ge "$TARGET" ]; then echo "target $TARGET leaves/s: met"; else echo "target $TARGET leaves/s: NOT met"; fi
