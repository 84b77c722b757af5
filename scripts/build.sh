#!/usr/bin/env bash
# Builds the program and its tests into build/ with the "linux" preset (pass
# extra CMake options as arguments, e.g. -DBUILD_TESTING=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux "$@" >/dev/null
cmake --build --preset linux -j "$(nproc)"
