#!/usr/bin/env bash
# The C++ sources are formatted as .clang-format says (Debian's
# clang-format 14; another version may wrap some lines otherwise).
#   scripts/check_format.sh          lists the files that differ, fails if any
#   scripts/check_format.sh --apply  formats them in place
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "check_format: no clang-format (scripts/setup.sh format)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--apply" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  printf '%s\n' "$out" | awk -F: '/: error:/ {print $1}' | sort -u |
    sed 's/^/check_format: not formatted: /' >&2
  echo "check_format: scripts/check_format.sh --apply formats them" >&2
  exit 1
fi
echo "check_format: ${#files[@]} files formatted"
