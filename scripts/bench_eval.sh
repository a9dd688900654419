#!/bin/sh
# Evaluations per second of evaluate over a fixed list of positions (from
# ../shared/testdata/perft.epd and fixed random playouts), with warm tables
# and with tables invalidated before every call. Builds Release first.
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
EPD=../shared/testdata/perft.epd
if [ ! -f "$EPD" ]; then
  echo "SKIPPED: shared test data missing: $EPD"
  exit 0
fi
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j8 --target bench_eval >/dev/null
"$BUILD/bench_eval" "$EPD"
