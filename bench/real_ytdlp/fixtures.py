#!/usr/bin/env python3
"""The real yt-dlp benchmark's albums: their tracks, a cover and a podcast feed.

    fixtures.py tracks <folder> <variant>   the audio and the cover (kept)
    fixtures.py feed <folder> <variant> <base url>    <folder>/<variant>/feed.xml
    fixtures.py pages <folder> <variant> <base url>   <folder>/<variant>/pages.xml
    fixtures.py watch <folder> <variant> <base url>   <folder>/<variant>/watch.xml

The variants: "even" (20 tracks of about 3:30), "varied" (20 tracks, 2:30 to
7:00) and "even200" (the even album ten times over, 200 tracks).

"pages" makes a feed whose items link to a web page each, the first five
tracks of the variant: every page names its track in schema.org's JSON-LD, a
title that file names cannot hold and the uploader of its own (PAGES), which
yt-dlp's generic extractor reads as the video's title and uploader. "watch"
makes the same kind of feed for every track of the variant, each page naming
its track and the album's artist and the cover as its thumbnail: a page for
each video, as YouTube's watch pages, for a server that limits how many of
them it answers.

The tracks are sine tones made by ffmpeg as Opus in WebM at a constant 128
kbit/s (what YouTube's best audio is), so that a track's size follows its
length. A track is made again only when its length changed. The feed is an
RSS feed with one <item> per track: its <title>, an <enclosure> naming the
track's address, and <itunes:duration>; yt-dlp's generic extractor reads such
a feed as a playlist of those addresses.
"""
import os
import subprocess
import sys
from xml.sax.saxutils import escape, quoteattr

ALBUM = "Loopback Album"
ARTIST = "Loopback Band"

# Seconds: an album's tracks, all about 3:30, or from 2:30 to 7:00.
LENGTHS = {
    "even": [210, 207, 213, 209, 211, 206, 214, 208, 212, 210,
             205, 215, 209, 211, 208, 212, 207, 213, 210, 210],
    "varied": [150, 420, 195, 262, 331, 172, 385, 228, 300, 241,
               158, 352, 276, 205, 410, 183, 318, 236, 290, 365],
}
LENGTHS["even200"] = LENGTHS["even"] * 10


def name(index):
    return "Track %02d" % (index + 1)


def tracks(folder, variant):
    folder = os.path.join(folder, variant)
    os.makedirs(folder, exist_ok=True)
    jobs = []
    for index, seconds in enumerate(LENGTHS[variant]):
        track = os.path.join(folder, name(index) + ".webm")
        stamp = track + ".length"
        if os.path.exists(track) and os.path.exists(stamp) and open(stamp).read() == str(seconds):
            continue
        tone = "sine=frequency=%d:duration=%d:sample_rate=48000" % (220 + 20 * index, seconds)
        jobs.append((subprocess.Popen(
            ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", tone, "-ac", "2", "-c:a",
             "libopus", "-b:a", "128k", "-vbr", "off", "-f", "webm", track + ".part"]),
            track, stamp, seconds))
        if len(jobs) >= os.cpu_count():
            finish(jobs.pop(0))
    for job in jobs:
        finish(job)
    cover = os.path.join(folder, "cover.jpg")
    if not os.path.exists(cover):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=544x544",
                        "-frames:v", "1", cover + ".part.jpg"], check=True)
        os.replace(cover + ".part.jpg", cover)


def finish(job):
    process, track, stamp, seconds = job
    if process.wait() != 0:
        sys.exit("ffmpeg could not make %s" % track)
    os.replace(track + ".part", track)
    with open(stamp, "w") as out:
        out.write(str(seconds))


def feed(folder, variant, base):
    from urllib.parse import quote
    root = "%s/%s/" % (base.rstrip("/"), variant)
    items = []
    for index, seconds in enumerate(LENGTHS[variant]):
        url = root + quote(name(index) + ".webm")
        items.append(
            "<item><title>%s</title><enclosure url=%s type=\"audio/webm\" length=\"%d\"/>"
            "<itunes:duration>%d:%02d</itunes:duration><itunes:episode>%d</itunes:episode>"
            "<itunes:image href=%s/></item>" % (
                escape(name(index)), quoteattr(url),
                os.path.getsize(os.path.join(folder, variant, name(index) + ".webm")),
                seconds // 60, seconds % 60, index + 1, quoteattr(root + "cover.jpg")))
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd">'
            "<channel><title>%s</title><itunes:author>%s</itunes:author>"
            "<description>%d tracks on loopback</description><itunes:image href=%s/>\n%s\n"
            "</channel></rss>\n" % (escape(ALBUM), escape(ARTIST), len(items),
                                    quoteattr(root + "cover.jpg"), "\n".join(items)))
    with open(os.path.join(folder, variant, "feed.xml"), "w") as out:
        out.write(text)


# The pages' titles and uploaders: titles with what a file name cannot hold,
# three uploaders.
PAGES = [
    ("Track 2: What? / Why \"Not\" (live 12:30)", "X - Topic"),
    ("Interlude: a\\b <c> |d| *e*", "Zo\u00eb Keating - Topic"),
    ("Symphony No. 5: I. Allegro", "X - Topic"),
    ("Ever? Never!", "Various Artists"),
    ("Coda/Reprise", "Zo\u00eb Keating - Topic"),
]


def pages(folder, variant, base, entries=PAGES, prefix="page", feed_name="pages.xml",
          cover=False):
    import json
    from urllib.parse import quote
    root = "%s/%s/" % (base.rstrip("/"), variant)
    items = []
    for index, (title, uploader) in enumerate(entries):
        page = "%s-%02d.html" % (prefix, index + 1)
        video = {"@context": "https://schema.org", "@type": "VideoObject", "name": title,
                 "author": {"@type": "Person", "name": uploader},
                 "contentUrl": root + quote(name(index) + ".webm"),
                 "encodingFormat": "audio/webm", "duration": "PT%dS" % LENGTHS[variant][index]}
        if cover:
            video["thumbnailUrl"] = root + "cover.jpg"
        with open(os.path.join(folder, variant, page), "w", encoding="utf-8") as out:
            out.write("<!DOCTYPE html><html><head><title>%s</title>"
                      "<script type=\"application/ld+json\">%s</script></head>"
                      "<body></body></html>\n" % (escape(title), json.dumps(video)))
        items.append("<item><title>%s</title><link>%s</link></item>" % (escape(title), root + page))
    image = "<image><url>%s</url></image>" % escape(root + "cover.jpg") if cover else ""
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            "<rss version=\"2.0\"><channel><title>%s</title>%s"
            "<description>%d pages on loopback</description>\n%s\n</channel></rss>\n" % (
                escape(ALBUM), image, len(items), "\n".join(items)))
    with open(os.path.join(folder, variant, feed_name), "w", encoding="utf-8") as out:
        out.write(text)


def watch(folder, variant, base):
    entries = [(name(index), ARTIST) for index in range(len(LENGTHS[variant]))]
    pages(folder, variant, base, entries, "watch", "watch.xml", cover=True)


if __name__ == "__main__":
    if sys.argv[1] == "tracks":
        tracks(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "pages":
        pages(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "watch":
        watch(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        feed(sys.argv[2], sys.argv[3], sys.argv[4])
