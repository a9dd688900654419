#!/usr/bin/env bash
# Nodes per second with the network against the hand-crafted evaluation,
# side by side: one-thread benches taking turns (hand-crafted, network, ...),
# N of each (default 7); prints each one's median, lowest and highest, and
# the network's median as a share of the hand-crafted one's.
#   scripts/network_speed.sh [--runs N] [engine] [depth]
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=7
if [ "${1:-}" = "--runs" ]; then RUNS=$2; shift 2; fi
ENGINE=${1:-build/tarvik}
DEPTH=${2:-13}
nps() {
  printf '%s\nbench 16 1 %s\nquit\n' "$1" "$DEPTH" | $ENGINE 2>&1 >/dev/null |
    awk -F: '/^Nodes\/second/ {gsub(/ /, "", $2); print $2}'
}
hand=() net=()
for ((i = 0; i < RUNS; i++)); do
  hand+=("$(nps 'setoption name UseNetwork value false')")
  net+=("$(nps 'setoption name UseNetwork value true')")
done
summary() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)], v[1], v[NR]}'; }
read -r hm hl hh <<<"$(summary "${hand[@]}")"
read -r nm nl nh <<<"$(summary "${net[@]}")"
echo "hand-crafted: median $hm nps (lowest $hl, highest $hh), $RUNS runs, depth $DEPTH"
echo "network:      median $nm nps (lowest $nl, highest $nh)"
awk -v n="$nm" -v h="$hm" 'BEGIN {printf "network / hand-crafted: %.1f%%\n", 100 * n / h}'
