#!/usr/bin/env bash
# The program's own cost: builds a release binary into build-bench/, runs it on
# playlists and videos with the yt-dlp stand-in and the real ffmpeg, prints the
# table (medians) and draws bench/wall-time.png. See bench/README.md.
#
#   bash bench/run.sh [runs]     (runs per case, 3 by default; 1000 videos: 1)
#
# BENCH_ONLY=wall, =rerip, =resume, =memory, =floor or =loudness runs one part
# (the wall runs alternate with the floor's; floor alone keeps the program's
# figures of the last run); BENCH_VIDEOS="20 200" runs other playlist sizes,
# BENCH_SLEEPS="50" one call time. A download takes a call's time and its
# track's length scaled down (BENCH_SCALE_MS milliseconds a second of track, 1
# by default), the tracks of an album's spread of 2.5 to 7 minutes
# (BENCH_LENGTHS=even: all 3:30); every start of the stand-in costs
# BENCH_START_MS (300 by default), as a start of yt-dlp costs its loading. BENCH_BEFORE=<git revision> also runs that
# revision's program on the same cases (labels "before-..."), built into
# build-bench/before.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-3}
out=$root/build-bench/bench
work=$out/work

# What the benchmark needs beyond the build's own packages.
bash scripts/install-deps.sh gnuplot-nox python3 libc6-dev

echo "Building (Release) into build-bench/..."
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target pellorin fake_ytdlp bench_measure \
  bench_timed_tool bench_noop bench_batch_floor bench_loudness_cost >/dev/null
mkdir -p "$out/records"
program=$root/build-bench/pellorin
before=""
if [ -n "${BENCH_BEFORE:-}" ]; then
  rm -rf "$root/build-bench/before"
  git -C "$root" worktree remove --force "$root/build-bench/before-src" 2>/dev/null || true
  git -C "$root" worktree add --detach "$root/build-bench/before-src" "$BENCH_BEFORE" >/dev/null
  # That revision's program runs with that revision's stand-in, which knows
  # its calls.
  cmake -S "$root/build-bench/before-src" -B "$root/build-bench/before" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
  cmake --build "$root/build-bench/before" --target pellorin fake_ytdlp >/dev/null
  git -C "$root" worktree remove --force "$root/build-bench/before-src"
  before=$root/build-bench/before/pellorin
fi
standin=$root/build-bench/tests/standin/fake-yt-dlp
before_standin=$root/build-bench/before/tests/standin/fake-yt-dlp

# A track of typical length (3:30, 128 kbit/s stereo) and a YouTube Music sized cover.
media=$out/media
mkdir -p "$media"
[ -s "$media/track.mp3" ] || ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=210" \
  -ac 2 -b:a 128k "$media/track.mp3"
# And one as dense as music gets, pink noise, as yt-dlp converts (VBR, -q:a 5).
[ -s "$media/dense.mp3" ] || ffmpeg -v error -y -f lavfi \
  -i "anoisesrc=color=pink:duration=210:amplitude=0.3" -ac 2 -q:a 5 "$media/dense.mp3"
[ -s "$media/cover.jpg" ] || ffmpeg -v error -y -f lavfi -i "testsrc=size=544x544" -frames:v 1 \
  "$media/cover.jpg"

# The records name the cover's URL, so they are kept only while their port can
# be had again.
port=$(cat "$out/records/port" 2>/dev/null || echo 0)
if ! python3 -c 'import socket, sys; socket.socket().bind(("127.0.0.1", int(sys.argv[1])))' "$port" \
  2>/dev/null || [ "$port" = 0 ]; then
  rm -f "$out"/records/*.json
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  echo "$port" >"$out/records/port"
fi
python3 -m http.server --bind 127.0.0.1 --directory "$media" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
cover=http://127.0.0.1:$port/cover.jpg
for _ in $(seq 50); do
  curl -sf -o /dev/null "$cover" && break
  sleep 0.1
done

results=$out/results.txt
only=${BENCH_ONLY:-}
[ "$only" = floor ] || [ "$only" = loudness ] || : >"$results"

# The loudness measurement's CPU time, a minute of audio, on both tracks.
if [ -z "$only" ] || [ "$only" = loudness ]; then
  for track in track dense; do
    echo "Measuring how loud $track.mp3 is: $("$out/loudness_cost" "$media/$track.mp3" 210 9)"
  done
  [ "$only" != loudness ] || exit 0
fi

# record <kind> <entries or total bytes> [bytes per entry]: the record file's path,
# made once and kept between runs of the benchmark.
record() {
  local file="$out/records/$1-$2-${3:-0}.json"
  if [ ! -s "$file" ]; then
    if [ "$1" = playlist ]; then
      python3 bench/make_record.py playlist "$2" "$3" "$cover" "$file.part"
    else
      python3 bench/make_record.py video "$2" "$cover" "$file.part"
    fi
    mv "$file.part" "$file"
  fi
  echo "$file"
}

# prepare <playlist|video> <videos> <sleep ms> <record file>: a fresh folder
# with the tools and the stand-in's catalogue.
# With a fifth argument, the playlist lists only that many of its videos, and
# the folder is kept as it is (a second rip of the album in it).
prepare() {
  local kind=$1 videos=$2 sleep=$3 recordFile=$4 listed=${5:-$2}
  if [ -z "${5:-}" ] || [ ! -d "$work/home" ]; then
    rm -rf "$work"
    mkdir -p "$work/bin/linux" "$work/home"
    if [ "$runner" = "$before" ]; then
      cp "$before_standin" "$work/bin/linux/yt-dlp"
    else
      cp "$standin" "$work/bin/linux/yt-dlp"
    fi
    cp "$out/timed-tool" "$work/bin/linux/ffmpeg"
  fi
  rm -f "$work/ytdlp.log" "$work/ffmpeg.log"
  local first=""
  [ "$kind" = playlist ] && first=$(record playlist 1 "$(per_entry "$recordFile")")
  python3 - "$work" "$kind" "$videos" "$sleep" "$recordFile" "$media/track.mp3" "$first" \
    "$listed" <<'EOF'
import json, os, sys
work, kind, videos, sleep, record, audio, first, listed = sys.argv[1:]
videos, sleep, listed = int(videos), int(sleep), int(listed)
scale = float(os.environ.get("BENCH_SCALE_MS", "1"))
even = os.environ.get("BENCH_LENGTHS", "varied") == "even"
links, urls = {}, []
for i in range(videos):
    url = "https://www.youtube.com/watch?v=bench%06d" % i  # eleven characters, as YouTube's
    urls.append(url)
    length = 210 if even else 150 + (i * 7919) % 271  # seconds
    links[url] = {"title": "Song number %d" % i, "audio": audio, "duration": length,
                  "sleep_ms": sleep + int(length * scale)}
if kind == "playlist":
    link = "https://www.youtube.com/playlist?list=PLbench"
    # The dump resolves each entry in the time of a call; the first alone for
    # --playlist-items 1, answered from a record of that one entry.
    entries = int(record.rsplit("-", 2)[1])
    links[link] = {"info_file": record, "info_file_first": first, "entry_count": entries,
                   "urls": urls[:listed], "sleep_ms": sleep}
else:
    link = urls[0]
    links[link]["info_file"] = record
json.dump({"links": links, "log": work + "/ytdlp.log",
           "start_ms": int(os.environ.get("BENCH_START_MS", "300"))},
          open(work + "/bin/linux/ytdlp-catalogue.json", "w"))
open(work + "/urls.txt", "w").write("\n".join(urls) + "\n")
open(work + "/input.txt", "w").write(link + "\nend\n")
EOF
}

# per_entry <record file>: its bytes per entry, from its name.
per_entry() { basename "$1" .json | cut -d- -f3; }
# run_case <label> <playlist|video> <videos> <sleep ms> <record file> [--peak|<listed>]
# One run in a fresh folder; its figures are appended to the results. With
# <listed>, the playlist lists that many of its videos and the folder is kept
# (see prepare). The program is $runner (the current build unless BENCH_BEFORE
# names another).
runner=$program
run_case() {
  local label=$1 kind=$2 videos=$3 sleep=$4 recordFile=$5 peak=${6:-} listed=""
  case $peak in --peak | "") ;; *) listed=$peak peak="" ;; esac
  prepare "$kind" "$videos" "$sleep" "$recordFile" "$listed"
  (cd "$work" && USERPROFILE=$work/home PELLORIN_BENCH_TOOL=/usr/bin/ffmpeg \
    PELLORIN_BENCH_TOOL_LOG=$work/ffmpeg.log \
    "$out/measure" ${peak:+"$peak"} "$work/measure.txt" "$runner" <input.txt >out.txt) || true
  if ! grep -q "at 100%" "$work/out.txt"; then
    echo "  $label: the run did not file its tracks:" >&2
    tr '\r' '\n' <"$work/out.txt" | tail -3 >&2
  fi
  touch "$work/ffmpeg.log"
  mkdir -p "$out/logs"
  for log in measure.txt ytdlp.log ffmpeg.log; do cp "$work/$log" "$out/logs/$label.$log"; done
  python3 bench/report.py row "$results" "$label" "$videos" "$(stat -c %s "$recordFile")" \
    "$work/measure.txt" "$work/ytdlp.log" "$work/ffmpeg.log"
}

# run_floor <videos>: one run of the floor (bench/batch_floor.cpp) on a playlist
# of that many videos with calls of 50 ms; its line goes to floor.txt.
run_floor() {
  prepare playlist "$1" 50 "$(record playlist "$1" 100000)"
  (cd "$work" && "$out/measure" "$work/measure.txt" "$out/batch_floor" bin/linux/yt-dlp \
    https://www.youtube.com/playlist?list=PLbench "$media/cover.jpg")
  python3 bench/report.py floor "$1" "$work/measure.txt" "$work/ytdlp.log" >>"$out/floor.txt"
}

[ -n "$only" ] && [ "$only" != wall ] || echo "Wall time and CPU time, playlists of 1, 20, 200 and 1000 videos..."
# The floor runs after each run of the program on the same playlist, so that
# the two alternate on whatever else the machine does meanwhile.
case $only in "" | wall | floor) : >"$out/floor.txt" ;; esac
for sleep in ${BENCH_SLEEPS:-50 0}; do
  [ -z "$only" ] || [ "$only" = wall ] || break
  for videos in ${BENCH_VIDEOS:-1 20 200 1000}; do
    file=$(record playlist "$videos" 100000)
    n=$runs
    [ "$videos" -lt 1000 ] || n=1
    for _ in $(seq "$n"); do
      if [ -n "$before" ]; then
        runner=$before
        run_case "before-playlist-$videos-${sleep}ms" playlist "$videos" "$sleep" "$file"
        runner=$program
      fi
      run_case "playlist-$videos-${sleep}ms" playlist "$videos" "$sleep" "$file"
      [ "$sleep" != 50 ] || run_floor "$videos"
    done
  done
  file=$(record video 100000)
  for _ in $(seq "$runs"); do run_case "video-${sleep}ms" video 1 "$sleep" "$file"; done
done

# An album ripped again once its playlist grew: 20 videos, then 2 more.
[ -n "$only" ] && [ "$only" != rerip ] || echo "A playlist of 20 ripped, then again with 2 more (and measured again)..."
for _ in $(seq "$runs"); do
  [ -z "$only" ] || [ "$only" = rerip ] || break
  file=$(record playlist 22 100000)
  rm -rf "$work"
  run_case "rerip-first-of-20" playlist 22 50 "$file" 20
  run_case "rerip-again-with-22" playlist 22 50 "$file" 22
  # The same with the album measured again because it changed: its tracks'
  # gating blocks hidden from the rip (the frame renamed), so that each of
  # them is decoded again.
  rm -rf "$work"
  run_case "rerip-first-of-20" playlist 22 50 "$file" 20
  find "$work/home" -name '*.mp3' -exec perl -pi -e 's/PELLORIN_GATING_BLOCKS/PELLORIN_GATING_BLOCKX/' {} +
  run_case "rerip-22-measured-again" playlist 22 50 "$file" 22
done

# A playlist of 200 stopped (SIGINT, as Ctrl-C) once half its downloads
# finished, then ripped again; beside a full rip of the same playlist.
[ -n "$only" ] && [ "$only" != resume ] || echo "A playlist of 200 stopped half-way, then ripped again..."
for _ in $(seq "$runs"); do
  [ -z "$only" ] || [ "$only" = resume ] || break
  file=$(record playlist 200 100000)
  run_case "resume-full-rip-of-200" playlist 200 50 "$file"
  rm -rf "$work"
  prepare playlist 200 50 "$file"
  (cd "$work" && USERPROFILE=$work/home PELLORIN_BENCH_TOOL=/usr/bin/ffmpeg \
    PELLORIN_BENCH_TOOL_LOG=$work/ffmpeg.log exec "$runner" <input.txt >stopped.txt) &
  stopped=$!
  while kill -0 "$stopped" 2>/dev/null; do
    finished=$(grep -c '^end download' "$work/ytdlp.log" 2>/dev/null || true)
    [ "${finished:-0}" -lt 100 ] || break
    sleep 0.05
  done
  kill -INT "$stopped" 2>/dev/null || true
  wait "$stopped" || true
  run_case "resume-after-stop-of-200" playlist 200 50 "$file" 200
done

[ -n "$only" ] && [ "$only" != memory ] || echo "Peak memory, records of 1, 10, 100 and 200 MB..."
for mb in 1 10 100 200; do
  [ -z "$only" ] || [ "$only" = memory ] || break
  file=$(record playlist 2000 $((mb * 1000000 / 2000)))
  for _ in $(seq "$runs"); do run_case "mem-playlist-${mb}MB" playlist 4 0 "$file" --peak; done
done
for mb in 1 10 100 200; do
  [ -z "$only" ] || [ "$only" = memory ] || break
  file=$(record video $((mb * 1000000)))
  for _ in $(seq "$runs"); do run_case "mem-video-${mb}MB" video 1 0 "$file" --peak; done
done

# The floor alone: the design's calls with the same concurrency, made by a
# driver that does nothing else (bench/batch_floor.cpp), for each playlist
# size with calls of 50 ms, as many runs as the program's.
if [ "$only" = floor ]; then
  echo "The design's calls with nothing else to do..."
  for videos in ${BENCH_VIDEOS:-1 20 200 1000}; do
    n=$runs
    [ "$videos" -lt 1000 ] || n=1
    for _ in $(seq "$n"); do run_floor "$videos"; done
  done
fi
rm -rf "$work"

# What any child costs here before it does anything: a static program that
# returns at once, from fork to reaped.
rm -f "$out/noop.txt"
for _ in $(seq 21); do "$out/measure" "$out/noop.txt" "$out/noop"; done

echo
python3 bench/report.py table "$results" "$out/wall-time.dat" "$out/floor.txt"
python3 - "$out/noop.txt" <<'EOF'
import statistics, sys
spans = [int(l.split()[1][4:]) - int(l.split()[0][6:]) for l in open(sys.argv[1])]
print("A child that does nothing (static, returns at once) takes %.2f ms here from fork to"
      " reaped (median of %d)." % (statistics.median(spans) / 1000, len(spans)))
EOF
[ "$only" = memory ] || [ ! -s "$out/wall-time.dat" ] || gnuplot -e "data='$out/wall-time.dat'; output='$root/bench/wall-time.png'" bench/wall-time.gp
echo
echo "Plot: bench/wall-time.png   Raw figures: build-bench/bench/results.txt"
python3 bench/report.py resume "$results"
if [ -s "$out/logs/playlist-200-50ms.measure.txt" ] && [ -s "$out/floor.txt" ]; then
  echo
  echo "Where the time went, 200 videos, 50 ms calls (last run):"
  python3 bench/report.py gaps "$out/logs/playlist-200-50ms"
  echo "The same calls made by a driver that does nothing else (bench/batch_floor.cpp):"
  cat "$out/floor.txt"
fi
