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

echo "== unit tests under Wine"
ctest --test-dir build-windows --output-on-failure

echo "== end-to-end under Wine"
PELLORIN_E2E_PROGRAM="$repo/build-windows/pellorin.exe" \
PELLORIN_E2E_STANDIN="$repo/build-windows/tests/standin/fake-yt-dlp.exe" \
PELLORIN_E2E_FFMPEG="$repo/build-windows/bin/windows/ffmpeg.exe" \
PELLORIN_E2E_WINE="$repo/scripts/wine-run.sh" \
  build/tests/pellorin_e2e_tests
