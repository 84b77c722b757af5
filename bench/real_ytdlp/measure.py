#!/usr/bin/env python3
"""Runs a command and writes its figures as one JSON line.

    measure.py <out file> <command> [arg ...]

"start" and "end" are epoch seconds, "wall" the seconds between them, "cpu"
the user and system seconds of the command and of every process below it
that was waited for (yt-dlp waits for its ffmpeg, Pellorin for its yt-dlp),
"status" its exit status, "busy" the CPU seconds the whole machine spent
meanwhile (from /proc/stat: this run's and anything else running then).
Standard input, output and error are the caller's.
"""
import json
import os
import subprocess
import sys
import time


def busy():
    """The machine's busy CPU seconds since it started (all but idle and iowait)."""
    with open("/proc/stat") as stat:
        ticks = [int(n) for n in stat.readline().split()[1:]]
    return (sum(ticks[:8]) - ticks[3] - ticks[4]) / os.sysconf("SC_CLK_TCK")


out, command = sys.argv[1], sys.argv[2:]
before = busy()
start, began = time.time(), time.monotonic()
process = subprocess.Popen(command)
_, status, usage = os.wait4(process.pid, 0)
wall = time.monotonic() - began
machine = busy() - before
with open(out, "w") as file:
    json.dump({"start": start, "end": start + wall, "wall": wall,
               "cpu": usage.ru_utime + usage.ru_stime, "user": usage.ru_utime,
               "sys": usage.ru_stime, "status": os.waitstatus_to_exitcode(status),
               "busy": machine}, file)
    file.write("\n")
