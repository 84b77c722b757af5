#!/bin/sh
# Runs a Windows exe under Wine without a display and without Wine's debug
# chatter, in a Wine prefix of the build's own (made on first use).
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$here/build-windows/wineprefix}"
# No menu entries or file associations in the host's home.
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
unset DISPLAY WAYLAND_DISPLAY
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  # Wine links the user's Music, Documents, ... to the host's home folder; a
  # program under test must not write there.
  for folder in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$folder" ]; then
      rm "$folder" && mkdir "$folder"
    fi
  done
  # The set-up goes on in Wine's own processes after wineboot returns; let it
  # finish before the first program runs.
  wineserver -w
fi
# Wine's own background processes start with the first program and stay a
# few seconds after the last one ends, holding that program's output pipes:
# a test runner waiting for the end of the output would wait for them. A
# program started first, with no output of its own, leaves them running
# detached from ours.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
wine "$@"
status=$?
# Programs here end with 0 or 1; anything else is a crash or Wine failing to
# start the program, which prints nothing of its own.
if [ "$status" -gt 1 ]; then
  echo "wine-run: $1 ended with status $status" >&2
fi
exit "$status"
