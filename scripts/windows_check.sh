#!/usr/bin/env bash
# The Windows build checked under Wine: tarvik.exe and its tests cross-built
# with MinGW-w64, the unit tests through ctest, both bench signatures, every
# perft reference line, the tablebase reference positions with TabrixPath
# given as a Windows path, and a short self-play under a real clock.
# Wine runs in a prefix of its own that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh windows

scratch=$(mktemp -d)
export TARVIK_WINEPREFIX=$scratch/wine
trap 'scripts/wine-run.sh --stop; rm -rf "$scratch"' EXIT

make windows-test
# What a user copies is stripped: none of the runtime's debug sections.
if objdump -h build-windows/tarvik.exe | grep -q '\.debug'; then
  echo "windows_check: build-windows/tarvik.exe is not stripped" >&2
  exit 1
fi
WIN="scripts/wine-run.sh build-windows/tarvik.exe"
TARVIK_BIN=$WIN bash scripts/bench_signature.sh
TARVIK_BIN=$WIN bash scripts/bench_signature.sh --network
python3 scripts/reference_check.py perft --engine "$WIN"
# Wine shows this machine's root directory as the drive Z:.
tb_dir=$(cd ../shared/tb && pwd -P)
python3 scripts/reference_check.py tb --engine "$WIN" --path "Z:${tb_dir//\//\\}"
python3 scripts/selfplay.py --engine "$WIN" --suite ci
