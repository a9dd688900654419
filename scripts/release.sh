#!/usr/bin/env bash
# Builds what users download: for Linux (x86-64-bmi2, x86-64-popcnt, x86-64,
# aarch64) and Windows (the three x86 variants) an engine that is stripped
# and needs no runtime library beside the system's own, packed with the
# README, the licence and the manual page as tarvik-VERSION-SYSTEM-ARCH.tar.gz
# (.zip for Windows), and SHA256SUMS over the archives.
# Usage: scripts/release.sh VERSION [OUTDIR]   (make release VERSION=x.y)
# OUTDIR defaults to release/tarvik-VERSION; the builds go to build-release/.
# JOBS sets the parallel jobs of each build.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/variant.sh
version=${1:?usage: release.sh VERSION [OUTDIR]}
out=${2:-release/tarvik-$version}
jobs=${JOBS:-$(nproc)}
WINDOWS_VARIANTS=$X86_VARIANTS
LINUX_VARIANTS="$X86_VARIANTS aarch64"

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# pack SYSTEM ARCH BINARY: one archive holding a folder of its own name.
pack() {
  local name="tarvik-$version-$1-$2"
  mkdir "$stage/$name"
  cp "$3" README.md LICENSE doc/tarvik.6 "$stage/$name/"
  if [ "$1" = windows ]; then
    # Python's zipfile is on every Debian system that has python3; zip may not be.
    (cd "$stage" && python3 -m zipfile -c "$out/$name.zip" "$name")
  else
    tar -C "$stage" --owner=0 --group=0 --numeric-owner -czf "$out/$name.tar.gz" "$name"
  fi
  echo "release: $name"
}

for arch in $LINUX_VARIANTS; do
  dir=build-release/linux-$arch
  make -s engine ARCH="$arch" BUILD="$dir" VERSION="$version" RELEASE=1 JOBS="$jobs" >/dev/null
  pack linux "$arch" "$dir/tarvik"
done
for arch in $WINDOWS_VARIANTS; do
  dir=build-release/windows-$arch
  make -s windows-engine ARCH="$arch" WINDOWS_BUILD="$dir" VERSION="$version" RELEASE=1 \
    JOBS="$jobs" >/dev/null
  pack windows "$arch" "$dir/tarvik.exe"
done
(cd "$out" && sha256sum -- *.tar.gz *.zip >SHA256SUMS)
echo "release: $out"
