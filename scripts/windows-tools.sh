#!/bin/bash
# Puts a Windows ffmpeg.exe for the tests of the Windows build into
# build-windows/bin/windows/, from the npm package @ffmpeg-installer/win32-x64,
# and checks that it starts under Wine. Prints its path.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
out="$repo/build-windows"
npm_dir="$out/npm"
package=@ffmpeg-installer/win32-x64
target="$out/bin/windows/ffmpeg.exe"

command -v npm >/dev/null || bash "$repo/scripts/install-deps.sh" npm

source="$npm_dir/node_modules/$package/ffmpeg.exe"
if [ ! -f "$source" ]; then
  mkdir -p "$npm_dir"
  # The package declares itself for Windows only; --force installs it here anyway.
  npm install --prefix "$npm_dir" --force --no-audit --no-fund --no-save "$package" >/dev/null
fi
install -D -m 755 "$source" "$target"

version=$("$repo/scripts/wine-run.sh" "$target" -version </dev/null | head -n 1 | tr -d '\r')
case "$version" in
  "ffmpeg version"*) ;;
  *)
    echo "ERROR: $target did not start under Wine" >&2
    exit 1
    ;;
esac
echo "$version"
echo "ffmpeg.exe: $target"
