#!/bin/sh
# Rebuilds src/board/magics.cpp, the slider multipliers of the builds
# without parallel bit extract, from scripts/find_magics.cpp (fixed seed, so
# the output is always the same).  Usage: scripts/find_magics.sh
set -e
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
${CXX:-c++} -std=c++20 -O2 -Wall -Wextra scripts/find_magics.cpp -o "$work/find_magics"
"$work/find_magics" > "$work/magics.cpp"
mv "$work/magics.cpp" src/board/magics.cpp
echo "wrote src/board/magics.cpp"
