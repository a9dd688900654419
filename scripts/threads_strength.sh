#!/usr/bin/env bash
# Do more threads make the engine stronger? Plays the full engine on
# THREADS threads (default 4) against itself on one thread at a fixed time
# per move and prints the score, the Elo difference and its 95% error.
#   scripts/threads_strength.sh [--games N] [--movetime MS] [--threads T] [--concurrency C] [--out DIR]
# Defaults: 200 games, 100 ms, 4 threads, one game at a time (a game then
# keeps T + 1 cores busy). Every opening line of scripts/tarvik_lib.py is
# played with both colours. TARVIK names the engine (default build/tarvik, built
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
# match.py plays its pairing's games with alternating colours; only its game
# log is read here, for the verdict.
python3 scripts/match.py play "tarvik:threads:$THREADS" tarvik:threads:1 \
  --games "$GAMES" --movetime "$MOVETIME" --concurrency "$CONCURRENCY" --out "$OUT" >&2
python3 - "$OUT/games.jsonl" "tarvik:threads:$THREADS" "$MOVETIME" <<'EOF'
import sys
sys.path.insert(0, "scripts")
from tarvik_lib import head_to_head, load_games, points_of
path, many, movetime = sys.argv[1:]
h = head_to_head(points_of(load_games(path), many, "tarvik:threads:1"))
print(f"{many} vs tarvik:threads:1, movetime {movetime} ms: {h}")
sys.exit(0 if h.score - h.error > 0.5 else 1)
EOF
