#!/usr/bin/env bash
# Checks that a one-thread `bench` searches exactly the recorded number of
# nodes (the bench signature in bench.signature). Any change to search,
# ordering or evaluation that alters the count must update the file and say
# so in its commit message. Every processor variant gives the same count.
# With --network the bench runs with UseNetwork on, to depth 11 so that the
# emulated builds stay quick, and is held to the network's own count in
# bench-network.signature (which changes with the shipped network).
# Usage: bench_signature.sh [--update] [--network] [ARCH]
# TARVIK_BIN gives another engine command, split at blanks, e.g.
# TARVIK_BIN="scripts/wine-run.sh build-windows/tarvik.exe".
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/variant.sh
update=
signature=bench.signature
commands="bench"
while [ $# -gt 0 ]; do
  case $1 in
  --update) update=1 ;;
  --network)
    signature=bench-network.signature
    commands=$'setoption name UseNetwork value true\nbench 16 1 11' ;;
  *) break ;;
  esac
  shift
done
ARCH=${1:-$(host_variant)}
if [ -n "${TARVIK_BIN:-}" ]; then
  engine=$TARVIK_BIN
else
  BIN=$(variant_build "$ARCH")/tarvik
  [ -x "$BIN" ] || make engine ARCH="$ARCH" >/dev/null
  engine="$(variant_runner "$(dirname "$BIN")") $BIN"
fi
nodes=$(printf '%s\nquit\n' "$commands" | $engine 2>&1 >/dev/null | awk -F: '/^Nodes searched/ {gsub(/ /, "", $2); print $2}')
if [ -z "$nodes" ]; then
  echo "bench printed no node count" >&2
  exit 1
fi
if [ -n "$update" ]; then
  echo "$nodes" > $signature
  echo "bench signature updated ($signature): $nodes"
  exit 0
fi
want=$(cat $signature)
if [ "$nodes" != "$want" ]; then
  echo "bench signature mismatch ($signature): got $nodes, recorded $want" >&2
  exit 1
fi
echo "bench signature ok ($signature): $nodes ($($engine --version | cut -d' ' -f3))"
