#!/usr/bin/env bash
# Installs what a target needs, and only what it lacks, on a Debian machine.
#   scripts/setup.sh [group...]      default: build test
# Groups: build (CMake, a C++ compiler, make), test (build + GoogleTest,
# python3 for the self-play scripts), sanitize and fuzz (clang with its
# sanitizer and libFuzzer runtimes, the symbolizer), match (the engines
# scripts/match.py plays the strength levels against), arm (the aarch64
# cross build and its tests), train (PyTorch and numpy for the network
# trainer, Debian's CPU builds), manual (man, to check the manual page renders), format
# (clang-format for scripts/check_format.sh),
# windows (the MinGW-w64 cross compiler, GoogleTest's sources and Wine to run
# the tests).
# Where apt-get is missing or fails, the script warns and goes on: the build
# itself then says what is really missing, so a machine that has the tools
# without Debian's packages still builds.
set -uo pipefail

need=()

# want CHECK PACKAGE: CHECK is a command name, or a file pattern if it has a /.
want() {
  local check=$1 package=$2
  if [[ $check == */* ]]; then
    compgen -G "$check" >/dev/null && return
  else
    command -v "$check" >/dev/null && return
  fi
  need+=("$package")
}

group_build() {
  want cmake cmake
  want make make
  # Any C++ compiler will do; g++ only when there is none.
  if ! command -v "${CXX:-c++}" >/dev/null && ! command -v g++ >/dev/null &&
    ! command -v clang++ >/dev/null; then
    need+=(g++)
  fi
}

group_test() {
  group_build
  want "/usr/include/gtest/gtest.h" libgtest-dev
  want python3 python3
}

# Sanitizer and fuzzer builds: the symbolizer names the functions in reports,
# which the ThreadSanitizer suppressions match on.
group_sanitize() {
  want clang++ clang
  want "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" libclang-rt-dev
  want llvm-symbolizer llvm
}

group_fuzz() {
  group_sanitize
}

# Debian installs its engines under /usr/games, which is not always on PATH.
group_match() {
  want python3 python3
  local e
  for e in gnuchess toga2 fairymax hoichess sjeng phalanx; do want "/usr/games/$e" "$e"; done
  want /usr/games/ethereal-chess ethereal-chess
}

# make ARCH=aarch64 on x86: the cross compiler, qemu-user to run the tests
# (its qemu-x86_64 also runs the x86 builds on older processor models), and
# GoogleTest's sources, built for the target.
group_arm() {
  group_test
  want aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
  want qemu-aarch64 qemu-user
  want /usr/src/googletest/CMakeLists.txt googletest
}

# Debian's packages install into the system's Python, which need not be the
# python3 first on PATH; scripts/train_check.sh finds it.
group_train() {
  want /usr/lib/python3/dist-packages/torch/__init__.py python3-torch
  want /usr/lib/python3/dist-packages/numpy/__init__.py python3-numpy
}

# scripts/check_format.sh: the formatter the sources were formatted with.
group_format() {
  want clang-format clang-format
}

group_manual() {
  want man man-db
}

# Debian's wine64 keeps its loader in /usr/lib/wine, off PATH; the wine
# package (the PATH wrappers) is not needed.
group_windows() {
  group_build
  want x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
  want "/usr/src/googletest/CMakeLists.txt" googletest
  command -v wine64 >/dev/null || want "/usr/lib/wine/wine64" wine64
}

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(build test)
for g in "${groups[@]}"; do
  if ! declare -F "group_$g" >/dev/null; then
    echo "setup: unknown group '$g'" >&2
    exit 2
  fi
  "group_$g"
done

[ ${#need[@]} -eq 0 ] && exit 0
# Each package once, in the order first asked for.
mapfile -t need < <(printf '%s\n' "${need[@]}" | awk '!seen[$0]++')

if ! command -v apt-get >/dev/null; then
  echo "setup: warning: no apt-get here; not installing: ${need[*]}" >&2
  exit 0
fi
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if ! { $SUDO apt-get update -q &&
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"; }; then
  echo "setup: warning: apt-get could not install: ${need[*]}; going on" >&2
fi
exit 0
