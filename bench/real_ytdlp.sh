#!/usr/bin/env bash
# Pellorin against yt-dlp alone and against a skilled user's pipelines, all
# with a real yt-dlp, on albums served from 127.0.0.1: 20 or 200 tracks at
# 1 MB/s a connection, each answer 0.3 s late. Then Pellorin on a site that
# limits its pages. Prints wall and CPU time (medians), the ratios of
# Pellorin's time to the others', the yt-dlp processes started, and where the
# time went.
#
#   YTDLP=/path/to/yt-dlp bash bench/real_ytdlp.sh [runs]   (3 runs a case by default)
#   taskset -c 0,1 bash bench/real_ytdlp.sh ...             (held to two cores)
#
# YTDLP is a real yt-dlp (nothing here fetches one). PELLORIN=<binary> runs that
# program instead of a Release build of this tree (made in build-bench/real/build).
# REALBENCH_VARIANTS (default "even varied even200") picks the albums,
# REALBENCH_CASES (default "alone p4 p8 pellorin") the rips: yt-dlp alone, the
# pipelines `yt-dlp --flat-playlist --print webpage_url <feed> | xargs -P 4
# (or 8) -n K yt-dlp -x --audio-format mp3` with K the tracks over P rounded
# up, and Pellorin. yt-dlp alone rips only the 20-track albums (200 tracks
# would take it some twenty minutes a run). REALBENCH_LIMITED=0 leaves out the
# limited site: a page feed of the even album's 20 tracks on a server that
# answers 8 pages in any 30 s and 429 for 60 s past that, ripped once by
# Pellorin with PELLORIN_TIME_SCALE=0.1. Fixtures are kept in
# build-bench/real/fixtures, logs of each run in build-bench/real/logs.
#
# The album is a podcast (RSS) feed, which yt-dlp's generic extractor reads as
# a playlist whose entries are the feed's enclosure addresses, with each
# item's title and duration. Pellorin takes only YouTube links, so its run
# folder holds bench/real_ytdlp/wrapper.sh as bin/linux/yt-dlp: it turns the
# typed playlist link into the feed's address, passes all else on unchanged,
# logs each start and end, and, as a feed names no uploader, fills in the
# first entry's "uploader" in the dumped record. yt-dlp alone and the
# pipelines run through the same wrapper (no link to turn) so that their
# starts are counted the same way.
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

variants=${REALBENCH_VARIANTS:-even varied even200}
cases=${REALBENCH_CASES:-alone p4 p8 pellorin}
limited=${REALBENCH_LIMITED:-1}
echo "Making the tracks (kept in build-bench/real/fixtures)..."
for variant in $variants; do python3 "$here/fixtures.py" tracks "$fixtures" "$variant"; done
[ "$limited" = 1 ] && python3 "$here/fixtures.py" tracks "$fixtures" even

rm -rf "$logs" "$out/work"
mkdir -p "$logs" "$out/work"
: >"$results"
# shellcheck source=bench/real_ytdlp/common.sh
. "$here/common.sh"
servers=()
trap 'kill "${servers[@]}" 2>/dev/null || true' EXIT
# serve <port file> <log> [limit]: a fixture server, its address in $served_base.
serve() {
  serve_fixtures "$fixtures" "$1" "$2" 0.3 1000000 7200 "${@:3}"
  servers+=("$served")
}
serve "$out/port" "$logs/server.log"
base=$served_base
for variant in $variants; do python3 "$here/fixtures.py" feed "$fixtures" "$variant" "$base"; done
if [ "$limited" = 1 ]; then
  serve "$out/limited-port" "$logs/limited-server.log" 8/30/60
  limited_base=$served_base
  python3 "$here/fixtures.py" watch "$fixtures" even "$limited_base"
fi

# tracks <variant>: how many tracks its feed lists.
tracks() { grep -c '<item>' "$fixtures/$1/feed.xml"; }

typed="https://www.youtube.com/playlist?list=PLrealbench"

# prepare <folder> <feed url> <typed link or nothing>: a fresh run folder.
prepare() {
  run_folder "$1" "$ytdlp" "$3" "$2" "Loopback Band" "Loopback Album"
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
  echo "  $label: $(python3 "$here/report.py" check "$folder/album" plain "$(tracks "$variant")")"
  keep "$label" "$folder"
}

# pipeline <variant> <P> <label>: the feed's links listed, then shared out
# among P yt-dlp processes at once by xargs, each given K of them in a row.
pipeline() {
  local variant=$1 parallel=$2 label=$3 folder=$out/work/$3 count each
  count=$(tracks "$variant")
  each=$(((count + parallel - 1) / parallel))
  prepare "$folder" "$base/$variant/feed.xml" ""
  # shellcheck disable=SC2016  # the inner shell expands them
  (cd "$folder" && "$python" "$here/measure.py" measure.json bash -c \
    'bin/linux/yt-dlp --flat-playlist --print webpage_url "$1" |
       xargs -P "$2" -n "$3" bin/linux/yt-dlp -x --audio-format mp3 -o "$4/album/%(title)s.%(ext)s"' \
    pipeline "$base/$variant/feed.xml" "$parallel" "$each" "$folder" </dev/null >out.txt 2>&1) ||
    true
  echo "  $label: $(python3 "$here/report.py" check "$folder/album" plain "$count")"
  keep "$label" "$folder"
}

# pellorin <feed url> <tracks> <label> [environment...]: Pellorin, given the
# typed playlist link, filing into home/Music.
pellorin() {
  local feed=$1 count=$2 label=$3 folder=$out/work/$3
  prepare "$folder" "$feed" "$typed"
  printf '%s\nend\n' "$typed" >"$folder/input.txt"
  (cd "$folder" && env USERPROFILE="$folder/home" "${@:4}" "$python" "$here/measure.py" \
    measure.json "$program" <input.txt >out.txt 2>&1) || true
  grep -q "at 100%" "$folder/out.txt" || {
    echo "  $label: the run did not file its tracks:" >&2
    tr '\r' '\n' <"$folder/out.txt" | tail -5 >&2
  }
  echo "  $label: $(python3 "$here/report.py" check "$folder/home/Music/Loopback Band/Loopback Album" tagged "$count")"
  keep "$label" "$folder"
}

wanted() { [[ " $cases " == *" $1 "* ]]; }

echo "Running $runs times each case on $(nproc) cores (load now: $(cut -d' ' -f1-3 /proc/loadavg))..."
for run in $(seq "$runs"); do
  for variant in $variants; do
    count=$(tracks "$variant")
    if wanted alone && [ "$count" -le 20 ]; then alone "$variant" "ytdlp-alone-$variant-$run"; fi
    if wanted p4; then pipeline "$variant" 4 "xargs-p4-$variant-$run"; fi
    if wanted p8; then pipeline "$variant" 8 "xargs-p8-$variant-$run"; fi
    if wanted pellorin; then
      pellorin "$base/$variant/feed.xml" "$count" "pellorin-$variant-$run"
    fi
  done
done
if [ "$limited" = 1 ]; then
  echo "The limited site (8 pages in 30 s, then 429 for 60 s), once:"
  pellorin "$limited_base/even/watch.xml" 20 pellorin-limited-1 PELLORIN_TIME_SCALE=0.1
fi

echo
echo "Load after the runs: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
python3 "$here/report.py" table "$results"
for variant in $variants; do
  echo
  echo "Where the time went, $variant lengths (run $runs):"
  for case in ytdlp-alone xargs-p4 xargs-p8 pellorin; do
    [ -f "$logs/$case-$variant-$runs.measure.json" ] || continue
    python3 "$here/report.py" timeline "$logs/$case-$variant-$runs" "$logs/server.log"
  done
done
if [ "$limited" = 1 ]; then
  echo
  echo "The limited site:"
  python3 "$here/report.py" pages "$logs/pellorin-limited-1" "$logs/limited-server.log"
  python3 "$here/report.py" timeline "$logs/pellorin-limited-1" "$logs/limited-server.log"
fi
echo
echo "Logs of each run: build-bench/real/logs   Figures: build-bench/real/results.txt"
