#!/usr/bin/env bash
# The network trainer end to end on 30 000 positions in seconds (one
# datagen thread, so that the data and so the losses are the same every run):
# the engine's datagen writes them, the trainer's validation loss must fall,
# and the exported file must load in the engine and give there exactly the
# values the trainer's own integer evaluation gives.
# Usage: train_check.sh [ENGINE]   (default build/tarvik)
set -euo pipefail
cd "$(dirname "$0")/.."
engine=${1:-build/tarvik}
# Debian's PyTorch is in the system's Python, not always the first python3.
py=
for p in python3 /usr/bin/python3; do
  if "$p" -c 'import torch, numpy' 2>/dev/null; then py=$p; break; fi
done
if [ -z "$py" ]; then
  echo "train_check: no Python with PyTorch and numpy (scripts/setup.sh train)" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$engine" "datagen positions 30000 threads 1 nodes 800 seed 5 out $scratch/data.tvd" >/dev/null 2>"$scratch/datagen.log" ||
  { cat "$scratch/datagen.log" >&2; exit 1; }
"$py" scripts/train_network.py train "$scratch/data.tvd" --out "$scratch/checkpoints" --epochs 5 \
  --batch 1024 --lr 1e-3 --val-fraction 0.1 --threads 2 --export "$scratch/net.tvn" | tee "$scratch/train.log"
first=$(awk '/^epoch 0 validation loss/ {print $5}' "$scratch/train.log")
last=$(awk '/^epoch [1-9].* validation loss/ {v = $8} END {print v}' "$scratch/train.log")
if ! awk -v a="$first" -v b="$last" 'BEGIN {exit !(b < 0.98 * a)}'; then
  echo "train_check: validation loss did not fall: $first -> $last" >&2
  exit 1
fi

fens=("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
  "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
  "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19"
  "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1")
input="setoption name NetworkFile value $scratch/net.tvn"$'\n'
for f in "${fens[@]}"; do input+="position fen $f"$'\n'"eval"$'\n'; done
got=$(printf '%squit\n' "$input" | "$engine" | awk '/network$/ {print $(NF - 3)}')
want=$(for f in "${fens[@]}"; do "$py" scripts/train_network.py eval "$scratch/net.tvn" "$f"; done)
if [ "$got" != "$want" ] || [ "$(echo "$got" | wc -l)" != ${#fens[@]} ]; then
  echo "train_check: the engine's values ($(echo $got)) differ from the trainer's ($(echo $want))" >&2
  exit 1
fi
echo "train_check ok: validation loss $first -> $last; engine and trainer agree on ${#fens[@]} positions"
