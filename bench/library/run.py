#!/usr/bin/env python3
"""A whole library in one queue: 250 albums of 20 short tracks piped to the
program at once, on the yt-dlp stand-in's YouTube, which allows A videos in any
hour and locks a session that asks past it out for an hour (each page asked
while locked out makes that last longer). Time is scaled (PELLORIN_TIME_SCALE)
so that the ideal, 5,000 / A hours, takes about `--minutes` minutes.

Prints the total time against the ideal, the pages asked for and refused, and
the program's peak memory and CPU a video at 500 and at 5,000 tracks (read from
/proc while it runs), and what tmp/ holds after.

  run.py --program P --standin S --ffmpeg F --work DIR --allow A [--albums N]
         [--tracks T] [--minutes M]
"""
import argparse
import json
import os
import subprocess
import sys
import threading
import time


def tick_seconds():
    return 1.0 / os.sysconf(os.sysconf_names["SC_CLK_TCK"])


def own_cpu(pid):
    """The process's own CPU time in seconds (its threads, not its children)."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * tick_seconds()


def peak_memory(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def make_tone(ffmpeg, path):
    if not os.path.exists(path):
        subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=1", "-ac", "1", "-b:a", "64k", path],
                       check=True)


def serve_cover(folder):
    """A cover served from 127.0.0.1; its URL."""
    import functools
    import http.server

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(Quiet, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/cover.jpg"


def catalogue(albums, tracks, tone, cover, allow, hour_ms):
    links = {}
    queue = []
    for a in range(albums):
        playlist = f"https://www.youtube.com/playlist?list=PLlibrary{a:04d}"
        urls, entries = [], []
        for t in range(tracks):
            video = f"https://www.youtube.com/watch?v=L{a:04d}x{t:05d}"
            title = f"Song {t + 1}"
            links[video] = {"title": title, "uploader": "Band", "audio": tone, "duration": 1}
            urls.append(video)
            entries.append({"uploader": "Band", "title": title, "url": video})
        links[playlist] = {"info": {"id": f"PLlibrary{a:04d}", "uploader": "Band",
                                    "title": f"Album {a + 1:03d}",
                                    "thumbnails": [{"url": cover}],
                                    "entries": entries},
                           "urls": urls}
        queue.append(playlist)
    site = {"allow": allow, "window_ms": hour_ms, "block_ms": hour_ms, "answer": "limit",
            "lengthens": True}
    return {"links": links, "log": "ytdlp.log", "youtube": site}, queue


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--ffmpeg", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--allow", type=int, required=True)
    parser.add_argument("--albums", type=int, default=250)
    parser.add_argument("--tracks", type=int, default=20)
    parser.add_argument("--minutes", type=float, default=15)
    parser.add_argument("--cores", default="")
    args = parser.parse_args()

    total = args.albums * args.tracks
    ideal_hours = total / args.allow
    scale = args.minutes * 60 / (ideal_hours * 3600)
    work = args.work
    subprocess.run(["rm", "-rf", work], check=True)
    os.makedirs(f"{work}/bin/linux")
    os.makedirs(f"{work}/home/Music")
    subprocess.run(["cp", args.standin, f"{work}/bin/linux/yt-dlp"], check=True)
    os.symlink(args.ffmpeg, f"{work}/bin/linux/ffmpeg")
    tone = f"{work}/tone.mp3"
    make_tone(args.ffmpeg, tone)
    os.makedirs(f"{work}/cover")
    subprocess.run([args.ffmpeg, "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "testsrc=size=300x300", "-frames:v", "1", f"{work}/cover/cover.jpg"],
                   check=True)
    data, queue = catalogue(args.albums, args.tracks, tone, serve_cover(f"{work}/cover"),
                            args.allow, int(3600000 * scale))
    with open(f"{work}/bin/linux/ytdlp-catalogue.json", "w") as out:
        json.dump(data, out)

    env = dict(os.environ, USERPROFILE=f"{work}/home", PELLORIN_TIME_SCALE=repr(scale))
    env.pop("XDG_MUSIC_DIR", None)
    command = [os.path.abspath(args.program)]
    if args.cores:
        command = ["taskset", "-c", args.cores] + command
    started = time.monotonic()
    program = subprocess.Popen(command, cwd=work, env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    program.stdin.write((" ".join(queue) + " end\n").encode())
    program.stdin.close()
    output = []
    reader = threading.Thread(target=lambda: output.append(program.stdout.read()))
    reader.start()

    # Watched as it runs: at 500 tracks and for as long as it lives.
    pid = program.pid
    music = f"{work}/home/Music/Band"
    at500 = None
    last = None
    while program.poll() is None:
        try:
            sample = (own_cpu(pid), peak_memory(pid))
        except (OSError, IndexError, ValueError):
            break
        last = sample
        if at500 is None:
            filed = len(os.listdir(music)) if os.path.isdir(music) else 0
            if filed * args.tracks >= 500:
                at500 = sample + (filed * args.tracks, time.monotonic() - started)
        time.sleep(0.2)
    program.wait()
    took = time.monotonic() - started
    reader.join()

    filed = 0
    if os.path.isdir(music):
        for album in os.listdir(music):
            filed += sum(1 for f in os.listdir(f"{music}/{album}") if f.endswith(".mp3"))
    asked = refused = 0
    pages = f"{work}/youtube-pages.log"
    if os.path.exists(pages):
        with open(pages) as log:
            for line in log:
                asked += line.startswith("asked ") or line.startswith("refused ")
                refused += line.startswith("refused ")
    left = []
    for root, dirs, files in os.walk(f"{work}/tmp"):
        for name in files:
            left.append(os.path.relpath(os.path.join(root, name), work))
    hours = took / 3600 / scale
    print(f"A = {args.allow} videos an hour, {args.albums} albums of {args.tracks} tracks, "
          f"time scale {scale:.4g} (an hour is {3600 * scale:.1f} s)")
    print(f"  tracks filed: {filed} of {total}; exit status {program.returncode}")
    print(f"  total: {took:.0f} s = {hours:.2f} h scaled; ideal {ideal_hours:.2f} h; "
          f"ratio {hours / ideal_hours:.3f}")
    print(f"  pages asked {asked}, refused {refused} ({100.0 * refused / max(asked, 1):.2f} %)")
    if at500 and last:
        cpu500, mem500, videos500, _ = at500
        print(f"  peak memory: {mem500:.1f} MB at {videos500} tracks, {last[1]:.1f} MB at the end "
              f"({last[1] / mem500:.2f}x)")
        tail = (last[0] - cpu500) / max(filed - videos500, 1)
        print(f"  own CPU a video: {1000 * cpu500 / videos500:.1f} ms over the first {videos500}, "
              f"{1000 * last[0] / max(filed, 1):.1f} ms over all, {1000 * tail:.1f} ms over the "
              f"rest ({tail / (cpu500 / videos500):.2f}x)")
    print(f"  tmp/ after: {', '.join(sorted(left)) if left else 'nothing'}")
    text = output[0].decode(errors="replace") if output else ""
    errors = [line for line in text.split("\n") if "ERROR" in line]
    print(f"  lines: {len(errors)} ERROR lines; the first: {errors[:3]}")
    return 0 if filed == total else 1


if __name__ == "__main__":
    sys.exit(main())
