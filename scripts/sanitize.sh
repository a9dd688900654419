#!/usr/bin/env bash
# Sanitizer runs (clang, -O1):
#   asan: AddressSanitizer + UndefinedBehaviorSanitizer build of the unit tests
#         (minus the two slowest, which the fuzzers cover) and a short
#         integration run of the engine: perft, bench, multi-threaded
#         searches, tablebase probes.
#   tsan: ThreadSanitizer build of the engine over multi-threaded searches
#         (Threads 4 to 8) with go/stop/ponderhit/quit races, then a short
#         stress run. scripts/tsan.supp lists the races that are there by
#         design; anything else fails.
# Usage: scripts/sanitize.sh [asan|tsan|all]   (default all)
#        TSAN_STRESS_SECONDS=600 scripts/sanitize.sh tsan   for a longer stress
# The asan build (build-asan) also holds the fuzz targets used by fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh sanitize
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
WHAT=${1:-all}
TB_DIR=$(cd .. && pwd)/shared/tb

fail() {
  echo "sanitize: FAILED: $*" >&2
  exit 1
}

configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Sanitize \
    "-DCMAKE_CXX_FLAGS=-O1 -fno-sanitize-recover=all" "$@" >/dev/null
}

# Runs the engine with the given input; fails on a non-zero exit (every
# sanitizer report ends the process with one) and checks that the output has
# the given number of best-move lines.
run_engine() {
  local bin=$1 name=$2 bestmoves=$3 input=$4
  local out=/tmp/tarvik-san-$$-$name
  if ! timeout 300 "$bin" <<<"$input" >"$out.out" 2>"$out.err"; then
    tail -n 60 "$out.err" >&2
    fail "$name: engine exited with an error"
  fi
  local n
  n=$(grep -c '^bestmove' "$out.out" || true)
  [ "$n" -eq "$bestmoves" ] || fail "$name: $n best moves, expected $bestmoves"
  echo "sanitize: $name ok ($n best moves)"
}

SEARCHES="setoption name Threads value 4
isready
position startpos moves e2e4 e7e5 g1f3 b8c6
go depth 10
go movetime 300
position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10
go infinite
isready
stop
go ponder wtime 2000 btime 2000
ponderhit
setoption name Threads value 8
setoption name MultiPV value 3
go depth 8
setoption name MultiPV value 1
setoption name Threads value 2
position fen 6rk/5Qpp/8/8/8/8/8/6K1 b - - 0 1
go depth 5
position startpos
go infinite
quit"

# Races between the command loop and the search start, end and sleep.
RACES="setoption name Threads value 8
isready
position startpos
go infinite
stop
go ponder movetime 50
ponderhit
go ponder depth 3
stop
go movetime 1
stop
go depth 1
ponderhit
go nodes 1
setoption name Threads value 5
isready
go ponder wtime 300 btime 300
isready
ponderhit
stop
go infinite
isready
stop
stop
go wtime 100 btime 100
setoption name Threads value 4
go infinite
quit"

# The debug log opened and closed while threads print, weakened searches,
# win/draw/loss output.
PLAYERS="setoption name Threads value 4
setoption name Debug Log File value /tmp/tarvik-san-$$-log
setoption name UCI_ShowWDL value true
isready
position startpos
go infinite
setoption name Debug Log File value <empty>
stop
setoption name Debug Log File value /tmp/tarvik-san-$$-log
setoption name Skill Level value 3
go wtime 500 btime 500
setoption name UCI_LimitStrength value true
go movetime 100
quit"

TABLEBASES="setoption name TabrixPath value $TB_DIR
setoption name Threads value 4
isready
position fen 8/8/8/4k3/8/8/3KP3/8 w - - 0 1
d
go depth 12
position fen 8/8/3k4/8/8/8/2KRR3/8 b - - 0 1
d
go depth 10
position fen 8/6k1/8/8/2N5/1B6/4K3/7n w - - 0 1
d
go movetime 300"

asan() {
  echo "sanitize: building the ASan+UBSan tree (build-asan)"
  configure build-asan -DTARVIK_SANITIZE=address,undefined,fuzzer-no-link -DTARVIK_FUZZ=ON
  cmake --build build-asan -j "$JOBS" >/dev/null
  local opts=detect_stack_use_after_return=1:check_initialization_order=1
  export UBSAN_OPTIONS=print_stacktrace=1
  # Test fixtures keep their search threads to the end of the process, and
  # LeakSanitizer does not scan the mmap'd thread records, so what they point
  # to would look leaked; leaks are checked on the engine runs below, which
  # free everything at exit.
  ASAN_OPTIONS=detect_leaks=0:$opts ctest --test-dir build-asan -j "$JOBS" --output-on-failure \
    -E 'TablebaseDamaged.BitFlipsNeverCrash|Perft.ReferencePositionsAtEveryListedDepth' ||
    fail "unit tests under ASan+UBSan"
  export ASAN_OPTIONS=detect_leaks=1:$opts

  local bin=build-asan/tarvik out
  out=$("$bin" "perft 5" 2>&1) || fail "perft: engine exited with an error"
  grep -q 'Nodes searched  : 4865609' <<<"$out" || fail "perft 5 of the start position"
  echo "sanitize: perft ok"
  "$bin" bench 16 1 4 default perft >/dev/null 2>&1 || fail "bench perft"
  out=$("$bin" bench 16 1 9 2>&1 >/dev/null) || fail "bench depth 9"
  grep -q 'Nodes searched' <<<"$out" || fail "bench depth 9 gave no totals"
  "$bin" bench 16 4 9 >/dev/null 2>&1 || fail "bench with 4 threads"
  echo "sanitize: bench ok"
  run_engine "$bin" asan-searches 7 "$SEARCHES"
  run_engine "$bin" asan-players 3 "$PLAYERS"
  [ -d "$TB_DIR" ] || fail "no tablebase folder $TB_DIR"
  run_engine "$bin" asan-tablebases 3 "$TABLEBASES"
  grep -q 'Tablebases WDL' /tmp/tarvik-san-$$-asan-tablebases.out || fail "no tablebase probe in d"
  rm -f /tmp/tarvik-san-$$-*
}

tsan() {
  echo "sanitize: building the TSan engine (build-tsan)"
  configure build-tsan -DTARVIK_SANITIZE=thread -DTARVIK_TESTS=OFF
  cmake --build build-tsan -j "$JOBS" --target tarvik >/dev/null
  export TSAN_OPTIONS="suppressions=$ROOT/scripts/tsan.supp halt_on_error=1 exitcode=66 second_deadlock_stack=1"
  local bin=build-tsan/tarvik
  run_engine "$bin" tsan-searches 7 "$SEARCHES"
  run_engine "$bin" tsan-races 10 "$RACES"
  run_engine "$bin" tsan-players 3 "$PLAYERS"
  run_engine "$bin" tsan-tablebases 3 "$TABLEBASES"
  rm -f /tmp/tarvik-san-$$-*
  # Legal moves for the stress checks come faster from a plain build.
  local oracle=$bin
  [ -x build/tarvik ] && oracle=build/tarvik
  python3 scripts/stress.py --engine "$bin" --oracle "$oracle" --threads 4-8 --slow 10 \
    --time-margin 5000 --duration "${TSAN_STRESS_SECONDS:-40}" || fail "stress under TSan"
}

# Plain calls: errexit does not apply inside a function run as part of a list.
case $WHAT in
asan | tsan | all) ;;
*) fail "unknown run '$WHAT' (asan, tsan or all)" ;;
esac
if [ "$WHAT" != tsan ]; then asan; fi
if [ "$WHAT" != asan ]; then tsan; fi
echo "sanitize: $WHAT passed"
