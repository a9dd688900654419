#!/usr/bin/env bash
# Search speed: runs "bench" with 1, 2, 4, 8 and every-core thread counts and
# prints the nodes per second of each, for one or more processor variants
# side by side.
#   scripts/bench_speed.sh [--arch LIST] [--runs N] [--threads "1 2 4 8"] [--processes] [engine] [depth] [hash MB]
# LIST: variants separated by commas, or x86 for every x86 variant; each is
# built first (make engine ARCH=...). Without --arch the engine given (or
# build/tarvik) is measured; it is a command, split at blanks, e.g. for the
# Windows build: "scripts/wine-run.sh build-windows/tarvik.exe". The runs
# take turns between the thread counts and the variants (A B A B ...), N of
# each (default 5); every line shows the median, the lowest and highest run
# and the median's speedup over one thread. The last line gives each
# variant's one-thread median relative to the first variant's.
# --processes adds, for every thread count T above 1, the sum of T
# one-thread benches run as separate processes at the same time: what the
# hardware gives when nothing is shared, the ceiling of the threaded search.
# Fails when the first variant's best one-thread run is below 1.2M nps or
# its best eight-thread run below six times that, or when x86-64-popcnt is
# more than 15% slower than x86-64-bmi2 (set BENCH_SPEED_NO_LIMITS=1 to only
# print).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/variant.sh
ARCHES=
RUNS=5
CORES=$(nproc 2>/dev/null || echo 8)
THREADS="1 2 4 8"
[ "$CORES" -gt 8 ] && THREADS="$THREADS $CORES"
PROCESSES=
while [ $# -gt 0 ]; do
  case $1 in
  --arch) ARCHES=$2; shift 2 ;;
  --runs) RUNS=$2; shift 2 ;;
  --threads) THREADS=${2//,/ }; shift 2 ;;
  --processes) PROCESSES=1; shift ;;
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

# T one-thread benches at once, each its own process: prints their summed
# nodes per second.
run_processes() {
  local engine=$1 n=$2 dir i sum=0 nps
  dir=$(mktemp -d)
  for ((i = 0; i < n; i++)); do
    (run_bench "$engine" 1 >"$dir/$i") &
  done
  wait
  for ((i = 0; i < n; i++)); do
    nps=$(cat "$dir/$i")
    [ -n "$nps" ] || { rm -rf "$dir"; echo "process bench failed: $engine" >&2; exit 1; }
    sum=$((sum + nps))
  done
  rm -rf "$dir"
  echo "$sum"
}

# Every run of each (variant, threads) and of each (variant, processes),
# blank-separated.
declare -A runs procs
for ((r = 0; r < RUNS; r++)); do
  for t in $THREADS; do
    for i in "${!engines[@]}"; do
      runs[$i,$t]+="$(run_bench "${engines[$i]}" "$t") "
      if [ -n "$PROCESSES" ] && [ "$t" -gt 1 ]; then
        procs[$i,$t]+="$(run_processes "${engines[$i]}" "$t") "
      fi
    done
  done
done

# "median min max" of blank-separated numbers (the median of an even count
# is the mean of the middle two, rounded down).
stats() {
  tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n |
    awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2); print m, v[1], v[NR] }'
}
declare -A med lo hi best
for key in "${!runs[@]}"; do
  read -r med[$key] lo[$key] hi[$key] <<<"$(stats "${runs[$key]}")"
  best[$key]=${hi[$key]}
done

range() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f-%.2fM", a / 1e6, b / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-9s' threads
for n in "${names[@]}"; do printf ' %13s %15s %7s' "$n" "range" speedup; done
printf '\n'
for t in $THREADS; do
  printf '%-9s' "$t"
  for i in "${!engines[@]}"; do
    printf ' %13s %15s %7s' "${med[$i,$t]}" "$(range "${lo[$i,$t]}" "${hi[$i,$t]}")" \
      "$(ratio "${med[$i,$t]}" "${med[$i,1]}")"
  done
  printf '\n'
  [ -n "$PROCESSES" ] && [ "$t" -gt 1 ] || continue
  printf '%-9s' "${t}x1 proc"
  for i in "${!engines[@]}"; do
    read -r m l h <<<"$(stats "${procs[$i,$t]}")"
    printf ' %13s %15s %7s' "$m" "$(range "$l" "$h")" "$(ratio "$m" "${med[$i,1]}")"
  done
  printf '\n'
done
printf '%-9s' 'vs first'
for i in "${!engines[@]}"; do
  printf ' %13s %15s %7s' "" "" "$(awk -v a="${med[$i,1]}" -v b="${med[0,1]}" 'BEGIN { printf "%.3f", a / b }')"
done
printf '\nnodes per second, bench %s %s %s: median, lowest-highest of %s runs each\n' \
  "$HASH" "${THREADS// /|}" "$DEPTH" "$RUNS"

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
