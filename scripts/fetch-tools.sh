#!/usr/bin/env bash
# Puts a current yt-dlp and deno into bin/linux from their publishers' release
# downloads, checked against the published SHA-256 sums, and updates a yt-dlp
# older than a week. Never fails the caller: without internet it says so in one
# line and leaves bin/linux as it is.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 0
mkdir -p bin/linux
failed=()
fetch() { curl -fsSL --connect-timeout 10 --retry 1 -o "$2" "$1" 2>/dev/null; }

if [ ! -x bin/linux/yt-dlp ]; then
  base=https://github.com/yt-dlp/yt-dlp/releases/latest/download
  tmp=$(mktemp -d)
  if fetch "$base/yt-dlp_linux" "$tmp/yt-dlp_linux" && fetch "$base/SHA2-256SUMS" "$tmp/sums" &&
     (cd "$tmp" && grep ' yt-dlp_linux$' sums | sha256sum -c --quiet -); then
    install -m 755 "$tmp/yt-dlp_linux" bin/linux/yt-dlp && echo "Installed bin/linux/yt-dlp"
  else
    failed+=(yt-dlp)
  fi
  rm -rf "$tmp"
fi

# YouTube changes often enough that a yt-dlp a few weeks old stops working
# there. The publisher's build updates itself and checks what it fetches; its
# time stamp is set after each check so that the next week's start checks again.
if [ -x bin/linux/yt-dlp ] && [ -n "$(find bin/linux/yt-dlp -mmin +$((7 * 24 * 60)))" ]; then
  if timeout 300 bin/linux/yt-dlp -U >/dev/null 2>&1; then
    touch bin/linux/yt-dlp
  else
    echo "Could not update bin/linux/yt-dlp (no internet?); the one there is kept."
  fi
fi

if [ ! -x bin/linux/deno ]; then
  asset=deno-x86_64-unknown-linux-gnu.zip
  base=https://github.com/denoland/deno/releases/latest/download
  tmp=$(mktemp -d)
  if fetch "$base/$asset" "$tmp/$asset" && fetch "$base/$asset.sha256sum" "$tmp/sum" &&
     [ "$(sha256sum "$tmp/$asset" | cut -d' ' -f1)" = "$(grep -oE '[0-9a-fA-F]{64}' "$tmp/sum" | head -1 | tr A-F a-f)" ] &&
     unzip -q -o "$tmp/$asset" deno -d "$tmp"; then
    install -m 755 "$tmp/deno" bin/linux/deno && echo "Installed bin/linux/deno"
  else
    failed+=(deno)
  fi
  rm -rf "$tmp"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "Could not download ${failed[*]} (no internet, or a checksum did not match): put them into bin/linux by hand (see README)."
fi
exit 0
