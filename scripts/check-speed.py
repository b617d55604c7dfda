#!/usr/bin/env python3
"""Times `chart-host check` of the OBV module, beside another build's if given.

Runs check over the bundled sample and over a 70,000-bar daily file, RUNS
times each, alternating between the builds when two are given, and prints
for each the median wall time and the median CPU time of check and all its
children, with the goals beside them (sample: 0.3 s; 70,000 bars: 2 s wall,
4 s CPU). From check's JSON it prints each audited schedule of the long
chart by its thread's CPU time per bar of the chart, against 5 µs. Pin it
to the cores to measure on:

    taskset -c 0,1 scripts/check-speed.py build/default --vs /tmp/old/build/default

It prints and never fails on a figure: a benchmark, not a test (exit 2 on a
usage error or when check itself fails).
"""

import argparse
import datetime
import json
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

LONG_BARS = 70_000
# Schedules whose every call the audit follows, over the whole chart.
AUDITED = ("stream", "forming bar", "interleaved")


def write_long_chart(path):
    """A seeded random walk in cents, daily, as scripts/csv-speed.sh writes."""
    day, one, cents, state = datetime.date(1900, 1, 1), datetime.timedelta(days=1), 10000, 20261222
    lines = ["Date,Open,High,Low,Close,Volume\n"]
    for _ in range(LONG_BARS):
        state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
        cents = max(100, cents + (state >> 40) % 401 - 200)
        close = cents / 100
        lines.append(f"{day.isoformat()},{close:.2f},{close + 0.5:.2f},{close - 0.5:.2f},"
                     f"{close:.2f},{100000 + (state >> 20) % 900000}\n")
        day += one
    path.write_text("".join(lines), encoding="ascii")


def run_check(host, args, report):
    """Wall and CPU seconds (check and every child it waited for) of one check."""
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        os.execv(host, [host, "check", "--json", str(report)] + args)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"check-speed: {host} check {' '.join(args)} ended with status {status}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", type=Path, nargs="?", default=Path("build/default"))
    parser.add_argument("--vs", type=Path, help="another build folder, timed in turn")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    builds = [args.build] + ([args.vs] if args.vs else [])
    for build in builds:
        if not (build / "bin" / "chart-host").exists():
            sys.exit(f"check-speed: no {build / 'bin' / 'chart-host'}: build it first")
    print(f"check on {len(os.sched_getaffinity(0))} cores, {args.runs} runs of each, alternating")
    with tempfile.TemporaryDirectory(prefix="check-speed-") as folder:
        work = Path(folder)
        long_chart = work / "long.csv"
        write_long_chart(long_chart)
        charts = [("bundled sample", [], 0.3, None), (f"{LONG_BARS:,} bars",
                                                       ["--bars", str(long_chart)], 2.0, 4.0)]
        for title, chart_args, wall_goal, cpu_goal in charts:
            figures = {build: ([], [], {}) for build in builds}
            for _ in range(args.runs):
                for build in builds:
                    report = work / "report.json"
                    wall, cpu = run_check(str(build / "bin" / "chart-host"), chart_args, report)
                    walls, cpus, audit = figures[build]
                    walls.append(wall)
                    cpus.append(cpu)
                    for schedule in json.loads(report.read_text(encoding="utf-8"))["schedules"]:
                        if schedule["name"] in AUDITED and schedule["cpu_seconds"] is not None:
                            audit.setdefault(schedule["name"], []).append(schedule["cpu_seconds"])
            print(f"\n{title}: median wall (goal {wall_goal} s)"
                  + (f", median CPU (goal {cpu_goal} s)" if cpu_goal else ", median CPU"))
            for build in builds:
                walls, cpus, audit = figures[build]
                print(f"  {str(build):40} {statistics.median(walls):6.2f} s wall  "
                      f"{statistics.median(cpus):6.2f} s CPU")
                if chart_args:
                    per_bar = ", ".join(f"{name} {statistics.median(seconds) / LONG_BARS * 1e6:.1f}"
                                        for name, seconds in sorted(audit.items()))
                    print(f"  {'':40} audited, µs of CPU per bar (goal 5): {per_bar}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
