#!/usr/bin/env python3
"""Fills in what a feed's record lacks for Pellorin, between yt-dlp's
--dump-single-json and its reader (see wrapper.sh).

    yt-dlp ... --dump-single-json -- <feed> | fill_record.py <uploader> <title>

The record's first entry gets "uploader" and the record a "title" when they
have none as text; anything that is not a JSON object is passed on as it came.
"""
import json
import sys

text = sys.stdin.buffer.read()
try:
    record = json.loads(text)
except ValueError:
    record = None
if isinstance(record, dict):
    if not isinstance(record.get("title"), str):
        record["title"] = sys.argv[2]
    entries = record.get("entries")
    if isinstance(entries, list) and entries and isinstance(entries[0], dict) \
            and not isinstance(entries[0].get("uploader"), str):
        entries[0]["uploader"] = sys.argv[1]
    text = (json.dumps(record, ensure_ascii=False) + "\n").encode()
sys.stdout.buffer.write(text)
