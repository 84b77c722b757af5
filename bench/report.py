#!/usr/bin/env python3
"""The benchmark's arithmetic.

    report.py row <results> <label> <videos> <record bytes> <measure line file> <yt-dlp log>
                  <tool log> <urls file>
        Appends one run's figures to <results>.
    report.py table <results> <plot data> [<floor file>]
        Prints the medians per case and writes the wall-time plot's data; with
        the floor, how far each playlist of 50 ms calls is beyond it.
    report.py gaps <logs prefix>
        Splits one run's time beyond the limit into where it went.
    report.py floor <videos> <measure line file> <yt-dlp log> <tool log> <urls file>
        One line for bench/batch_floor's run: "floor <videos> <wall s> ...".

The limit of a run is what its tools took, each call timed by itself in the
steady clock: the info-record call, the listing call, for every batch of four
downloads (in list order) the slowest of them, and the time in which at least
one ffmpeg ran (the runs' union: they may run four at a time).
"""
import os
import statistics
import sys


def read_measure(path):
    with open(path) as f:
        line = f.read().split("\n")[-2]
    return {k: int(v) for k, v in (p.split("=") for p in line.split())}


def read_calls(path):
    calls = {}
    try:
        lines = open(path).read().splitlines()
    except FileNotFoundError:
        return calls
    for line in lines:
        parts = line.split(" ", 3)
        if len(parts) < 3:
            continue
        event, mode, micros = parts[0], parts[1], int(parts[2])
        if event not in ("start", "end"):
            continue
        link = parts[3] if len(parts) > 3 else ""
        calls.setdefault((mode, link), {})[event] = micros
    return calls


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


def row(args):
    results, label, videos, record_bytes, measure, ytdlp_log, tool_log, urls = args
    m = read_measure(measure)
    calls = read_calls(ytdlp_log)
    links = open(urls).read().split()

    def span(mode, link):
        c = calls[(mode, link)]
        return c["end"] - c["start"]

    info = sum(span(mode, link) for (mode, link) in calls if mode in ("dump", "list"))
    batches = 0
    last_end = 0
    for first in range(0, len(links), 4):
        batch = links[first:first + 4]
        batches += max(span("download", link) for link in batch)
        last_end = max([last_end] + [calls[("download", link)]["end"] for link in batch])
    tools = read_tools(tool_log) if tool_log != "-" else []
    tool = union(tools)
    tail_tool = union([(s, e) for s, e in tools if s >= last_end])
    wall = m["end"] - m["start"]
    limit = info + batches + tool
    tail = m["end"] - last_end if last_end else 0
    with open(results, "a") as f:
        f.write("%s %d %d %.3f %.3f %d %.3f %.3f %d %d\n" % (
            label, int(videos), int(record_bytes), wall / 1000, limit / 1000, m["cpu_ms"],
            tail / 1000, (tail - tail_tool) / 1000, m["peak_kb"], m["status"]))


def table(args):
    results, plot = args[:2]
    floors = {}
    if len(args) > 2 and os.path.exists(args[2]):
        for line in open(args[2]).read().splitlines():
            f = line.split()
            floors[int(f[1])] = float(f[2])
    cases = {}
    order = []
    for line in open(results).read().splitlines():
        f = line.split()
        if f[0] not in cases:
            order.append(f[0])
        cases.setdefault(f[0], []).append(f)
    med = statistics.median
    print("Wall time against the strict-batch limit (medians; ms)")
    print("%-20s %6s %4s %10s %10s %8s %14s %10s %14s" % (
        "case", "videos", "runs", "wall", "limit", "ratio", "cpu/video", "tail",
        "tail less ffmpeg"))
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
        bad = sum(1 for r in rows if r[9] != "0")
        beyond = ""
        if label.endswith("-50ms") and "playlist-" in label and videos in floors:
            beyond = "  %.1f %% beyond the floor of %.1f" % (
                (wall / 1000 / floors[videos] - 1) * 100, floors[videos] * 1000)
        print("%-20s %6d %4d %10.1f %10.1f %8.4f %11.2f ms %10.1f %14.1f%s%s" % (
            label, videos, len(rows), wall, limit, ratio, cpu, tail, tail_own, beyond,
            "  (%d runs FAILED)" % bad if bad else ""))
        if label.startswith("playlist-") and not label.startswith("before-"):
            sleep = label.split("-")[-1]
            plot_rows.setdefault(sleep, []).append((videos, wall / 1000, limit / 1000, ratio))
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
    with open(plot, "w") as f:
        for sleep in sorted(plot_rows):
            f.write("# calls of %s\n" % sleep)
            for videos, wall, limit, ratio in sorted(plot_rows[sleep]):
                f.write("%d %.3f %.3f %.2f\n" % (videos, wall, limit, (ratio - 1) * 100))
            f.write("\n\n")


def batch_gaps(calls, links):
    """The slowest call of each batch summed, and the time lost between and within batches."""
    batches = [[calls[("download", link)] for link in links[i:i + 4]]
               for i in range(0, len(links), 4)]
    slowest = sum(max(c["end"] - c["start"] for c in batch) for batch in batches)
    between = sum(min(c["start"] for c in batches[k + 1]) - max(c["end"] for c in batches[k])
                  for k in range(len(batches) - 1))
    span = max(c["end"] for c in batches[-1]) - min(c["start"] for c in batches[0])
    return slowest, between, span - slowest - between


def floor(args):
    """bench/batch_floor's run: its wall time, and its batches split like the program's."""
    videos, measure, ytdlp_log, tool_log, urls = args
    m = read_measure(measure)
    calls = read_calls(ytdlp_log)
    links = open(urls).read().split()
    slowest, between, within = batch_gaps(calls, links)
    tools = read_tools(tool_log)
    last_end = max(calls[("download", link)]["end"] for link in links)
    print("floor %s %.3f between-batches-ms %.1f within-batches-ms %.1f tagging-s %.3f "
          "tail-s %.3f" % (videos, (m["end"] - m["start"]) / 1e6, between / 1000, within / 1000,
                           union(tools) / 1e6, (m["end"] - last_end) / 1e6))


def gaps(args):
    """Splits one run's wall time beyond the limit into where it went."""
    prefix = args[0]
    m = read_measure(prefix + ".measure.txt")
    calls = read_calls(prefix + ".ytdlp.log")
    links = open(prefix + ".urls.txt").read().split()
    tools = [tuple(map(int, line.split()[1:])) for line in open(prefix + ".ffmpeg.log")]
    dump = next(c for (mode, _), c in calls.items() if mode == "dump")
    listing = next(c for (mode, _), c in calls.items() if mode == "list")
    batches = [links[i:i + 4] for i in range(0, len(links), 4)]
    first_start = min(calls[("download", link)]["start"] for link in batches[0])
    last_end = max(calls[("download", link)]["end"] for link in batches[-1])
    slowest, between, within = batch_gaps(calls, links)
    tool_time = union(tools)
    parts = [
        ("start-up to the info-record call", dump["start"] - m["start"]),
        ("info-record call's end to the listing call (parsing)", listing["start"] - dump["end"]),
        ("listing call's end to the first download", first_start - listing["end"]),
        ("between batches (last end to next first start)", between),
        ("within batches (later starts, beyond the slowest)", within),
        ("last download's end to exit, less ffmpeg", m["end"] - last_end - tool_time),
    ]
    wall = m["end"] - m["start"]
    limit = dump["end"] - dump["start"] + listing["end"] - listing["start"] + slowest + tool_time
    print("wall %.1f ms, limit %.1f ms, beyond the limit %.1f ms (%d batches, %d ffmpeg runs)" % (
        wall / 1000, limit / 1000, (wall - limit) / 1000, len(batches), len(tools)))
    for name, micros in parts:
        print("  %-55s %9.1f ms" % (name, micros / 1000))


if __name__ == "__main__":
    {"row": row, "table": table, "gaps": gaps, "floor": floor}[sys.argv[1]](sys.argv[2:])
