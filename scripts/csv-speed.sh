#!/usr/bin/env bash
# chart-host end to end against a plain program doing the same job
# (bench/plain_csv_run.cpp): both read a 2M-bar daily file (date, open,
# high, low, close, volume), run the OBV module's Execute over it once and
# write the plotted values. Five alternating runs each; prints both medians,
# their ratio and both peaks of resident memory in bytes per bar, checks that
# both wrote the same file, and fails above 1.2 times the plain program's
# median or above 110 bytes per bar. chart-host --mode live (a live session
# of 2,000 bars after a full run over the others) runs too: its peak per bar
# beside the full run's, the same values written, and a failure above 1.1
# times the full run's peak.
# Usage: scripts/csv-speed.sh [BUILD_DIR]  (default build/default, built with
# OBV_BUILD_BENCHMARKS, as the default preset is)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
for program in chart-host obv-plain-csv OBV.so; do
  if [ ! -e "$build/bin/$program" ]; then
    echo "csv-speed.sh: $build/bin/$program is missing: build the default preset first" >&2
    exit 2
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$build/bin" "$work" <<'PY'
import datetime, os, statistics, sys, time
bin_dir, work = sys.argv[1], sys.argv[2]
bars_count = 2_000_000
bars = os.path.join(work, "daily.csv")
with open(bars, "w") as f:
    f.write("Date,Open,High,Low,Close,Volume\n")
    day = datetime.date(1900, 1, 1)
    one = datetime.timedelta(days=1)
    cents = 10000
    state = 20261222
    lines = []
    for i in range(bars_count):
        state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
        step = (state >> 40) % 401 - 200
        cents = max(100, cents + step)
        close = cents / 100
        volume = 100000 + (state >> 20) % 900000
        lines.append(f"{day.isoformat()},{close:.2f},{close + 0.5:.2f},{close - 0.5:.2f},"
                     f"{close:.2f},{volume}\n")
        day += one
        if len(lines) == 100000:
            f.write("".join(lines))
            lines = []
    f.write("".join(lines))

def run(args):
    """Wall time in seconds and peak resident bytes of one run, in a fresh child."""
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        os.execv(args[0], args)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{' '.join(args)} failed with status {status}")
    return seconds, usage.ru_maxrss * 1024  # KiB on Linux

host_out = os.path.join(work, "host.csv")
plain_out = os.path.join(work, "plain.csv")
host = [os.path.join(bin_dir, "chart-host"), "--bars", bars, "--out", host_out]
plain = [os.path.join(bin_dir, "obv-plain-csv"), os.path.join(bin_dir, "OBV.so"), bars, plain_out]
live_out = os.path.join(work, "live.csv")
live = [os.path.join(bin_dir, "chart-host"), "--bars", bars, "--out", live_out, "--mode", "live"]
times = {"chart-host": [], "plain": [], "live": []}
peaks = {"chart-host": [], "plain": [], "live": []}
for _ in range(5):
    for name, args in (("chart-host", host), ("plain", plain), ("live", live)):
        seconds, peak = run(args)
        times[name].append(seconds)
        peaks[name].append(peak)
with open(host_out, "rb") as a, open(plain_out, "rb") as b:
    if a.read() != b.read():
        sys.exit("chart-host and the plain program wrote different values")
with open(host_out, "rb") as a, open(live_out, "rb") as b:
    if a.read() != b.read():
        sys.exit("chart-host --mode live wrote other values than the full run")
median = {name: statistics.median(values) for name, values in times.items()}
per_bar = {name: max(values) / bars_count for name, values in peaks.items()}
ratio = median["chart-host"] / median["plain"]
print(f"{bars_count:,} bars, {os.path.getsize(bars) / 2**20:.0f} MiB; 5 runs each, alternating")
print(f"median time: chart-host {median['chart-host']:.3f} s, plain {median['plain']:.3f} s, "
      f"ratio {ratio:.2f} (target at most 1.20)")
print(f"peak RSS: chart-host {per_bar['chart-host']:.1f} B/bar, plain {per_bar['plain']:.1f} "
      f"B/bar (target for chart-host at most 110)")
live_ratio = per_bar["live"] / per_bar["chart-host"]
print(f"peak RSS of --mode live: {per_bar['live']:.1f} B/bar, {live_ratio:.3f} times the full "
      f"run's (target at most 1.10); median time {median['live']:.3f} s")
print("outputs: identical")
if ratio > 1.2 or per_bar["chart-host"] > 110 or live_ratio > 1.1:
    sys.exit("csv-speed.sh: chart-host misses a target")
PY
