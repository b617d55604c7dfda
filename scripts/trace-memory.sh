#!/usr/bin/env bash
# Peak resident memory of chart-host on 2M bars with and without --trace: the
# streamed trace must add no more than 20 MB, whatever its length.
# Usage: scripts/trace-memory.sh [BUILD_DIR]  (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
work=$(mktemp -d)
# The trace of 2M bars is about 1.1 GB.
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "${free_kb:-0}" -lt 3000000 ]; then
  echo "trace-memory.sh: skipped, less than 3 GB free in $work" >&2
  rm -rf "$work"
  exit 0
fi
trap 'rm -rf "$work"' EXIT
python3 - "$build/bin/chart-host" "$work" <<'PY'
import os, resource, subprocess, sys
host, work = sys.argv[1], sys.argv[2]
bars = os.path.join(work, "bars.csv")
with open(bars, "w") as f:
    f.write("close,volume\n")
    price = 100.0
    for i in range(2_000_000):
        price += ((i * 7919) % 13 - 6) * 0.01
        f.write(f"{price:.2f},{1000 + i % 977}\n")
def peak(args):
    # Each run in a fresh child whose own peak is read from wait4.
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 2)
        os.execv(host, [host] + args)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit(f"chart-host {' '.join(args)} failed with status {status}")
    return usage.ru_maxrss / 1024.0  # KiB to MiB
plain = peak(["--bars", bars, "--out", os.path.join(work, "out.csv")])
traced = peak(["--bars", bars, "--out", os.path.join(work, "out.csv"),
               "--trace", os.path.join(work, "trace.txt")])
size = os.path.getsize(os.path.join(work, "trace.txt")) / 2**20
print(f"2M bars: peak RSS {plain:.1f} MiB without --trace, {traced:.1f} MiB with it "
      f"(a {size:.0f} MiB trace): {traced - plain:+.1f} MiB")
if traced - plain > 20:
    sys.exit("the trace adds more than 20 MB to the peak")
PY
