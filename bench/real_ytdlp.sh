#!/usr/bin/env bash
# Pellorin against yt-dlp alone, both with a real yt-dlp, on an album served
# from 127.0.0.1: 20 tracks at 1 MB/s a connection, each answer 0.3 s late.
# Prints wall and CPU time (medians), the ratio of Pellorin's time to yt-dlp
# alone's, the yt-dlp processes started, and where Pellorin's time went.
#
#   YTDLP=/path/to/yt-dlp bash bench/real_ytdlp.sh [runs]   (3 runs a case by default)
#
# YTDLP is a real yt-dlp (nothing here fetches one). PELLORIN=<binary> runs that
# program instead of a Release build of this tree (made in build-bench/real/build).
# REALBENCH_VARIANTS="even" runs one variant. Fixtures are kept in
# build-bench/real/fixtures, logs of each run in build-bench/real/logs.
#
# The album is a podcast (RSS) feed, which yt-dlp's generic extractor reads as
# a playlist whose entries are the feed's enclosure addresses, with each
# item's title and duration. Pellorin takes only YouTube links, so its run
# folder holds bench/real_ytdlp/wrapper.sh as bin/linux/yt-dlp: it turns the
# typed playlist link into the feed's address, passes all else on unchanged,
# logs each start and end, and, as a feed names no uploader, fills in the
# first entry's "uploader" in the dumped record. yt-dlp alone runs through the
# same wrapper (no link to turn) so that its starts are counted the same way.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-3}
if [ -z "${YTDLP:-}" ] || [ ! -x "${YTDLP:-}" ]; then
  echo "Set YTDLP to a real yt-dlp executable: YTDLP=/path/to/yt-dlp bash bench/real_ytdlp.sh" >&2
  exit 2
fi
ytdlp=$(cd "$(dirname "$YTDLP")" && pwd)/$(basename "$YTDLP")
here=$root/bench/real_ytdlp
out=$root/build-bench/real
fixtures=$out/fixtures
logs=$out/logs
results=$out/results.txt
python=$(python3 -c 'import sys; print(sys.executable)')

bash scripts/install-deps.sh python3 ffmpeg

program=${PELLORIN:-}
if [ -z "$program" ]; then
  echo "Building Pellorin (Release) into build-bench/real/build..."
  cmake -S "$root" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$out/build" --target pellorin >/dev/null
  program=$out/build/pellorin
fi

variants=${REALBENCH_VARIANTS:-even varied}
echo "Making the tracks (kept in build-bench/real/fixtures)..."
for variant in $variants; do python3 "$here/fixtures.py" tracks "$fixtures" "$variant"; done

rm -rf "$logs" "$out/work"
mkdir -p "$logs" "$out/work"
: >"$results"
rm -f "$out/port"
python3 "$here/serve.py" "$fixtures" "$out/port" "$logs/server.log" 0.3 1000000 7200 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s "$out/port" ] && break
  sleep 0.1
done
base=http://127.0.0.1:$(cat "$out/port")
for variant in $variants; do python3 "$here/fixtures.py" feed "$fixtures" "$variant" "$base"; done

typed="https://www.youtube.com/playlist?list=PLrealbench"

# prepare <folder> <feed url> <typed link or nothing>: a fresh run folder with
# the wrapper as bin/linux/yt-dlp, Debian's ffmpeg and a stand-in deno (yt-dlp
# asks for a JavaScript runtime only on YouTube; the stand-in logs any start).
prepare() {
  local folder=$1 feed=$2 link=$3
  rm -rf "$folder"
  mkdir -p "$folder/bin/linux" "$folder/home"
  cp "$here/wrapper.sh" "$folder/bin/linux/yt-dlp"
  ln -s "$(command -v ffmpeg)" "$folder/bin/linux/ffmpeg"
  printf '#!/bin/sh\necho "deno $*" >>%q\nexit 1\n' "$folder/ytdlp.log" >"$folder/bin/linux/deno"
  chmod +x "$folder/bin/linux/yt-dlp" "$folder/bin/linux/deno"
  {
    printf 'REAL_YTDLP=%q\nTYPED_LINK=%q\nFIXTURE_URL=%q\n' "$ytdlp" "$link" "$feed"
    printf 'UPLOADER=%q\nALBUM=%q\n' "Loopback Band" "Loopback Album"
    printf 'PYTHON=%q\nFILL=%q\nLOG=%q\n' "$python" "$here/fill_record.py" "$folder/ytdlp.log"
  } >"$folder/bin/linux/realbench.env"
  : >"$folder/ytdlp.log"
}

# keep <label> <folder>: its logs into build-bench/real/logs, its figures into
# the results; then the folder goes.
keep() {
  local label=$1 folder=$2
  cp "$folder/ytdlp.log" "$logs/$label.ytdlp.log"
  cp "$folder/measure.json" "$logs/$label.measure.json"
  cp "$folder/out.txt" "$logs/$label.out.txt"
  python3 "$here/report.py" row "$results" "$label" "$folder/measure.json" "$folder/ytdlp.log"
  rm -rf "$folder"
}

# yt-dlp alone: as a user rips the feed, into one folder, one process.
alone() {
  local variant=$1 label=$2 folder=$out/work/$2
  prepare "$folder" "$base/$variant/feed.xml" ""
  (cd "$folder" && "$python" "$here/measure.py" measure.json bin/linux/yt-dlp -x \
    --audio-format mp3 -o "$folder/album/%(title)s.%(ext)s" "$base/$variant/feed.xml" \
    </dev/null >out.txt 2>&1) || true
  echo "  $label: $(python3 "$here/report.py" check "$folder/album" plain)"
  keep "$label" "$folder"
}

# Pellorin, given the typed playlist link, filing into home/Music.
pellorin() {
  local variant=$1 label=$2 folder=$out/work/$2
  prepare "$folder" "$base/$variant/feed.xml" "$typed"
  printf '%s\nend\n' "$typed" >"$folder/input.txt"
  (cd "$folder" && USERPROFILE=$folder/home "$python" "$here/measure.py" measure.json \
    "$program" <input.txt >out.txt 2>&1) || true
  grep -q "at 100%" "$folder/out.txt" || {
    echo "  $label: the run did not file its tracks:" >&2
    tr '\r' '\n' <"$folder/out.txt" | tail -5 >&2
  }
  echo "  $label: $(python3 "$here/report.py" check "$folder/home/Music/Loopback Band/Loopback Album" tagged)"
  keep "$label" "$folder"
}

echo "Running $runs times each case (load now: $(cut -d' ' -f1-3 /proc/loadavg))..."
for run in $(seq "$runs"); do
  for variant in $variants; do
    alone "$variant" "ytdlp-alone-$variant-$run"
    pellorin "$variant" "pellorin-$variant-$run"
  done
done

echo
echo "Load after the runs: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
python3 "$here/report.py" table "$results"
for variant in $variants; do
  echo
  echo "Where the time went, $variant lengths (run $runs):"
  python3 "$here/report.py" timeline "$logs/ytdlp-alone-$variant-$runs" "$logs/server.log"
  python3 "$here/report.py" timeline "$logs/pellorin-$variant-$runs" "$logs/server.log"
done
echo
echo "Logs of each run: build-bench/real/logs   Figures: build-bench/real/results.txt"
