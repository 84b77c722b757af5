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

bash scripts/install-deps.sh
needed=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || needed+=("$p")
done
if [ ${#needed[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${needed[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${needed[@]}" >/dev/null
fi
export CC=clang CXX=clang++

# Any finding ends the program that made it, which fails its test.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# Every process is several times slower under the sanitizers; the fault sweep's
# listing is cut from 1,000 links to this.
export PELLORIN_SWEEP_LINKS=${PELLORIN_SWEEP_LINKS:-250}

# build <name> <cmake options...>: configures and builds build-<name>.
build() {
  local name=$1
  shift
  echo "== $name: build"
  cmake -S . -B "build-$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "build-$name" -j "$jobs"
}

started=$SECONDS
for part in $parts; do
  case $part in
    asan | tsan)
      build "$part" -DPELLORIN_TESTS=ON "-DPELLORIN_${part^^}=ON"
      echo "== $part: tests"
      ctest --test-dir "build-$part" --output-on-failure -j "$jobs" --timeout 900
      ;;
    groups)
      # A killed program cannot end a process group: that case stays Linux's.
      build groups -DPELLORIN_TESTS=ON -DPELLORIN_PROCESS_GROUPS=ON
      echo "== groups: end-to-end tests"
      ctest --test-dir build-groups --output-on-failure -j "$jobs" --timeout 900 \
        -R '^(EndToEnd|Library|ToolsEndWithTheProgram)[.]' -E 'WhenItIsKilled'
      ;;
    fuzz)
      build fuzz -DPELLORIN_TESTS=OFF -DPELLORIN_FUZZ=ON
      echo "== fuzz: each target for ${fuzz_seconds}s"
      pids=()
      targets=(info_record listing folder_name track_name file_name link)
      for target in "${targets[@]}"; do
        # New inputs go to a corpus in the build folder; the repository's seeds stay as they are.
        work=build-fuzz/run/$target
        rm -rf "$work"
        mkdir -p "$work/corpus"
        "build-fuzz/fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -max_len=4096 -timeout=10 \
          -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" \
          "$work/corpus" "fuzz/corpus/$target" >"$work/log" 2>&1 &
        pids+=($!)
      done
      failed=0
      for i in "${!targets[@]}"; do
        if wait "${pids[$i]}"; then
          echo "fuzz_${targets[$i]}: $(grep -m1 '^stat::number_of_executed_units' \
            "build-fuzz/run/${targets[$i]}/log" | awk '{print $2}') runs, no finding"
        else
          failed=1
          echo "fuzz_${targets[$i]}: FINDING"
          tail -40 "build-fuzz/run/${targets[$i]}/log"
          ls build-fuzz/run/"${targets[$i]}"/crash-* build-fuzz/run/"${targets[$i]}"/timeout-* \
            build-fuzz/run/"${targets[$i]}"/leak-* build-fuzz/run/"${targets[$i]}"/oom-* \
            2>/dev/null || true
        fi
      done
      [ $failed -eq 0 ]
      ;;
    *)
      echo "unknown part: $part" >&2
      exit 2
      ;;
  esac
done
echo "== hardening passed in $((SECONDS - started))s"
