#!/usr/bin/env bash
# Everything a fresh Debian/Ubuntu machine needs, then the program itself.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DBUILD_TESTING=OFF >/dev/null
bash scripts/fetch-tools.sh
exec build/pellorin
