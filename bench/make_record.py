#!/usr/bin/env python3
"""Writes an info record the way yt-dlp's --dump-single-json writes one.

    make_record.py playlist <entries> <bytes per entry> <cover url> <out>
    make_record.py video <total bytes> <cover url> <out>

A playlist's record holds every video in full: its formats (each with its
url, format_id, ext, codecs, size, bit rate, http_headers...), thumbnails and
the usual fields. Formats are added until an entry reaches its size, so the
size of the record is set by the caller. The text is put together from
templates rather than json.dumps: hundreds of megabytes are made in seconds.
"""
import json
import sys

HEADERS = ('{"User-Agent": "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like '
           'Gecko) Chrome/120.0.0.0 Safari/537.36", "Accept": "text/html,application/xhtml+xml,'
           'application/xml;q=0.9,*/*;q=0.8", "Accept-Language": "en-us,en;q=0.5", '
           '"Sec-Fetch-Mode": "navigate"}')

FORMAT = (
    '{"format_id": "%(fid)s", "format_note": "%(note)s", "ext": "%(ext)s", "protocol": "https", '
    '"acodec": "%(acodec)s", "vcodec": "%(vcodec)s", "url": "https://rr%(n)d---sn-4g5ednsz.'
    'googlevideo.com/videoplayback?expire=1765650000&ei=AbCdEfGhIjKlMnOp%(n)d&ip=203.0.113.7&'
    'id=o-AJx%(vid)s&itag=%(fid)s&aitags=133%%2C134%%2C135%%2C136%%2C160%%2C242%%2C243&source='
    'youtube&requiressl=yes&xpc=EgVo2aDSNQ%%3D%%3D&mh=Ab&mm=31%%2C29&mn=sn-4g5ednsz%%2Csn-4g5e6'
    'nzz&ms=au%%2Crdu&mv=m&mvi=3&pl=24&initcwndbps=1851250&vprv=1&svpuc=1&mime=%(mime)s&rqh=1&'
    'gir=yes&clen=%(size)d&dur=212.401&lmt=1714953012345678&mt=1765628000&fvip=4&keepalive=yes&'
    'fexp=51326932&c=IOS&txp=5532434&sparams=expire%%2Cei%%2Cip%%2Cid%%2Caitags%%2Csource%%2C'
    'requiressl%%2Cxpc%%2Cvprv%%2Csvpuc%%2Cmime%%2Crqh%%2Cgir%%2Cclen%%2Cdur%%2Clmt&sig=AJfQdSsw'
    'RQIhAKxd0nVq3Ka9e2pQWdU0Hs4r%(n)dYbFvT7Gm1CzZyNqB8eAiB9pXw3KqP0oU4vJt6sLd2Rk5n8QmAyHcE1Gx'
    'i7T4fZw%%3D%%3D&lsparams=met%%2Cmh%%2Cmm%%2Cmn%%2Cms%%2Cmv%%2Cmvi%%2Cpl%%2Cinitcwndbps&'
    'lsig=AGluJ3MwRAIgV7bq4Xk2m9PzR5tYcH8wL1nJ0sDfE6aUoKi3gTqBv2MCIC4xY9ZpN7kWjR0hS5tLm8dQeF3vB'
    'a6cUo1iGzXyTnPs", "width": %(width)s, "height": %(height)s, "fps": %(fps)s, '
    '"audio_channels": %(channels)s, "tbr": %(tbr).3f, "filesize": %(size)d, "asr": %(asr)s, '
    '"quality": %(quality)d, "has_drm": false, "source_preference": -1, "language": "en", '
    '"language_preference": -1, "preference": null, "dynamic_range": %(range)s, "container": '
    '"%(ext)s_dash", "downloader_options": {"http_chunk_size": 10485760}, "http_headers": '
    + HEADERS + ', "audio_ext": "%(aext)s", "video_ext": "%(vext)s", "vbr": %(vbr)s, "abr": '
    '%(abr)s, "resolution": "%(resolution)s", "aspect_ratio": %(aspect)s, "filesize_approx": '
    '%(size)d, "format": "%(fid)s - %(resolution)s (%(note)s)"}')

THUMBNAIL = ('{"url": "https://i.ytimg.com/vi/%(vid)s/%(name)s.jpg?sqp=-oaymwEmCKgBEF5IWvKriqkDGQ'
             'gBFQAAiEIYAdgBAeIBCggYEAIYBjgBQAE=&rs=AOn4CLB%(n)d", "preference": %(pref)d, '
             '"id": "%(n)d", "height": %(h)d, "width": %(w)d, "resolution": "%(w)dx%(h)d"}')


def format_text(vid, n):
    audio = n % 3 == 0
    return FORMAT % {
        "fid": str(139 + n), "note": "medium" if audio else "%dp" % (144 * (1 + n % 8)),
        "ext": "webm" if n % 2 else "mp4", "acodec": "opus" if audio else "none",
        "vcodec": "none" if audio else "vp09.00.40.08", "n": n, "vid": vid,
        "mime": "audio%2Fwebm" if audio else "video%2Fwebm", "size": 1000000 + 7919 * n,
        "width": "null" if audio else str(256 * (1 + n % 8)),
        "height": "null" if audio else str(144 * (1 + n % 8)),
        "fps": "null" if audio else "30", "channels": "2" if audio else "null",
        "tbr": 50.0 + n * 1.5, "asr": "48000" if audio else "null", "quality": n % 10,
        "range": "null" if audio else '"SDR"', "aext": "webm" if audio else "none",
        "vext": "none" if audio else "webm", "vbr": "0" if audio else "%.3f" % (40.0 + n),
        "abr": "%.3f" % (50.0 + n) if audio else "0",
        "resolution": "audio only" if audio else "%dx%d" % (256 * (1 + n % 8), 144 * (1 + n % 8)),
        "aspect": "null" if audio else "1.78",
    }


def thumbnails_text(vid, count, cover):
    items = []
    for n in range(count):
        text = THUMBNAIL % {"vid": vid, "name": "hqdefault", "n": n, "pref": n - count,
                            "h": 90 * (1 + n % 4), "w": 160 * (1 + n % 4)}
        if n == count - 1 and cover:
            text = '{"url": %s, "id": "1"}' % json.dumps(cover)
        items.append(text)
    return "[" + ", ".join(items) + "]"


def video_text(index, budget, uploader, album, cover, entry):
    vid = "v%010d" % index
    head = ('{"id": "%s", "title": "Song number %d", "uploader": %s, "uploader_id": "@band", '
            '"channel": %s, "channel_id": "UCabcdefghijklmnopqrstuv", "duration": 212, '
            '"view_count": %d, "webpage_url": "https://www.youtube.com/watch?v=%s", '
            '"description": "Provided to YouTube by the label.\\n\\nSong number %d \\u00b7 Band'
            '\\n\\n%s\\n\\nReleased on: 2024-05-06\\n\\nAuto-generated by YouTube.", '
            '"tags": ["band", "album", "song"], "album": %s, "playlist_index": %d, ' % (
                vid, index, json.dumps(uploader), json.dumps(uploader), 1000 + index, vid, index,
                album, json.dumps(album), index + 1))
    # A small budget leaves out the thumbnails and formats, so that 2,000 entries
    # can make a record of 1 MB.
    thumbnails = (4 if budget > 4000 else 0) if entry else 8
    parts = [head, '"thumbnails": ', thumbnails_text(vid, thumbnails, None if entry else cover),
             ', "formats": [']
    size = sum(len(p) for p in parts)
    n = 0
    while True:
        text = format_text(vid, n)
        if (n or entry) and size + (len(text) + 2) // 2 > budget:
            break
        parts.append((", " if n else "") + text)
        size += len(text) + 2
        n += 1
    parts.append('], "_type": "video"}')
    return "".join(parts)


def main():
    kind = sys.argv[1]
    uploader, album = "Band - Topic", "Album - Benchmark"
    if kind == "playlist":
        entries, per_entry, cover, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
        with open(out, "w") as f:
            f.write('{"id": "PLbench", "title": %s, "uploader": %s, "thumbnails": %s, '
                    '"_type": "playlist", "entries": [' % (
                        json.dumps(album), json.dumps(uploader), thumbnails_text("PL", 4, cover)))
            for i in range(entries):
                f.write((", " if i else "") +
                        video_text(i, per_entry, uploader, "Benchmark", None, True))
            f.write('], "webpage_url": "https://www.youtube.com/playlist?list=PLbench"}\n')
    else:
        total, cover, out = int(sys.argv[2]), sys.argv[3], sys.argv[4]
        with open(out, "w") as f:
            f.write(video_text(0, total, uploader, album, cover, False).replace(
                '"title": "Song number 0"', '"title": %s' % json.dumps(album), 1) + "\n")


if __name__ == "__main__":
    main()
