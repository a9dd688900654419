#!/usr/bin/env bash
# A short training-data run from the command line, as a user starts one:
# the file must hold exactly the positions asked for, and the data tool
# must read it back.
#   scripts/datagen_check.sh [engine] [data tool]
set -euo pipefail
cd "$(dirname "$0")/.."
ENGINE=${1:-build/tarvik}
TOOL=${2:-build/tarvik-data}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$ENGINE" datagen positions 2000 threads 2 nodes 2000 seed 1 out "$out/check.tvd" 2> "$out/log" > /dev/null
size=$(wc -c < "$out/check.tvd")
if [ "$size" -ne $((2000 * 32)) ]; then
  echo "datagen check: $size bytes instead of $((2000 * 32))" >&2
  cat "$out/log" >&2
  exit 1
fi
"$TOOL" summary "$out/check.tvd" | head -3
tail -1 "$out/log"
