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
exec wine "$@"
