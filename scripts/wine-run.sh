#!/bin/sh
# Runs a Windows exe under Wine without a display and without Wine's debug
# chatter, in a Wine prefix of the build's own (made on first use).
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$here/build-windows/wineprefix}"
unset DISPLAY WAYLAND_DISPLAY
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
fi
# Wine's own background processes start with the first program and stay a
# few seconds after the last one ends, holding that program's output pipes:
# a test runner waiting for the end of the output would wait for them. A
# program started first, with no output of its own, leaves them running
# detached from ours.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
exec wine "$@"
