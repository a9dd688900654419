#!/usr/bin/env bash
# Move-generator speed: "perft 6" from the start position through the
# engine's own perft command, single-threaded, reported as leaves per second
# for one or more processor variants side by side.
# Usage: scripts/perft_speed.sh [--arch LIST] [--runs N] [depth]
#   LIST: variants separated by commas, or x86 for every x86 variant
#   (default: this machine's default variant). Each is built first (make
#   engine ARCH=...). The runs take turns between the variants and the best
#   of N (default 3) counts, which keeps the noise of a busy machine out.
#   BUILD_DIR names a build folder to measure instead of the variants.
#   ENGINE gives an engine command to measure instead, split at blanks,
#   e.g. ENGINE="scripts/wine-run.sh build-windows/tarvik.exe".
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/variant.sh
TARGET=150000000
ARCHES=$(host_variant)
RUNS=3
while [ $# -gt 0 ]; do
  case $1 in
  --arch) ARCHES=$2; shift 2 ;;
  --runs) RUNS=$2; shift 2 ;;
  *) break ;;
  esac
done
DEPTH=${1:-6}
[ "$ARCHES" = x86 ] && ARCHES=$X86_VARIANTS
ARCHES=${ARCHES//,/ }

dirs=()
names=()
# Each entry is the command that runs one engine.
if [ -n "${ENGINE:-}" ]; then
  dirs=("$ENGINE")
  names=("$($ENGINE --version | cut -d' ' -f3)")
elif [ -n "${BUILD_DIR:-}" ]; then
  [ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" --target tarvik -j "$(nproc)" >/dev/null
  dirs=("$(variant_runner "$BUILD_DIR") $BUILD_DIR/tarvik")
  names=("$BUILD_DIR")
else
  for a in $ARCHES; do
    make -s engine ARCH="$a" >/dev/null
    b=$(variant_build "$a")
    dirs+=("$(variant_runner "$b") $b/tarvik")
    names+=("$a")
  done
fi

err=$(mktemp)
trap 'rm -f "$err"' EXIT
# One run: prints "nodes ms"; the per-move counts go to standard output,
# the totals to standard error.
run_perft() {
  local engine=$1
  printf 'setoption name Threads value 1\nperft %s\nquit\n' "$DEPTH" | $engine >/dev/null 2>"$err"
  local nodes ms
  nodes=$(sed -n 's/^Nodes searched *: *\([0-9]*\).*/\1/p' "$err" | tail -1)
  ms=$(sed -n 's/^Total time (ms) *: *\([0-9]*\).*/\1/p' "$err" | tail -1)
  if [ -z "$nodes" ] || [ -z "$ms" ]; then
    echo "no perft totals in the output of $engine:" >&2
    cat "$err" >&2
    exit 1
  fi
  echo "$nodes $ms"
}

declare -a best nodes_of
for ((r = 0; r < RUNS; r++)); do
  for i in "${!dirs[@]}"; do
    read -r nodes ms < <(run_perft "${dirs[$i]}")
    nodes_of[$i]=$nodes
    if [ -z "${best[$i]:-}" ] || [ "$ms" -lt "${best[$i]}" ]; then best[$i]=$ms; fi
  done
done

status=0
printf '%-16s %12s %9s %14s %8s\n' variant leaves best_ms leaves/s relative
first=0
for i in "${!dirs[@]}"; do
  ms=${best[$i]}
  lps=$((nodes_of[i] * 1000 / (ms > 0 ? ms : 1)))
  [ "$i" = 0 ] && first=$lps
  rel=$(awk -v a="$lps" -v b="$first" 'BEGIN { printf "%.3f", a / b }')
  printf '%-16s %12s %9s %14s %8s\n' "${names[$i]}" "${nodes_of[$i]}" "$ms" "$lps" "$rel"
  if [ "$DEPTH" -eq 6 ] && [ "${nodes_of[$i]}" -ne 119060324 ]; then
    echo "${names[$i]}: wrong leaf count for the start position (expected 119060324)" >&2
    status=1
  fi
done
echo "perft $DEPTH, best of $RUNS runs each"
if [ "$first" -ge "$TARGET" ]; then
  echo "target $TARGET leaves/s (${names[0]}): met"
else
  echo "target $TARGET leaves/s (${names[0]}): NOT met"
fi
exit $status
