#!/usr/bin/env python3
"""The benchmark's arithmetic.

    report.py row <results> <label> <videos> <record bytes> <measure line file> <yt-dlp log>
                  <tool log>
        Appends one run's figures to <results>.
    report.py table <results> <plot data> [<floor file>]
        Prints the medians per case and writes the wall-time plot's data; with
        the floor's runs, how far each playlist of 50 ms calls is beyond their
        median.
    report.py gaps <logs prefix>
        Splits one run's wall time into where it went.
    report.py floor <videos> <measure line file> <yt-dlp log>
        One line for bench/batch_floor's run: "floor <videos> <wall s> tail-s <tail s>
        cpu-s <its own CPU s>".
    report.py resume <results>
        The rip after a stop against a full rip: their wall times and downloads.

The limit of a run is what its tools took on its critical path, each call
timed by itself in the steady clock: the info-record and listing calls (the
time either was running: they may run side by side), and the downloads from
the first one's start to the last one's end. The tail
is from the last download's end to the program's exit: the cover, the tags
and the filing that were left to do then.
"""
import os
import statistics
import sys


def read_measure(path):
    with open(path) as f:
        line = f.read().split("\n")[-2]
    return {k: int(v) for k, v in (p.split("=") for p in line.split())}


def read_log(path):
    """The calls (mode, link) -> {"start": us, "end": us}, and how many yt-dlp processes started."""
    calls, processes = {}, 0
    try:
        lines = open(path).read().splitlines()
    except FileNotFoundError:
        return calls, processes
    for line in lines:
        parts = line.split(" ", 3)
        if parts[0] == "process":
            processes += 1
        if len(parts) < 3 or parts[0] not in ("start", "end"):
            continue
        link = parts[3] if len(parts) > 3 else ""
        calls.setdefault((parts[1], link), {})[parts[0]] = int(parts[2])
    return calls, processes


def read_tools(path):
    try:
        return [tuple(map(int, line.split()[1:])) for line in open(path).read().splitlines()]
    except FileNotFoundError:
        return []


def union(spans):
    """The time covered by at least one of the (start, end) spans."""
    total, reach = 0, None
    for start, end in sorted(spans):
        if reach is None or start > reach:
            total += end - start
            reach = end
        elif end > reach:
            total += end - reach
            reach = end
    return total


def downloads(calls):
    return [c for (mode, _), c in calls.items() if mode == "download" and "end" in c]


def span(call):
    return call["end"] - call["start"]


def row(args):
    results, label, videos, record_bytes, measure, ytdlp_log, tool_log = args
    m = read_measure(measure)
    calls, processes = read_log(ytdlp_log)
    # The dump and the listing: one after the other, or side by side.
    info = union([(c["start"], c["end"]) for (mode, _), c in calls.items()
                  if mode in ("dump", "list") and "end" in c])
    loads = downloads(calls)
    first = min(c["start"] for c in loads) if loads else m["start"]
    last_end = max(c["end"] for c in loads) if loads else m["start"]
    tools = read_tools(tool_log) if tool_log != "-" else []
    tail_tool = union([(s, e) for s, e in tools if s >= last_end])
    wall = m["end"] - m["start"]
    limit = info + last_end - first
    tail = m["end"] - last_end if last_end else 0
    with open(results, "a") as f:
        f.write("%s %d %d %.3f %.3f %d %.3f %.3f %d %d %d %d\n" % (
            label, int(videos), int(record_bytes), wall / 1000, limit / 1000, m["cpu_ms"],
            tail / 1000, (tail - tail_tool) / 1000, m["peak_kb"], m["status"], processes,
            len(loads)))


def table(args):
    results, plot = args[:2]
    floors = {}
    if len(args) > 2 and os.path.exists(args[2]):
        runs = {}
        for line in open(args[2]).read().splitlines():
            f = line.split()
            runs.setdefault(int(f[1]), []).append(float(f[2]))
        floors = {videos: statistics.median(walls) for videos, walls in runs.items()}
    cases, order = {}, []
    for line in open(results).read().splitlines():
        f = line.split()
        if f[0] not in cases:
            order.append(f[0])
        cases.setdefault(f[0], []).append(f)
    med = statistics.median
    print("Wall time against the tools' critical path (medians; ms)")
    print("%-26s %6s %4s %10s %10s %8s %12s %9s %10s %9s %9s" % (
        "case", "videos", "runs", "wall", "limit", "ratio", "cpu/video", "tail",
        "tail-ffmpeg", "yt-dlps", "downloads"))
    plot_rows = {}
    for label in order:
        rows = cases[label]
        if rows[0][0].startswith("mem-"):
            continue
        videos = int(rows[0][1])
        wall = med(float(r[3]) for r in rows)
        limit = med(float(r[4]) for r in rows)
        ratio = med(float(r[3]) / float(r[4]) for r in rows)
        cpu = med(int(r[5]) for r in rows) / videos
        tail = med(float(r[6]) for r in rows)
        tail_own = med(float(r[7]) for r in rows)
        processes = med(int(r[10]) for r in rows)
        loads = med(int(r[11]) for r in rows)
        bad = sum(1 for r in rows if r[9] != "0")
        beyond = ""
        if label.startswith("playlist-") and "-50ms" in label and videos in floors:
            beyond = "  %.1f %% beyond the floor of %.1f" % (
                (wall / 1000 / floors[videos] - 1) * 100, floors[videos] * 1000)
        print("%-26s %6d %4d %10.1f %10.1f %8.4f %9.2f ms %9.1f %10.1f %9d %9d%s%s" % (
            label, videos, len(rows), wall, limit, ratio, cpu, tail, tail_own, processes, loads,
            beyond,
            "  (%d runs FAILED)" % bad if bad else ""))
        if label.startswith("playlist-") or label.startswith("before-playlist-"):
            key = ("before " if label.startswith("before-") else "") + label.split("-")[-1]
            plot_rows.setdefault(key, []).append(
                (videos, wall / 1000, limit / 1000, ratio,
                 0 if label.startswith("before-") else floors.get(videos, 0)))
    print()
    print("Peak resident memory against the info record (medians)")
    print("%-20s %12s %12s %10s" % ("case", "record MB", "peak MB", "peak/record"))
    for label in order:
        rows = cases[label]
        if not rows[0][0].startswith("mem-"):
            continue
        record = int(rows[0][2]) / 1e6
        peak = med(int(r[8]) for r in rows) / 1024
        bad = sum(1 for r in rows if r[9] != "0")
        print("%-20s %12.1f %12.1f %10.2f%s" % (label, record, peak, peak * 1.048576 / record,
                                                 "  (%d runs FAILED)" % bad if bad else ""))
    # One block a case of calls, its title first: videos, wall, limit, % beyond
    # the limit, and the floor (0 where none was taken).
    blocks = []
    for key in sorted(plot_rows):
        lines = ['"%s calls"' % key.replace("ms", " ms")]
        for videos, wall, limit, ratio, floor_s in sorted(plot_rows[key]):
            lines.append("%d %.3f %.3f %.2f %.3f" % (videos, wall, limit, (ratio - 1) * 100,
                                                     floor_s))
        blocks.append("\n".join(lines) + "\n")
    with open(plot, "w") as f:
        f.write("\n\n".join(blocks))


def floor(args):
    """bench/batch_floor's run: its wall time, its tail and its own CPU time."""
    videos, measure, ytdlp_log = args
    m = read_measure(measure)
    calls, _ = read_log(ytdlp_log)
    last_end = max(c["end"] for c in downloads(calls))
    print("floor %s %.3f tail-s %.3f cpu-s %.2f" % (
        videos, (m["end"] - m["start"]) / 1e6, (m["end"] - last_end) / 1e6, m["cpu_ms"] / 1e3))


def resume(args):
    """The rip of a playlist stopped half-way against its full rip (medians)."""
    rows = {}
    for line in open(args[0]).read().splitlines():
        f = line.split()
        if f[0].startswith("resume-"):
            rows.setdefault(f[0], []).append(f)
    full, after = rows.get("resume-full-rip-of-200"), rows.get("resume-after-stop-of-200")
    if not full or not after:
        return
    med = statistics.median
    full_wall = med(float(r[3]) for r in full)
    after_wall = med(float(r[3]) for r in after)
    print("Stopped half-way, then ripped again (200 videos, 50 ms calls, medians of %d): %.1f s,"
          " %.2f of a full rip's %.1f s; %d videos downloaded again of %d." % (
              len(after), after_wall / 1000, after_wall / full_wall, full_wall / 1000,
              med(int(r[11]) for r in after), med(int(r[11]) for r in full)))


def gaps(args):
    """Splits one run's wall time into where it went."""
    prefix = args[0]
    m = read_measure(prefix + ".measure.txt")
    calls, processes = read_log(prefix + ".ytdlp.log")
    tools = read_tools(prefix + ".ffmpeg.log")
    dump = next(c for (mode, _), c in calls.items() if mode == "dump")
    listing = next(c for (mode, _), c in calls.items() if mode == "list")
    loads = downloads(calls)
    first = min(c["start"] for c in loads)
    last_end = max(c["end"] for c in loads)
    tail_tools = union([(s, e) for s, e in tools if s >= last_end])
    info_start = min(dump["start"], listing["start"])
    info_end = max(dump["end"], listing["end"])
    parts = [
        ("start-up to the first info call", info_start - m["start"]),
        ("the info-record call (dump)", span(dump)),
        ("the listing call", span(listing)),
        ("both, first start to last end", info_end - info_start),
        ("their end to the first download", first - info_end),
        ("the downloads, first start to last end", last_end - first),
        ("last download's end to exit: ffmpeg", tail_tools),
        ("last download's end to exit: the rest", m["end"] - last_end - tail_tools),
    ]
    print("wall %.1f ms, %d downloads, %d yt-dlp processes, %d ffmpeg runs" % (
        (m["end"] - m["start"]) / 1000, len(loads), processes, len(tools)))
    for name, micros in parts:
        print("  %-45s %9.1f ms" % (name, micros / 1000))


if __name__ == "__main__":
    {"row": row, "table": table, "gaps": gaps, "floor": floor,
     "resume": resume}[sys.argv[1]](sys.argv[2:])
