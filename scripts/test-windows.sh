#!/usr/bin/env bash
# The Windows build, proven under Wine: cross-builds pellorin.exe, its unit
# tests and the yt-dlp stand-in, fetches a Windows ffmpeg.exe, runs the unit
# tests under Wine, then drives pellorin.exe end to end with the Linux test
# harness (covers from 127.0.0.1, tags read back with the Linux ffprobe).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

bash scripts/build-windows.sh
bash scripts/windows-tools.sh
[ -x build/tests/pellorin_e2e_tests ] || { bash scripts/install-deps.sh && bash scripts/build.sh -DPELLORIN_TESTS=ON; }

# A test that fails is run once more, in the open: under Wine a program now and
# then ends before it prints anything, and one such start must not fail the
# build. A test that fails twice fails it.
run_twice() {
  if ! ctest "$@" --output-on-failure; then
    echo "== running the failed tests once more"
    ctest "$@" --output-on-failure --rerun-failed
  fi
}

echo "== unit tests under Wine"
run_twice --test-dir build-windows

echo "== end-to-end under Wine"
export PELLORIN_E2E_PROGRAM="$repo/build-windows/pellorin.exe"
export PELLORIN_E2E_STANDIN="$repo/build-windows/tests/standin/fake-yt-dlp.exe"
export PELLORIN_E2E_FFMPEG="$repo/build-windows/bin/windows/ffmpeg.exe"
export PELLORIN_E2E_WINE="$repo/scripts/wine-run.sh"
export PELLORIN_E2E_HOLDER="$repo/build-windows/tests/hold-folder.exe"
run_twice --test-dir build -R '^(EndToEnd|Library|ToolsEndWithTheProgram)[.]'
