#!/usr/bin/env python3
"""Figures of the real yt-dlp benchmark (bench/real_ytdlp.sh).

    report.py check <album folder> plain|tagged <tracks>   one line on what the rip left
    report.py row <results> <label> <measure.json> <wrapper log>   appends a run
    report.py table <results>                      medians of each case
    report.py timeline <logs/label> <server log>   where one run's time went
    report.py pages <logs/label> <server log>      the pages a run asked for, and was refused

The wrapper's log (wrapper.sh) has "start <epoch s> <pid> <args>", "end <epoch
s> <pid> <status>" and "batch <pid> <link>" lines; the server's log (serve.py)
one "<start> <end> <method> <path> <status> <bytes>" line a request.
"""
import json
import os
import statistics
import subprocess
import sys
import urllib.parse

def check(folder, kind, expected):
    if not os.path.isdir(folder):
        return "NO ALBUM FOLDER (%s)" % folder
    tracks = sorted(f for f in os.listdir(folder) if f.endswith(".mp3"))
    text = "%d MP3s" % len(tracks)
    if kind == "tagged":
        tagged = pictured = 0
        numbers = set()
        for track in tracks:
            probe = json.loads(subprocess.run(
                ["ffprobe", "-v", "error", "-show_entries",
                 "format_tags=title,artist,album,track:stream=codec_type:stream_disposition="
                 "attached_pic", "-of", "json", os.path.join(folder, track)],
                capture_output=True, text=True).stdout or "{}")
            tags = {k.lower(): v for k, v in probe.get("format", {}).get("tags", {}).items()}
            if all(tags.get(k) for k in ("title", "artist", "album", "track")):
                tagged += 1
                numbers.add(tags["track"].split("/")[0])
            if any(s.get("disposition", {}).get("attached_pic") for s in probe.get("streams", [])):
                pictured += 1
        text += ", %d tagged (title, artist, album, track; %d distinct numbers), %d with the " \
                "cover inside; cover.jpg %s" % (
                    tagged, len(numbers), pictured,
                    "present" if os.path.isfile(os.path.join(folder, "cover.jpg")) else "ABSENT")
    if len(tracks) != int(expected):
        text += "  <-- NOT %s" % expected
    return text


def read_log(path):
    starts, ends, batches = {}, {}, {}
    for line in open(path):
        parts = line.rstrip("\n").split(" ", 3)
        if parts[0] == "start":
            starts[parts[2]] = (float(parts[1]), parts[3] if len(parts) > 3 else "")
        elif parts[0] == "end":
            ends[parts[2]] = (float(parts[1]), int(parts[3]))
        elif parts[0] == "batch":
            batches.setdefault(parts[1], []).append(" ".join(parts[2:]))
    return starts, ends, batches


def row(results, label, measure, log):
    figures = json.load(open(measure))
    starts, _, _ = read_log(log)
    case, variant = label.rsplit("-", 2)[:2]
    with open(results, "a") as out:
        out.write(json.dumps({"label": label, "case": case, "variant": variant,
                              "wall": figures["wall"], "cpu": figures["cpu"],
                              "status": figures["status"], "starts": len(starts),
                              "others": max(0.0, figures["busy"] - figures["cpu"])}) + "\n")


CASES = ("ytdlp-alone", "xargs-p4", "xargs-p8", "pellorin")


def table(results):
    rows = [json.loads(line) for line in open(results)]
    cases = {}
    for r in rows:
        cases.setdefault((r["variant"], r["case"]), []).append(r)
    print("%-8s %-12s %8s %8s %7s %9s  %s" % (
        "lengths", "case", "wall s", "CPU s", "yt-dlp", "others s", "walls of the runs"))
    for variant in sorted({v for v, _ in cases}):
        walls = {}
        for case in CASES:
            rs = cases.get((variant, case))
            if not rs:
                continue
            wall = walls[case] = statistics.median(r["wall"] for r in rs)
            cpu = statistics.median(r["cpu"] for r in rs)
            starts = "/".join(sorted({str(r["starts"]) for r in rs}))
            failed = [r["label"] for r in rs if r["status"] != 0]
            others = statistics.median(r["others"] for r in rs)
            print("%-8s %-12s %8.1f %8.1f %7s %9.1f  %s%s" % (
                variant, case, wall, cpu, starts, others,
                " ".join("%.1f" % r["wall"] for r in rs),
                "  (exit status not 0: %s)" % " ".join(failed) if failed else ""))
        if "pellorin" in walls and len(walls) > 1:
            ratios = ["%.2fx %s" % (walls["pellorin"] / walls[case], case)
                      for case in CASES[:-1] if case in walls]
            print("%-8s Pellorin's wall time over: %s" % (variant, ", ".join(ratios)))
    print("(medians. yt-dlp: processes started a run; CPU: user + system of the whole process "
          "tree; others: CPU seconds the machine spent on anything else meanwhile, the fixture "
          "server included)")


def timeline(prefix, server_log):
    figures = json.load(open(prefix + ".measure.json"))
    starts, ends, batches = read_log(prefix + ".ytdlp.log")
    t0, t1 = figures["start"], figures["end"]
    requests = []
    for line in open(server_log):
        start, end, method, path, status, sent = line.split()
        if t0 <= float(start) <= t1:
            requests.append((float(start), float(end), urllib.parse.urlsplit(path).path,
                             int(status), int(sent)))
    name = os.path.basename(prefix)
    print("  %s: exit status %d after %.1f s (CPU %.1f s)" % (
        name, figures["status"], figures["wall"], figures["cpu"]))
    last_body = 0.0
    ordered = sorted(starts.items(), key=lambda item: item[1][0])
    for pid, (start, args) in ordered:
        end, status = ends.get(pid, (t1, -1))
        if "--dump-single-json" in args:
            what = "dump (%s)" % ("first entry" if "--playlist-items" in args else "every entry")
        elif "--flat-playlist" in args:
            what = "listing"
        elif "--batch-file" in args:
            what = "run %s" % args.split("--batch-file", 1)[1].split()[0].rsplit("/", 1)[-1]
        elif args.count("http") > 1:
            what = "xargs's yt-dlp"
        else:
            what = "yt-dlp alone"
        mine = [r for r in requests if start <= r[0] <= end]
        links = batches.get(pid)
        if what == "xargs's yt-dlp":
            links = [arg for arg in args.split() if arg.startswith("http")]
        if links is not None:
            paths = {urllib.parse.urlsplit(link).path for link in links}
            mine = [r for r in mine if r[2] in paths]
        elif what == "yt-dlp alone":
            mine = [r for r in mine if r[2].endswith((".webm", ".xml"))]
        else:
            mine = [r for r in mine if not r[2].endswith(".jpg")]
        bodies = [r for r in mine if r[4] > 100000]
        probes = [r for r in mine if r not in bodies]
        first = min((r[0] for r in mine), default=end)
        body_time = sum(r[1] - r[0] for r in bodies)
        probe_time = sum(r[1] - r[0] for r in probes)
        if bodies:
            last_body = max(last_body, max(r[1] for r in bodies))
        rest = (end - start) - (first - start) - body_time - probe_time
        # From a body's end to the process's next request: converting that
        # track, and starting on the next.
        gaps = [min(r[0] for r in mine if r[0] >= b[1]) - b[1] for b in bodies
                if any(r[0] >= b[1] for r in mine)]
        print("    %-22s +%6.2f to +%6.2f  %5.1f s: first request after %.2f s; %d track bodies"
              " %.1f s (%.1f MB), %d other requests %.1f s; the rest %.1f s%s%s" % (
                  what, start - t0, end - t0, end - start, first - start, len(bodies), body_time,
                  sum(r[4] for r in bodies) / 1e6, len(probes), probe_time, rest,
                  " (between a body and the next request: %.2f s median; after the last body: "
                  "%.2f s)" % (statistics.median(gaps), end - max(r[1] for r in bodies))
                  if gaps else "", "" if status == 0 else " (status %d)" % status))
    covers = [r for r in requests if r[2].endswith(".jpg")]
    for r in covers:
        print("    %-22s +%6.2f to +%6.2f" % ("cover request", r[0] - t0, r[1] - t0))
    if ordered:
        last_end = max(ends.get(pid, (t1, 0))[0] for pid in starts)
        print("    the last track body ended at +%.2f, the last yt-dlp at +%.2f, the whole "
              "run at +%.2f" % (last_body - t0, last_end - t0, t1 - t0))
    if any(line.startswith("deno") for line in open(prefix + ".ytdlp.log")):
        print("    (the stand-in deno was started)")


def pages(prefix, server_log):
    figures = json.load(open(prefix + ".measure.json"))
    t0, t1 = figures["start"], figures["end"]
    asked = refused = 0
    for line in open(server_log):
        start, _, _, path, status, _ = line.split()
        if t0 <= float(start) <= t1 and urllib.parse.urlsplit(path).path.endswith(".html"):
            asked += 1
            refused += abs(int(status)) == 429  # negative: the client hung up on the answer
    print("  %s: %d pages asked for, %d of them refused (429), in %.1f s" % (
        os.path.basename(prefix), asked, refused, figures["wall"]))
    with open(prefix + ".out.txt", errors="replace") as out:
        for line in out.read().replace("\r", "\n").splitlines():
            if "YouTube" in line or "No track arrived" in line:
                print("    " + line.replace("\x1b[K", ""))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "check":
        print(check(sys.argv[2], sys.argv[3], sys.argv[4]))
    elif command == "row":
        row(*sys.argv[2:6])
    elif command == "table":
        table(sys.argv[2])
    elif command == "timeline":
        timeline(sys.argv[2], sys.argv[3])
    elif command == "pages":
        pages(sys.argv[2], sys.argv[3])
