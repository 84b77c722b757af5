#!/usr/bin/env bash
# The Windows build, proven under Wine: cross-builds pellorin.exe, its unit
# tests, the yt-dlp stand-in and the release archive, fetches a Windows
# ffmpeg.exe, runs the unit tests under Wine, then drives pellorin.exe, as
# unpacked from the archive, end to end with the Linux test harness (covers
# from 127.0.0.1, tags read back with the Linux ffprobe).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

bash scripts/build-windows.sh
bash scripts/windows-tools.sh
[ -x build/tests/pellorin_e2e_tests ] || { bash scripts/install-deps.sh && bash scripts/build.sh -DBUILD_TESTING=ON; }

# Under Wine a program now and then ends before it prints anything; a test that
# fails is run once more, and one that fails twice fails the run.
echo "== unit tests under Wine"
ctest --preset mingw

# The end-to-end tests drive the program as a user gets it: unpacked from the
# release archive into a folder of its own.
echo "== end-to-end under Wine, from the release archive"
release=$(ls build-windows/pellorin-*-windows-x64.zip)
rm -rf build-windows/unpacked
mkdir -p build-windows/unpacked
(cd build-windows/unpacked && cmake -E tar xf "$repo/$release")
unpacked="$repo/build-windows/unpacked/$(basename "$release" .zip)"
for file in pellorin.exe README.md scripts/get-tools.ps1; do
  [ -f "$unpacked/$file" ] || { echo "ERROR: $release holds no $file" >&2; exit 1; }
done
export PELLORIN_E2E_PROGRAM="$unpacked/pellorin.exe"
export PELLORIN_E2E_STANDIN="$repo/build-windows/tests/standin/fake-yt-dlp.exe"
export PELLORIN_E2E_FFMPEG="$repo/build-windows/bin/windows/ffmpeg.exe"
export PELLORIN_E2E_WINE="$repo/scripts/wine-run.sh"
export PELLORIN_E2E_HOLDER="$repo/build-windows/tests/hold-folder.exe"
ctest --test-dir build --output-on-failure --repeat until-pass:2 \
  -R '^(EndToEnd|Library|ToolsEndWithTheProgram|HttpsCovers|RealRecords|PlaylistSpeed|Resume|LibraryTags|YtdlpConfiguration|ReplayGain)[.]'
