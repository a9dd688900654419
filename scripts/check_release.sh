#!/usr/bin/env bash
# Checks the archives of a release folder as users get them: every system
# and variant is there, SHA256SUMS holds, each archive carries the engine,
# the README, the licence and the manual page, and each engine is stripped,
# needs no runtime library beyond the system's own, and runs here - natively,
# under Wine or under qemu-user - naming its version and variant, answering
# uci and giving both bench signatures (hand-crafted and network).
# Usage: scripts/check_release.sh DIR   (DIR as made by scripts/release.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/variant.sh
dir=${1:?usage: check_release.sh DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "check_release: FAILED: $*" >&2
  failures=$((failures + 1))
}

# The DLLs every Windows has; anything else would have to be shipped.
WINDOWS_DLLS=" kernel32.dll advapi32.dll msvcrt.dll ntdll.dll user32.dll "

# runner SYSTEM ARCH: the command that runs such a binary on this machine.
runner() {
  if [ "$1" = windows ]; then
    echo scripts/wine-run.sh
  elif [ "$2" = aarch64 ] && [ "$(host_variant)" != aarch64 ]; then
    echo qemu-aarch64  # the binaries are static: no target libraries needed
  elif [ "$2" != aarch64 ] && [ "$(host_variant)" = aarch64 ]; then
    echo qemu-x86_64 -cpu Haswell
  fi
}

# libraries BINARY: one line per runtime library it needs.
libraries() {
  case $1 in
  *.exe) objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' ;;
  *) readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' ;;
  esac
}

check_binary() {  # SYSTEM ARCH VERSION BINARY
  local system=$1 arch=$2 version=$3 bin=$4 run
  run="$(runner "$system" "$arch") $bin"
  # Stripped: no symbol table and no debug sections.
  if objdump -h "$bin" | grep -q '\.debug'; then fail "$bin has debug sections"; fi
  if [ "$system" = linux ] && readelf -S "$bin" | grep -q '\.symtab'; then
    fail "$bin has a symbol table"
  fi
  if [ "$system" = windows ] && [ -n "$(objdump -t "$bin" | grep '^\[')" ]; then
    fail "$bin has a symbol table"
  fi
  local lib
  for lib in $(libraries "$bin"); do
    lower=$(tr 'A-Z' 'a-z' <<<"$lib")
    if [ "$system" = windows ]; then
      [[ $WINDOWS_DLLS == *" $lower "* ]] || fail "$bin needs $lib"
    else
      case $lower in libc.so.* | libm.so.* | ld-linux*) ;; *) fail "$bin needs $lib" ;; esac
    fi
  done
  local want="Tarvik $version $arch NUMA by the Tarvik developers" got
  got=$($run --version | tr -d '\r')
  [ "$got" = "$want" ] || fail "$bin --version: '$got'"
  got=$(printf 'uci\nquit\n' | $run | tr -d '\r')
  grep -qx "id name Tarvik $version $arch NUMA" <<<"$got" || fail "$bin: no id name line"
  grep -qx uciok <<<"$got" || fail "$bin: no uciok"
  TARVIK_BIN="$run" bash scripts/bench_signature.sh >/dev/null || fail "$bin: bench signature"
  TARVIK_BIN="$run" bash scripts/bench_signature.sh --network >/dev/null ||
    fail "$bin: network bench signature"
  echo "check_release: $(basename "$bin") ($system $arch) checked; libraries: $(libraries "$bin" | tr '\n' ' ' | grep . || echo none)"
}

(cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS"
count=0
for archive in "$dir"/*.tar.gz "$dir"/*.zip; do
  [ -e "$archive" ] || continue
  name=$(basename "$archive")
  name=${name%.tar.gz}
  name=${name%.zip}
  if ! [[ $name =~ ^tarvik-(.+)-(linux|windows)-(x86-64-bmi2|x86-64-popcnt|x86-64|aarch64)$ ]]; then
    fail "unexpected archive $archive"
    continue
  fi
  version=${BASH_REMATCH[1]} system=${BASH_REMATCH[2]} arch=${BASH_REMATCH[3]}
  grep -q " $(basename "$archive")\$" "$dir/SHA256SUMS" || fail "$archive is not in SHA256SUMS"
  mkdir "$work/$name"
  if [ "$system" = windows ]; then
    python3 -m zipfile -e "$archive" "$work/$name"
    exe=tarvik.exe
  else
    tar -C "$work/$name" -xzf "$archive"
    exe=tarvik
  fi
  files=$(cd "$work/$name" && find . -type f | sort | tr '\n' ' ')
  want=$(for f in LICENSE README.md "$exe" tarvik.6; do echo "./$name/$f"; done | sort | tr '\n' ' ')
  [ "$files" = "$want" ] || fail "$archive holds $files"
  chmod +x "$work/$name/$name/$exe"  # zip archives keep no file modes here
  check_binary "$system" "$arch" "$version" "$work/$name/$name/$exe"
  count=$((count + 1))
done
[ "$count" = 7 ] || fail "$count archives instead of 7 (Linux: 4 variants, Windows: 3)"
if [ "$failures" != 0 ]; then
  echo "check_release: $failures failures" >&2
  exit 1
fi
echo "check_release: ok ($count archives in $dir)"
