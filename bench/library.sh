#!/usr/bin/env bash
# A whole library in one queue: 250 albums of 20 short tracks piped to the
# program at once, on the yt-dlp stand-in's YouTube that allows A videos in any
# hour and locks a session out for an hour past that, at A = 300 (a guest's)
# and A = 2,000 (signed in); time scaled so that each ideal takes about
# LIBRARY_MINUTES minutes (15 by default). See bench/library/run.py.
#
#   bash bench/library.sh                 # both allowances
#   LIBRARY_ALLOW=2000 LIBRARY_ALBUMS=25 bash bench/library.sh   # one, smaller
#   LIBRARY_CORES=0,1 bash bench/library.sh                      # held to two cores
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh python3 ffmpeg
echo "Building (Release) into build-bench/..."
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target pellorin fake_ytdlp >/dev/null
for allow in ${LIBRARY_ALLOW:-300 2000}; do
  python3 "$root/bench/library/run.py" --program "$root/build-bench/pellorin" \
    --standin "$root/build-bench/tests/standin/fake-yt-dlp" --ffmpeg "$(command -v ffmpeg)" \
    --work "$root/build-bench/library/$allow" --allow "$allow" \
    --albums "${LIBRARY_ALBUMS:-250}" --tracks "${LIBRARY_TRACKS:-20}" \
    --minutes "${LIBRARY_MINUTES:-15}" --cores "${LIBRARY_CORES:-}"
done
