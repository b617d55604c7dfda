#!/usr/bin/env bash
# Counts the instructions executed inside Execute (and everything it calls)
# with callgrind, which counts rather than times and so gives the same figure
# on a busy machine:
#   - a full run of 100,000 fresh bars, per bar;
#   - one live update: a bar appended to a computed chart of 100,000 bars;
#   - the most expensive single update of a live session of 200 bars after
#     a full run of 100,000, the host having reserved the session's room.
# Usage: scripts/count-instructions.sh [BUILD [MODULE]]
#   BUILD   the build folder whose driver runs the module (default build/default)
#   MODULE  the module to count (default BUILD's own OBV.so); another build's
#           OBV, such as one a consumer built from the SDK, is counted by the
#           same driver over the same bars
set -euo pipefail
module=${2:+$(realpath "$2")} # named from the caller's folder
cd "$(dirname "$0")/.."
build=${1:-build/default}
command -v valgrind >/dev/null || { echo "count-instructions.sh: needs valgrind" >&2; exit 2; }
cmake --build "$build" --target obv-drive OBV >/dev/null

drive="$build/bin/obv-drive"
module=${module:-$build/bin/OBV.so}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions in Execute over a whole run of the driver.
count() {
  valgrind --tool=callgrind --toggle-collect=Execute --callgrind-out-file="$work/out" \
    "$drive" "$module" "$@" >/dev/null 2>&1
  awk '/^summary:|^totals:/ { print $2; exit }' "$work/out"
}

n=100000
full=$(count full $n)
# A live update's own cost, averaged over 100 updates (bars differ: a bar
# whose close did not rise reads four closes, one that rose two). The first
# update after a full run also pays for the columns outgrowing the room
# reserved for the chart (one reallocation, amortised over the following
# bars), shown apart.
one=$(count live $n 1)
many=$(count live $n 101)
first=$((one - full))
live=$(((many - one) / 100))
printf 'full run, %d bars: %d instructions in Execute, %d per bar\n' "$n" "$full" $((full / n))
printf 'live update at %d bars: %d instructions (the first after the full run: %d)\n' "$n" "$live" "$first"

# One profile per Execute call: the first is the full run, each later one a
# single live update.
valgrind --tool=callgrind --toggle-collect=Execute --dump-after=Execute \
  --callgrind-out-file="$work/session" "$drive" "$module" session $n 200 >/dev/null 2>&1
# Dumps are numbered in call order; the first, the full run, is left out.
worst=$(ls "$work"/session.* | sort -t. -k2 -n | tail -n +2 | while read -r f; do
  awk '/^summary:|^totals:/ { print $2; exit }' "$f"; done | sort -n | tail -1)
printf 'most expensive live update of a 200-bar session: %d instructions\n' "$worst"
