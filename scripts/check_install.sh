#!/usr/bin/env bash
# Checks `make install` and `make uninstall` in a staging folder as a
# packager uses them: exactly the engine and its manual page are installed,
# the engine stripped, the page renders without a warning, the installed
# engine answers --help and --version, and uninstall removes both files.
# Also that `make run` builds the engine alone, not the tests.
# Usage: scripts/check_install.sh   (builds the default variant first)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh manual
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() {
  echo "check_install: FAILED: $*" >&2
  exit 1
}

make -s install DESTDIR="$stage" PREFIX=/usr >/dev/null
files=$(cd "$stage" && find . -type f | sort | tr '\n' ' ')
[ "$files" = "./usr/bin/tarvik ./usr/share/man/man6/tarvik.6 " ] || fail "installed files: $files"
[ -x "$stage/usr/bin/tarvik" ] || fail "the engine is not executable"
if readelf -S "$stage/usr/bin/tarvik" | grep -q '\.symtab'; then fail "the engine is not stripped"; fi

warnings=$(man --warnings -l "$stage/usr/share/man/man6/tarvik.6" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man page warnings: $warnings"
page=$(man -l "$stage/usr/share/man/man6/tarvik.6" 2>/dev/null)
grep -q 'TabrixPath' <<<"$page" || fail "the man page renders without its options"

"$stage/usr/bin/tarvik" --version >/dev/null || fail "--version exit status"
"$stage/usr/bin/tarvik" --help | grep -q '^Usage: tarvik' || fail "--help"

make -s uninstall DESTDIR="$stage" PREFIX=/usr >/dev/null
left=$(cd "$stage" && find . -type f)
[ -z "$left" ] || fail "left after uninstall: $left"
# What make run would build: only the engine.
builds=$(make -n run | grep -- 'cmake --build' || true)
[ -n "$builds" ] && ! grep -qv -- '--target tarvik$' <<<"$builds" || fail "make run builds: $builds"

echo "check_install: ok (bin/tarvik, stripped, and share/man/man6/tarvik.6 installed and removed; make run builds the engine alone)"
