#!/usr/bin/env bash
# With a real yt-dlp (PELLORIN_REAL_YTDLP names one; without, the test is
# skipped): a user's yt-dlp configuration that holds a download archive naming
# every video of an album does not make Pellorin's rip of the album skip them.
# The album is the one of bench/real_ytdlp.sh, a podcast feed served from
# 127.0.0.1, which Pellorin rips through that benchmark's wrapper.
#
#   PELLORIN_REAL_YTDLP=/path/to/yt-dlp bash tests/real_ytdlp_config_test.sh <pellorin>
set -euo pipefail
here=$(cd "$(dirname "$0")/../bench/real_ytdlp" && pwd)
# shellcheck source=bench/real_ytdlp/common.sh
. "$here/common.sh"
real_ytdlp_test_site feed
program=$(realpath "$1")
base=$served_base

# The user's configuration: an archive of every video of the album, as yt-dlp
# itself records them.
"$ytdlp" --ignore-config --quiet --simulate --force-write-archive \
  --download-archive "$work/archive.txt" "$base/even/feed.xml"
archived=$(wc -l <"$work/archive.txt")
mkdir -p "$work/config/yt-dlp"
printf -- '--download-archive %s\n' "$work/archive.txt" >"$work/config/yt-dlp/config"

# A run folder as bench/real_ytdlp.sh makes one.
folder=$work/run
typed="https://www.youtube.com/playlist?list=PLconfigured"
run_folder "$folder" "$ytdlp" "$typed" "$base/even/feed.xml" "Loopback Band" "Loopback Album"
printf '%s\nend\n' "$typed" >"$folder/input.txt"
(cd "$folder" && XDG_CONFIG_HOME=$work/config USERPROFILE=$folder/home \
  "$program" <input.txt >out.txt 2>err.txt) || true

album="$folder/home/Music/Loopback Band/Loopback Album"
filed=0
[ -d "$album" ] && filed=$(find "$album" -name '*.mp3' | wc -l)
echo "The archive in the configuration names $archived videos; $filed of 20 tracks were filed."
if [ "$archived" -ne 20 ] || [ "$filed" -ne 20 ]; then
  tr '\r' '\n' <"$folder/out.txt" | tail -5
  exit 1
fi
