#!/usr/bin/env bash
# Search speed: runs "bench" with 1, 2, 4 and 8 threads and prints the nodes
# per second of each, for one or more processor variants side by side.
#   scripts/bench_speed.sh [--arch LIST] [--runs N] [--threads "1 2 4 8"] [engine] [depth] [hash MB]
# LIST: variants separated by commas, or x86 for every x86 variant; each is
# built first (make engine ARCH=...). Without --arch the engine given (or
# build/tarvik) is measured; it is a command, split at blanks, e.g. for the
# Windows build: "scripts/wine-run.sh build-windows/tarvik.exe". The runs take turns between the variants and
# the best of N (default 3) counts, which keeps the noise of a busy machine
# out; the last column of each variant is its one-thread speed relative to
# the first variant.
# Fails when the first variant's one thread is below 1.2M nps or its eight
# threads below six times its one thread, or when x86-64-popcnt is more than
# 15% slower than x86-64-bmi2 (set BENCH_SPEED_NO_LIMITS=1 to only print).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/variant.sh
ARCHES=
RUNS=3
THREADS="1 2 4 8"
while [ $# -gt 0 ]; do
  case $1 in
  --arch) ARCHES=$2; shift 2 ;;
  --runs) RUNS=$2; shift 2 ;;
  --threads) THREADS=${2//,/ }; shift 2 ;;
  *) break ;;
  esac
done
ENGINE=${1:-build/tarvik}
DEPTH=${2:-13}
HASH=${3:-16}
# One thread is the base of every comparison.
case " $THREADS " in *" 1 "*) ;; *) THREADS="1 $THREADS" ;; esac
[ "$ARCHES" = x86 ] && ARCHES=$X86_VARIANTS
ARCHES=${ARCHES//,/ }

engines=()
names=()
if [ -n "$ARCHES" ]; then
  for a in $ARCHES; do
    make -s engine ARCH="$a" >/dev/null
    b=$(variant_build "$a")
    engines+=("$(variant_runner "$b") $b/tarvik")
    names+=("$a")
  done
else
  set -- $ENGINE
  if [ ! -x "$1" ] && ! command -v "$1" >/dev/null; then
    echo "engine not found: $1" >&2
    exit 2
  fi
  engines=("$ENGINE")
  names=("$($ENGINE --version | cut -d' ' -f3)")
fi

# One bench: prints its nodes per second.
run_bench() {
  local engine=$1 threads=$2 out nps
  out=$($engine bench "$HASH" "$threads" "$DEPTH" 2>&1 >/dev/null) ||
    { echo "bench failed: $engine with $threads threads" >&2; exit 1; }
  nps=$(printf '%s\n' "$out" | sed -n 's/^Nodes\/second *: *//p')
  [ -n "$nps" ] || { echo "no bench totals: $engine with $threads threads" >&2; exit 1; }
  echo "$nps"
}

declare -A best
for ((r = 0; r < RUNS; r++)); do
  for t in $THREADS; do
    for i in "${!engines[@]}"; do
      nps=$(run_bench "${engines[$i]}" "$t")
      key=$i,$t
      if [ -z "${best[$key]:-}" ] || [ "$nps" -gt "${best[$key]}" ]; then best[$key]=$nps; fi
    done
  done
done

printf '%-8s' threads
for n in "${names[@]}"; do printf ' %16s %8s' "$n" speedup; done
printf '\n'
for t in $THREADS; do
  printf '%-8s' "$t"
  for i in "${!engines[@]}"; do
    sp=$(awk -v a="${best[$i,$t]}" -v b="${best[$i,1]}" 'BEGIN { printf "%.2f", a / b }')
    printf ' %16s %8s' "${best[$i,$t]}" "$sp"
  done
  printf '\n'
done
printf '%-8s' 'vs first'
for i in "${!engines[@]}"; do
  printf ' %16s %8s' "" "$(awk -v a="${best[$i,1]}" -v b="${best[0,1]}" 'BEGIN { printf "%.3f", a / b }')"
done
printf '\nnodes per second, bench %s %s %s, best of %s runs each\n' "$HASH" "${THREADS// /|}" "$DEPTH" "$RUNS"

[ -n "${BENCH_SPEED_NO_LIMITS:-}" ] && exit 0
status=0
base=${best[0,1]}
if [ "$base" -lt 1200000 ]; then
  echo "${names[0]} one thread: $base nps is below 1200000" >&2
  status=1
fi
if [ -n "${best[0,8]:-}" ] && [ "${best[0,8]}" -lt $((base * 6)) ]; then
  echo "${names[0]} eight threads: ${best[0,8]} nps is below six times one thread ($((base * 6)))" >&2
  status=1
fi
bmi2= popcnt=
for i in "${!names[@]}"; do
  [ "${names[$i]}" = x86-64-bmi2 ] && bmi2=${best[$i,1]}
  [ "${names[$i]}" = x86-64-popcnt ] && popcnt=${best[$i,1]}
done
if [ -n "$bmi2" ] && [ -n "$popcnt" ] && [ $((popcnt * 100)) -lt $((bmi2 * 85)) ]; then
  echo "x86-64-popcnt one thread: $popcnt nps is more than 15% below x86-64-bmi2 ($bmi2)" >&2
  status=1
fi
exit $status
