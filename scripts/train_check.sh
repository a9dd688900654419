#!/usr/bin/env bash
# The network trainers end to end on 30 000 positions in seconds (one
# datagen thread, so that the data and so the losses are the same every run):
# the engine's datagen writes them; tarvik-train's validation loss must fall,
# its exported file must load in the engine and give there exactly the values
# of the independent integer evaluation of train_network.py, and both must
# compute the same loss of that file on the data (the same inputs, forward
# pass and target); PyTorch's training of the same network (autograd, not
# hand-written gradients) must reach the same validation loss within 5%
# (their starting weights differ); training on from the exported file must
# start where the first run ended; a mirrored position gets its mirror
# image's inputs.
# Usage: train_check.sh [BUILD-FOLDER]   (default build: tarvik, tarvik-train)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build}
engine=$bin/tarvik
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
settings=(--epochs 5 --batch 1024 --lr 1e-3 --val-fraction 0.1 --threads 2)
"$bin/tarvik-train" train "$scratch/data.tvd" --out "$scratch/ck" "${settings[@]}" \
  --export "$scratch/net.tvn" | tee "$scratch/train.log"
"$py" scripts/train_network.py train "$scratch/data.tvd" --out "$scratch/ck-torch" "${settings[@]}" \
  | tee "$scratch/torch.log"
loss() { awk -v e="$2" '$1 == "epoch" && $2 == e {print $NF == "positions/s" ? $8 : $5}' "$1"; }
first=$(loss "$scratch/train.log" 0)
last=$(loss "$scratch/train.log" 5)
torch_last=$(loss "$scratch/torch.log" 5)
if ! awk -v a="$first" -v b="$last" 'BEGIN {exit !(b < 0.98 * a)}'; then
  echo "train_check: validation loss did not fall: $first -> $last" >&2
  exit 1
fi
if ! awk -v a="$last" -v b="$torch_last" 'BEGIN {exit !(a < 1.05 * b && b < 1.05 * a)}'; then
  echo "train_check: tarvik-train reached $last, PyTorch $torch_last" >&2
  exit 1
fi
ours=$("$bin/tarvik-train" loss "$scratch/net.tvn" "$scratch/data.tvd" | awk '$1 == "loss" {print $2}')
theirs=$("$py" scripts/train_network.py loss "$scratch/net.tvn" "$scratch/data.tvd" | awk '{print $2}')
if [ -z "$ours" ] || [ "$ours" != "$theirs" ]; then
  echo "train_check: the loss of the exported file is $ours in tarvik-train, $theirs in the reference" >&2
  exit 1
fi
# Training on from the exported file starts where the first run ended, up
# to the rounding of the weights.
"$bin/tarvik-train" train "$scratch/data.tvd" --out "$scratch/ck-init" "${settings[@]}" --epochs 1 \
  --init "$scratch/net.tvn" > "$scratch/init.log"
resumed=$(loss "$scratch/init.log" 0)
if ! awk -v a="$last" -v b="$resumed" 'BEGIN {exit !(b < 1.01 * a && a < 1.01 * b)}'; then
  echo "train_check: training on from the exported file starts at $resumed, not $last" >&2
  exit 1
fi

# Mirrored training data: a position without castling rights mirrored by the
# trainer has the loss of its mirror image read from a file (up to the order
# of the float sums); positions with castling rights are left as they are.
mirror_fen() { echo "$(echo "${1%% *}" | tr / '\n' | rev | paste -sd/) ${1#* }"; }
free=("4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19" "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1")
castling=("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1" "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
for f in "${free[@]}"; do echo "$f | 40 | 1.0"; done > "$scratch/free.txt"
for f in "${free[@]}"; do echo "$(mirror_fen "$f") | 40 | 1.0"; done > "$scratch/mirrored.txt"
for f in "${castling[@]}"; do echo "$f | 40 | 1.0"; done > "$scratch/castling.txt"
for name in free mirrored castling; do
  "$bin/tarvik-data" fromtext "$scratch/$name.tvd" "$scratch/$name.txt" >/dev/null 2>&1
done
file_loss() { "$bin/tarvik-train" loss "$scratch/net.tvn" "$@" | awk '$1 == "loss" {print $2}'; }
same() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a != "" && a - b < 1e-6 && b - a < 1e-6)}'; }
free_loss=$(file_loss "$scratch/free.tvd")
mirrored_loss=$(file_loss "$scratch/mirrored.tvd")
if ! same "$(file_loss "$scratch/free.tvd" --mirror)" "$mirrored_loss" || same "$free_loss" "$mirrored_loss" ||
  ! same "$(file_loss "$scratch/castling.tvd" --mirror)" "$(file_loss "$scratch/castling.tvd")"; then
  echo "train_check: --mirror does not give the mirror image's inputs" >&2
  exit 1
fi
# Training with mirrored positions fits about as well.
"$bin/tarvik-train" train "$scratch/data.tvd" --out "$scratch/ck-mirror" "${settings[@]}" --mirror \
  > "$scratch/mirror.log"
mirror_last=$(loss "$scratch/mirror.log" 5)
if ! awk -v a="$last" -v b="$mirror_last" 'BEGIN {exit !(b < 1.05 * a && a < 1.05 * b)}'; then
  echo "train_check: training with --mirror reached $mirror_last, without $last" >&2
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
  echo "train_check: the engine's values ($(echo $got)) differ from the reference ($(echo $want))" >&2
  exit 1
fi
echo "train_check ok: validation loss $first -> $last (PyTorch $torch_last, mirrored $mirror_last);" \
  "the file's loss $ours in both; engine and reference agree on ${#fens[@]} positions"
