#!/usr/bin/env bash
# Stands in the run folder as bin/linux/yt-dlp in front of the real yt-dlp.
# Pellorin takes only YouTube links, so the one typed playlist link is turned
# into the loopback feed's address; every other argument (--batch-file,
# --print-to-file, -o, ...) is passed on as it came, and the real yt-dlp gets
# the same working folder, environment, standard input, output and error.
# What the wrapper adds:
# - a line in the log at each start and each end (epoch seconds), so that the
#   starts can be counted and the time between them seen, and a line for each
#   link of a --batch-file (the file is only read);
# - a feed names no uploader, so where --dump-single-json is asked for, the
#   record's first entry gets "uploader" (and the record a "title") when it
#   has none (fill_record.py, which writes the record out again as JSON; no
#   other member is changed).
# Unlike an exec, it waits for yt-dlp to log the end, and ends with its status.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# REAL_YTDLP, TYPED_LINK, FIXTURE_URL, UPLOADER, ALBUM, PYTHON, FILL, LOG: written
# there by bench/real_ytdlp.sh.
# shellcheck source=/dev/null
. "$here/realbench.env"
args=()
dump=0
batch=""
previous=""
for arg in "$@"; do
  [ -n "$TYPED_LINK" ] && [ "$arg" = "$TYPED_LINK" ] && arg=$FIXTURE_URL
  [ "$arg" = --dump-single-json ] && dump=1
  [ "$previous" = --batch-file ] && batch=$arg
  previous=$arg
  args+=("$arg")
done
echo "start $EPOCHREALTIME $$ $*" >>"$LOG"
# The links a download run was given, for the timeline.
if [ -n "$batch" ] && [ -f "$batch" ]; then
  while IFS= read -r link || [ -n "$link" ]; do echo "batch $$ $link" >>"$LOG"; done <"$batch"
fi
if [ "$dump" = 1 ]; then
  "$REAL_YTDLP" "${args[@]}" | "$PYTHON" "$FILL" "$UPLOADER" "$ALBUM"
  status=${PIPESTATUS[0]}
else
  "$REAL_YTDLP" "${args[@]}"
  status=$?
fi
echo "end $EPOCHREALTIME $$ $status" >>"$LOG"
exit "$status"
