#!/usr/bin/env bash
# Installs, when missing, the Debian/Ubuntu packages that building and testing
# need, and the extra packages named as arguments; through sudo when not root.
#
#   scripts/install-deps.sh [package ...]
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libcurl4-openssl-dev nlohmann-json3-dev
          libgtest-dev libtag1-dev libmpg123-dev libebur128-dev ffmpeg ca-certificates openssl
          curl unzip strace fuse3 libfuse3-dev loudgain "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
