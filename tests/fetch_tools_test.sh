#!/usr/bin/env bash
# scripts/fetch-tools.sh keeps yt-dlp current: a yt-dlp older than a week is
# told to update itself (-U), a newer one is left alone, and a failed update is
# one line that never fails the caller. The stand-ins log how they were called;
# with both tools in place nothing is downloaded.
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# $1: age of yt-dlp in days; $2: the exit status of its update.
run_case() {
  rm -rf "$work/project"
  mkdir -p "$work/project/scripts" "$work/project/bin/linux"
  cp "$script" "$work/project/scripts/fetch-tools.sh"
  printf '#!/bin/sh\necho "$@" >> "%s/calls"\nexit %s\n' "$work/project" "$2" \
    > "$work/project/bin/linux/yt-dlp"
  printf '#!/bin/sh\nexit 0\n' > "$work/project/bin/linux/deno"
  chmod +x "$work/project/bin/linux/yt-dlp" "$work/project/bin/linux/deno"
  touch -d "$1 days ago" "$work/project/bin/linux/yt-dlp"
  output=$(bash "$work/project/scripts/fetch-tools.sh")
  status=$?
  calls=$(cat "$work/project/calls" 2>/dev/null || true)
  fresh=$(find "$work/project/bin/linux/yt-dlp" -mmin -60)
}

run_case 8 0
[ "$status" -eq 0 ] || fail "8 days: exit status $status"
[ "$calls" = "-U" ] || fail "8 days: yt-dlp called with '$calls', not -U"
[ -z "$output" ] || fail "8 days: printed '$output'"
[ -n "$fresh" ] || fail "8 days: the time stamp was not renewed after the check"

run_case 1 0
[ "$status" -eq 0 ] || fail "1 day: exit status $status"
[ -z "$calls" ] || fail "1 day: yt-dlp called with '$calls'"
[ -z "$output" ] || fail "1 day: printed '$output'"

run_case 8 1
[ "$status" -eq 0 ] || fail "offline: exit status $status"
[ "$calls" = "-U" ] || fail "offline: yt-dlp called with '$calls', not -U"
[ "$output" = "Could not update bin/linux/yt-dlp (no internet?); the one there is kept." ] ||
  fail "offline: printed '$output'"
[ -z "$fresh" ] || fail "offline: the time stamp was renewed, so the next start would not try again"

[ "$failures" -eq 0 ] && echo "fetch-tools.sh: all cases passed"
exit "$failures"
