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

# Ctrl-C in the middle of a run: the engine ends soon and the file holds only
# whole records. setsid gives the run its own process group, as a terminal's
# foreground job has, so the interrupt reaches it as Ctrl-C would.
setsid "$ENGINE" datagen positions 10000000 threads 2 seed 2 out "$out/stopped.tvd" 2> "$out/log2" > /dev/null &
run=$!
sleep 3
kill -INT -- -"$run"
for _ in $(seq 50); do kill -0 "$run" 2> /dev/null || break; sleep 0.1; done
if kill -0 "$run" 2> /dev/null; then
  kill -KILL -- -"$run"
  echo "datagen check: still running 5 s after Ctrl-C" >&2
  exit 1
fi
size=$(wc -c < "$out/stopped.tvd")
if [ "$size" -eq 0 ] || [ $((size % 32)) -ne 0 ]; then
  echo "datagen check: the interrupted file has $size bytes, not whole records" >&2
  cat "$out/log2" >&2
  exit 1
fi
echo "datagen check: interrupted after 3 s with $((size / 32)) whole records"
