# shellcheck shell=bash
# shellcheck disable=SC2034  # $served, $served_base, $ytdlp and $work are for the scripts that source it
# What the real yt-dlp benchmark and the tests that use a real yt-dlp share:
# the fixture server and a run folder for Pellorin. Sourced, not run.

# serve_fixtures <fixtures> <port file> <log> <delay s> <bytes per s> <lifetime s> [limit]:
# starts serve.py in the background (its pid in $served) and waits until it
# has written its port; the server's base address goes in $served_base.
serve_fixtures() {
  rm -f "$2"
  python3 "$(dirname "${BASH_SOURCE[0]}")/serve.py" "$@" &
  served=$!
  for _ in $(seq 100); do
    [ -s "$2" ] && break
    sleep 0.1
  done
  served_base=http://127.0.0.1:$(cat "$2")
}

# run_folder <folder> <real yt-dlp> <typed link or nothing> <fixture url> <uploader> <album>:
# a fresh folder to run Pellorin (or yt-dlp through the wrapper) in: wrapper.sh
# as bin/linux/yt-dlp, Debian's ffmpeg, a stand-in deno (yt-dlp asks for a
# JavaScript runtime only on YouTube; the stand-in logs any start and fails),
# home/ for the music, and ytdlp.log for the wrapper's lines.
run_folder() {
  local folder=$1 here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  rm -rf "$folder"
  mkdir -p "$folder/bin/linux" "$folder/home"
  cp "$here/wrapper.sh" "$folder/bin/linux/yt-dlp"
  ln -s "$(command -v ffmpeg)" "$folder/bin/linux/ffmpeg"
  printf '#!/bin/sh\necho "deno $*" >>%q\nexit 1\n' "$folder/ytdlp.log" >"$folder/bin/linux/deno"
  chmod +x "$folder/bin/linux/yt-dlp" "$folder/bin/linux/deno"
  {
    printf 'REAL_YTDLP=%q\nTYPED_LINK=%q\nFIXTURE_URL=%q\n' "$2" "$3" "$4"
    printf 'UPLOADER=%q\nALBUM=%q\n' "$5" "$6"
    printf 'PYTHON=%q\nFILL=%q\nLOG=%q\n' "$(python3 -c 'import sys; print(sys.executable)')" \
      "$here/fill_record.py" "$folder/ytdlp.log"
  } >"$folder/bin/linux/realbench.env"
  : >"$folder/ytdlp.log"
}

# real_ytdlp_test_site <feed|pages>: how a test with a real yt-dlp begins.
# Without PELLORIN_REAL_YTDLP the test is skipped (exit 77). Else $ytdlp is
# that yt-dlp, $work a fresh folder (removed at the end unless KEEP is set),
# and the even album is served from 127.0.0.1 at $served_base/even/, made into
# a feed of that kind.
real_ytdlp_test_site() {
  if [ -z "${PELLORIN_REAL_YTDLP:-}" ]; then
    echo "No real yt-dlp named by PELLORIN_REAL_YTDLP: skipped"
    exit 77
  fi
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  ytdlp=$(realpath "$PELLORIN_REAL_YTDLP")
  work=$(mktemp -d)
  served=""
  trap '[ -z "$served" ] || kill "$served" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
  python3 "$here/fixtures.py" tracks "$work/fixtures" even >/dev/null
  serve_fixtures "$work/fixtures" "$work/port" "$work/server.log" 0 50000000 900
  python3 "$here/fixtures.py" "$1" "$work/fixtures" even "$served_base" >/dev/null
}
