#!/usr/bin/env bash
# Checks that a one-thread `bench` searches exactly the recorded number of
# nodes (the bench signature in bench.signature). Any change to search,
# ordering or evaluation that alters the count must update the file and say
# so in its commit message.  Usage: bench_signature.sh [--update]
# TARVIK_BIN gives another engine command, split at blanks, e.g.
# TARVIK_BIN="scripts/wine-run.sh build-windows/tarvik.exe".
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${TARVIK_BIN:-build/tarvik}
[ -n "${TARVIK_BIN:-}" ] || [ -x "$BIN" ] || make build >/dev/null
nodes=$($BIN bench 2>&1 >/dev/null | awk -F: '/^Nodes searched/ {gsub(/ /, "", $2); print $2}')
if [ -z "$nodes" ]; then
  echo "bench printed no node count" >&2
  exit 1
fi
if [ "${1:-}" = "--update" ]; then
  echo "$nodes" > bench.signature
  echo "bench signature updated: $nodes"
  exit 0
fi
want=$(cat bench.signature)
if [ "$nodes" != "$want" ]; then
  echo "bench signature mismatch: got $nodes, recorded $want" >&2
  exit 1
fi
echo "bench signature ok: $nodes"
