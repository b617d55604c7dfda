#!/usr/bin/env bash
# chart-host and the standard streams the shell hands it: what a plug-in
# prints never reaches an output (on standard output it goes to standard
# error); a reader that goes away (`| head -1`) ends the run quietly with
# the status the shell's tools end with (141), leaving no temporary file;
# a module path that is a device or a pipe is refused, never opened; and
# (on Linux) a closed descriptor 0, 1 or 2 is taken by none of chart-host's
# own files. Everything happens in a folder this script makes.
#   standard_streams.sh CHART_HOST PRINTING_PLUGIN OBV_PLUGIN SMALL_CSV EXPECTED_CSV [WINE]
# With WINE (the loader of a Windows build), chart-host.exe runs under it;
# Wine puts files of its own on closed descriptors before chart-host
# starts, so those cases are Linux's alone.
set -euo pipefail
host=$1 printing=$2 obv=$3 small=$4 expected=$5 wine=${6:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/cli_helpers.sh
source "$here/cli_helpers.sh" # and work in a folder of its own, $work
cp "$small" bars.csv
mkdir tmp
export TMPDIR=$work/tmp
if [ -n "$wine" ]; then
  # Windows writes standard output in text mode: compare without the CRs.
  ch=("$wine" "$host")
  unix() { tr -d '\r'; }
  device=NUL
else
  ch=("$host")
  unix() { cat; }
  device=/dev/zero
fi

# What the plug-in prints, as it loads, runs and unloads, goes to standard
# error when the values go to standard output, and never into a file.
"${ch[@]}" --plugin "$printing" --bars bars.csv --out - 2> err.txt | unix > out.csv
cmp -s out.csv "$expected" || fail "the plug-in's prints reached --out -: $(cat out.csv)"
for line in loaded "Execute from bar 0" "through std::cout" "to standard error" unloaded; do
  grep -q "printing plug-in: $line" err.txt || fail "--out -: stderr lacks '$line': $(cat err.txt)"
done
"${ch[@]}" --plugin "$printing" --bars bars.csv --out file.csv > /dev/null 2>&1
cmp -s file.csv "$expected" || fail "the plug-in's prints reached --out file.csv"

# A closed pipe: the values are larger than a pipe holds, so it is met.
{ echo "Close,Volume"; for i in $(seq 30000); do echo "$((100 + i % 7)),$((1000 + i))"; done; } > big.csv
for reader in "head -1" true; do
  { run "${ch[@]}" --bars big.csv --out - --chart big.svg; echo "$got" > got.txt; } | $reader > /dev/null
  got=$(cat got.txt)
  [ "$got" = 141 ] || fail "chart-host --out - | $reader: exit $got, expected 141"
  [ ! -s err.txt ] || fail "chart-host --out - | $reader said: $(cat err.txt)"
done
leftovers .

# A device or a pipe as the module is refused before it is opened (it would
# block or never end), by the run and by check.
expect 2 "cannot load $device: it is a device, not a module" timeout 60 "${ch[@]}" --plugin "$device" --bars bars.csv
expect 2 "$device: a device, not a module" timeout 60 "${ch[@]}" check --plugin "$device"

if [ -z "$wine" ]; then
  mkfifo module.fifo
  expect 2 "module.fifo: it is a pipe (FIFO), not a module" timeout 60 "${ch[@]}" --plugin module.fifo --bars bars.csv
  expect 2 "module.fifo: a pipe (FIFO), not a module" timeout 60 "${ch[@]}" check --plugin module.fifo

  # A closed standard descriptor is held open on the null device, so none
  # of chart-host's own files (check's children's reports, the outputs'
  # temporaries) takes its number.
  "${ch[@]}" check --plugin "$obv" --include '^runs$' 2>&- > check.txt || fail "check 2>&- failed: $(cat check.txt)"
  grep -q "all checks passed" check.txt || fail "check 2>&-: $(cat check.txt)"
  "${ch[@]}" check --plugin "$obv" --include '^runs$' --json report.json <&- >&- 2>&- \
    || fail "check <&- >&- 2>&- failed"
  grep -q '"passed":true' report.json || fail "check <&- >&- 2>&-: $(head -c 300 report.json)"
  "${ch[@]}" --plugin "$printing" --bars bars.csv --out closed.csv >&- 2>/dev/null \
    || fail "chart-host >&- failed"
  cmp -s closed.csv "$expected" || fail "chart-host >&-: the plug-in's prints reached the output"
  # Standard output closed by the shell is still no output.
  run "${ch[@]}" --bars bars.csv --out - >&-
  verdict 1 "cannot write -: standard output is not open" "chart-host --out - >&-"
  leftovers .
fi

finish standard_streams
