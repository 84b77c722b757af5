#!/usr/bin/env bash
# Everything a fresh Debian/Ubuntu machine needs, then every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DBUILD_TESTING=ON
ctest --preset linux -j "$(nproc)"
