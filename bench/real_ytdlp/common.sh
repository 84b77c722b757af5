# shellcheck shell=bash
# shellcheck disable=SC2034  # $served and $served_base are for the scripts that source it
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
