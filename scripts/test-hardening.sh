#!/usr/bin/env bash
# The hardening run: the whole test suite under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, the end-to-end tests
# with the tools started the macOS way (process groups ended by a signal
# handler), then every fuzzer for a fixed short time from its seed corpus.
# Installs what it needs.
#
#   FUZZ_SECONDS  how long each fuzzer runs (default 60; all run at once)
#   HARDENING     which parts to run (default "asan tsan groups fuzz")
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${FUZZ_SECONDS:-60}
parts=${HARDENING:-asan tsan groups fuzz}
jobs=$(nproc)

bash scripts/install-deps.sh clang libclang-rt-14-dev

# Any finding ends the program that made it, which fails its test.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# Every process is several times slower under the sanitizers; the fault sweep's
# listing is cut from 1,000 links to this.
export PELLORIN_SWEEP_LINKS=${PELLORIN_SWEEP_LINKS:-250}

started=$SECONDS
for part in $parts; do
  echo "== $part: build"
  case $part in
    asan | tsan | groups) cmake --preset "$part" >/dev/null ;;
    fuzz) cmake --preset fuzz -DPELLORIN_FUZZ_SECONDS="$fuzz_seconds" >/dev/null ;;
    *)
      echo "unknown part: $part" >&2
      exit 2
      ;;
  esac
  cmake --build --preset "$part" -j "$jobs"
  # The fuzzers all run at once, each for the time it was given; a finding is
  # left in build-fuzz/fuzz/run/<target>/.
  echo "== $part: tests"
  ctest --preset "$part" -j "$([ "$part" = fuzz ] && echo 6 || echo "$jobs")"
done
echo "== hardening passed in $((SECONDS - started))s"
