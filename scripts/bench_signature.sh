#!/usr/bin/env bash
# Checks that a one-thread `bench` searches exactly the recorded number of
# nodes (the bench signature in bench.signature). Any change to search,
# ordering or evaluation that alters the count must update the file and say
# so in its commit message. Every processor variant gives the same count.
# Usage: bench_signature.sh [--update] [ARCH]
# TARVIK_BIN gives another engine command, split at blanks, e.g.
# TARVIK_BIN="scripts/wine-run.sh build-windows/tarvik.exe".
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/variant.sh
update=
if [ "${1:-}" = "--update" ]; then
  update=1
  shift
fi
ARCH=${1:-$(host_variant)}
if [ -n "${TARVIK_BIN:-}" ]; then
  engine=$TARVIK_BIN
else
  BIN=$(variant_build "$ARCH")/tarvik
  [ -x "$BIN" ] || make engine ARCH="$ARCH" >/dev/null
  engine="$(variant_runner "$(dirname "$BIN")") $BIN"
fi
nodes=$($engine bench 2>&1 >/dev/null | awk -F: '/^Nodes searched/ {gsub(/ /, "", $2); print $2}')
if [ -z "$nodes" ]; then
  echo "bench printed no node count" >&2
  exit 1
fi
if [ -n "$update" ]; then
  echo "$nodes" > bench.signature
  echo "bench signature updated: $nodes"
  exit 0
fi
want=$(cat bench.signature)
if [ "$nodes" != "$want" ]; then
  echo "bench signature mismatch: got $nodes, recorded $want" >&2
  exit 1
fi
echo "bench signature ok: $nodes ($($engine --version | cut -d' ' -f3))"
