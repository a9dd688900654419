#!/usr/bin/env bash
# Do more threads make the engine stronger? Plays the full engine on
# THREADS threads (default 4) against itself on one thread at a fixed time
# per move and prints the score, the Elo difference and its 95% error.
#   scripts/threads_strength.sh [--games N] [--movetime MS] [--threads T] [--concurrency C] [--out DIR]
# Defaults: 200 games, 100 ms, 4 threads, one game at a time (a game then
# keeps T + 1 cores busy). Every opening line of scripts/match.py is played
# with both colours. TARVIK names the engine (default build/tarvik, built
# first). Fails when the gain is not above its error.
set -euo pipefail
cd "$(dirname "$0")/.."
GAMES=200
MOVETIME=100
THREADS=4
CONCURRENCY=1
OUT=
while [ $# -gt 0 ]; do
  case $1 in
  --games) GAMES=$2; shift 2 ;;
  --movetime) MOVETIME=$2; shift 2 ;;
  --threads) THREADS=$2; shift 2 ;;
  --concurrency) CONCURRENCY=$2; shift 2 ;;
  --out) OUT=$2; shift 2 ;;
  *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [ -z "${TARVIK:-}" ]; then
  make -s engine >/dev/null
  export TARVIK=build/tarvik
fi
if [ -z "$OUT" ]; then
  OUT=$(mktemp -d)
  trap 'rm -rf "$OUT"' EXIT
fi
# match.py plays its pairing's games with alternating colours; the result
# table it prints is a rating fit, so only its game log is read here.
python3 scripts/match.py play "tarvik:threads:$THREADS" tarvik:threads:1 \
  --games "$GAMES" --movetime "$MOVETIME" --concurrency "$CONCURRENCY" --out "$OUT" >&2
python3 - "$OUT/games.jsonl" "tarvik:threads:$THREADS" "$MOVETIME" <<'EOF'
import json, math, sys
path, many, movetime = sys.argv[1], sys.argv[2], sys.argv[3]
w = d = l = 0
for line in open(path):
    g = json.loads(line)
    if g["result"] == "1/2-1/2":
        d += 1
    elif (g["result"] == "1-0") == (g["white"] == many):
        w += 1
    else:
        l += 1
n = w + d + l
score = (w + d / 2) / n
# Per-game variance of the score, from the observed results.
var = (w * (1 - score) ** 2 + d * (0.5 - score) ** 2 + l * score ** 2) / n
err = 1.96 * math.sqrt(var / n)
elo = lambda s: -400 * math.log10(1 / min(max(s, 1e-6), 1 - 1e-6) - 1)
lo, hi = elo(score - err), elo(score + err)
print(f"{many} vs tarvik:threads:1, movetime {movetime} ms: {n} games, "
      f"+{w} ={d} -{l}, score {100 * score:.1f}% +- {100 * err:.1f}%, "
      f"Elo {elo(score):+.0f} (95%: {lo:+.0f} to {hi:+.0f})")
sys.exit(0 if score - err > 0.5 else 1)
EOF
