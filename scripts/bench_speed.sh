#!/bin/sh
# Search speed: runs "bench" with 1, 2, 4 and 8 threads and prints the nodes
# per second of each with its speed-up over one thread.
#   scripts/bench_speed.sh [engine] [depth] [hash MB]
# The engine is a command, split at blanks, e.g. for the Windows build:
#   scripts/bench_speed.sh "scripts/wine-run.sh build-windows/tarvik.exe"
# Fails when one thread is below 1.2M nps or eight threads below six times
# the one-thread figure (set BENCH_SPEED_NO_LIMITS=1 to only print).
ENGINE=${1:-$(dirname "$0")/../build/tarvik}
DEPTH=${2:-13}
HASH=${3:-16}

set -- $ENGINE
if [ ! -x "$1" ] && ! command -v "$1" >/dev/null; then
  echo "engine not found: $1" >&2
  exit 2
fi

printf '%-8s %12s %12s %10s %8s\n' threads nodes nps time_ms speedup
base=0
nps8=0
for t in 1 2 4 8; do
  out=$($ENGINE bench "$HASH" "$t" "$DEPTH" 2>&1 >/dev/null) || { echo "bench failed with $t threads" >&2; exit 1; }
  nodes=$(printf '%s\n' "$out" | sed -n 's/^Nodes searched *: *//p')
  nps=$(printf '%s\n' "$out" | sed -n 's/^Nodes\/second *: *//p')
  ms=$(printf '%s\n' "$out" | sed -n 's/^Total time (ms) *: *//p')
  [ -n "$nps" ] || { echo "no bench totals with $t threads" >&2; exit 1; }
  [ "$t" = 1 ] && base=$nps
  [ "$t" = 8 ] && nps8=$nps
  speedup=$(awk -v a="$nps" -v b="$base" 'BEGIN { printf "%.2f", a / b }')
  printf '%-8s %12s %12s %10s %8s\n' "$t" "$nodes" "$nps" "$ms" "$speedup"
done

[ -n "$BENCH_SPEED_NO_LIMITS" ] && exit 0
status=0
if [ "$base" -lt 1200000 ]; then
  echo "one thread: $base nps is below 1200000" >&2
  status=1
fi
if [ "$nps8" -lt $((base * 6)) ]; then
  echo "eight threads: $nps8 nps is below six times one thread ($((base * 6)))" >&2
  status=1
fi
exit $status
