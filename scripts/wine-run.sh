#!/usr/bin/env bash
# Runs a Windows program under Wine: scripts/wine-run.sh PROGRAM.exe [ARGS...]
# Standard input, output and error and the exit code are the program's.
#   scripts/wine-run.sh --stop   ends the Wine session this script keeps
# The Wine prefix is private to this script, in a temporary folder
# (TARVIK_WINEPREFIX, by default one per user under $TMPDIR), made on first
# use with a quiet wineboot; concurrent callers wait for it.
set -euo pipefail

if command -v wine64 >/dev/null; then
  WINE=wine64
elif [ -x /usr/lib/wine/wine64 ]; then
  WINE=/usr/lib/wine/wine64  # Debian's wine64 package keeps it off PATH
elif command -v wine >/dev/null; then
  WINE=wine
else
  echo "wine-run: Wine is not installed (scripts/setup.sh windows)" >&2
  exit 127
fi
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

export WINEPREFIX=${TARVIK_WINEPREFIX:-${TMPDIR:-/tmp}/tarvik-wine-$(id -u)}
export WINEDEBUG=-all
# No desktop integration, and no offer to install .NET or the HTML engine.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export DISPLAY=
KEEPER_PID=$WINEPREFIX/.tarvik-keeper.pid

if [ "${1:-}" = "--stop" ]; then
  if [ -f "$KEEPER_PID" ]; then kill "$(cat "$KEEPER_PID")" 2>/dev/null || true; fi
  if [ -d "$WINEPREFIX" ]; then "$WINESERVER" -w 2>/dev/null || true; fi
  exit 0
fi

# Wine's background processes start with the first program of a session and
# inherit its standard streams; whoever reads those to their end would wait
# for the session to end, a second and more after each program. A keeper,
# with nothing but /dev/null and a FIFO, holds the session open for
# TARVIK_WINE_KEEP seconds (60 by default), renewed when a later call finds
# it gone.
keep_session() {
  local fifo=$WINEPREFIX/.tarvik-keeper.fifo
  if [ -f "$KEEPER_PID" ] && kill -0 "$(cat "$KEEPER_PID")" 2>/dev/null; then return; fi
  [ -p "$fifo" ] || mkfifo "$fifo"
  sleep "${TARVIK_WINE_KEEP:-60}" >"$fifo" 2>/dev/null 9>&- &
  echo $! >"$KEEPER_PID"
  "$WINE" cmd /c "set /p x=" <"$fifo" >/dev/null 2>&1 9>&- &
  "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
}

mkdir -p "$WINEPREFIX"
{
  flock 9
  if [ ! -f "$WINEPREFIX/.tarvik-ready" ]; then
    "$WINE" wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
    "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 9>&- ||
      { echo "wine-run: cannot start Wine in $WINEPREFIX" >&2; exit 1; }
    touch "$WINEPREFIX/.tarvik-ready"
  fi
  keep_session
} 9>"$WINEPREFIX.lock"

exec "$WINE" "$@"
