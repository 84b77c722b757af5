#!/usr/bin/env bash
# With a real yt-dlp (PELLORIN_REAL_YTDLP names one; without, the test is
# skipped): a playlist of several uploaders whose titles hold what no file name
# can (: ? / \ " < > | * and "12:30") is tagged from its videos' own records:
# every title read back exactly, every track's artist its own video's uploader.
# The playlist is a feed of five web pages served from 127.0.0.1 (see
# bench/real_ytdlp/fixtures.py pages), which Pellorin rips through the
# benchmark's wrapper.
#
#   PELLORIN_REAL_YTDLP=/path/to/yt-dlp bash tests/real_ytdlp_titles_test.sh <pellorin>
set -euo pipefail
here=$(cd "$(dirname "$0")/../bench/real_ytdlp" && pwd)
# shellcheck source=bench/real_ytdlp/common.sh
. "$here/common.sh"
real_ytdlp_test_site pages
program=$(realpath "$1")
base=$served_base

folder=$work/run
typed="https://www.youtube.com/playlist?list=PLtitled"
run_folder "$folder" "$ytdlp" "$typed" "$base/even/pages.xml" "X - Topic" "Loopback Album"
printf '%s\nend\n' "$typed" >"$folder/input.txt"
(cd "$folder" && XDG_CONFIG_HOME=$work/config USERPROFILE=$folder/home \
  "$program" <input.txt >out.txt 2>err.txt) || true

# Each track's title and artist as ffprobe reads them, against the pages'.
python3 - "$folder/home/Music/X/Loopback Album" "$here" <<'PY'
import json, os, subprocess, sys
album, here = sys.argv[1], sys.argv[2]
sys.path.insert(0, here)
from fixtures import PAGES
wanted = {title: uploader.replace(" - Topic", "") for title, uploader in PAGES}
found = {}
for name in sorted(os.listdir(album)) if os.path.isdir(album) else []:
    if not name.endswith(".mp3"):
        continue
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json",
                            os.path.join(album, name)], capture_output=True, text=True)
    tags = json.loads(probe.stdout or "{}").get("format", {}).get("tags", {})
    found[tags.get("title")] = tags.get("artist")
    print("%s: %r by %r" % (name, tags.get("title"), tags.get("artist")))
if found != wanted:
    print("wanted %r" % wanted)
    sys.exit(1)
print("All %d titles and artists are the videos' own." % len(found))
PY
