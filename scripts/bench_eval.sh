#!/bin/sh
# Evaluations per second of evaluate over a fixed list of positions (from
# ../shared/testdata/perft.epd and fixed random playouts), with warm tables
# and with tables invalidated before every call. Builds Release first.
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j8 --target tarvik_tests >/dev/null
"$BUILD/tarvik_tests" --gtest_also_run_disabled_tests --gtest_filter='EvalBench.*' |
  grep -E 'positions|evaluations per second|SKIPPED|FAILED'
