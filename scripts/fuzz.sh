#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan, in build-asan, shared with
# sanitize.sh) and runs them in parallel, each for SECONDS (default 20).
# Usage: scripts/fuzz.sh [SECONDS] [fen|moves|uci|tb ...]
#   scripts/fuzz.sh              # short run, as CI does
#   scripts/fuzz.sh 1800 uci     # half an hour of the command-loop target
# Seeds come from fuzz/<name>/ (the tablebase seeds from ../shared/tb, made at
# run time); the growing corpus stays in build-asan/fuzz-corpus/<name>, so
# repeated runs add up. Findings land in build-asan/fuzz-findings/ and make
# the script fail; reproduce one with: build-asan/fuzz_<name> FILE
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh fuzz
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
SECONDS_EACH=${1:-20}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(fen moves uci tb)

cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Sanitize \
  "-DCMAKE_CXX_FLAGS=-O1 -fno-sanitize-recover=all" \
  -DTARVIK_SANITIZE=address,undefined,fuzzer-no-link -DTARVIK_FUZZ=ON >/dev/null
cmake --build build-asan -j "$JOBS" --target $(printf 'fuzz_%s ' "${TARGETS[@]}") >/dev/null

WORK=$ROOT/build-asan
mkdir -p "$WORK/fuzz-findings" "$WORK/fuzz-logs"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1

declare -A PIDS
for t in "${TARGETS[@]}"; do
  corpus=$WORK/fuzz-corpus/$t
  mkdir -p "$corpus"
  seeds=$ROOT/fuzz/$t
  opts=(-max_total_time="$SECONDS_EACH" -close_fd_mask=1 -rss_limit_mb=4096 -print_final_stats=1
    -artifact_prefix="$WORK/fuzz-findings/$t-")
  case $t in
  fen) opts+=(-max_len=512) ;;
  moves) opts+=(-max_len=4096) ;;
  # The search threads' records live in mmap'd memory, which LeakSanitizer
  # does not scan, so what they point to looks leaked while they run; the
  # engine's own exit is leak-checked by sanitize.sh.
  uci) opts+=(-max_len=4096 -timeout=60 -detect_leaks=0 -dict="$ROOT/fuzz/uci.dict") ;;
  tb)
    opts+=(-max_len=40000)
    FUZZ_TB_SEEDS=$corpus "$WORK/fuzz_tb"
    seeds=""
    ;;
  *)
    echo "fuzz: unknown target $t" >&2
    exit 1
    ;;
  esac
  # The command loop writes bench files and such relative to its directory.
  mkdir -p "$WORK/fuzz-run/$t"
  (cd "$WORK/fuzz-run/$t" && exec "$WORK/fuzz_$t" "${opts[@]}" "$corpus" $seeds) \
    >"$WORK/fuzz-logs/$t.log" 2>&1 &
  PIDS[$t]=$!
done

status=0
for t in "${TARGETS[@]}"; do
  if wait "${PIDS[$t]}"; then
    runs=$(grep -a -o 'Done [0-9]* runs in [0-9]* second' "$WORK/fuzz-logs/$t.log" | tail -1)
    echo "fuzz: $t ok (${runs:-no summary})"
  else
    status=1
    echo "fuzz: $t FAILED; log $WORK/fuzz-logs/$t.log:" >&2
    grep -a -v -E '^#[0-9]|^Position:|^$|Corrupted table' "$WORK/fuzz-logs/$t.log" | tail -n 60 >&2
  fi
done
ls "$WORK/fuzz-findings" 2>/dev/null | sed 's/^/fuzz: finding: /'
exit $status
