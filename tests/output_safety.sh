#!/usr/bin/env bash
# chart-host's outputs never damage a file: a FIFO is written in place, a
# symlink's target is replaced and the link kept, an output that is the input
# (or another output) is refused before anything is read, and a failing
# output leaves every other one as it was with no temporary file behind.
# Everything happens in a folder this script makes; no system path is used.
# Usage: output_safety.sh CHART_HOST SMALL_CSV EXPECTED_CSV
set -euo pipefail
host=$1 small=$2 expected=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/cli_helpers.sh
source "$here/cli_helpers.sh" # and work in a folder of its own, $work

cp "$small" bars.csv

# A FIFO is written in place, with a reader on the other end.
mkfifo pipe
cat pipe > from-pipe.csv &
reader=$!
"$host" --bars bars.csv --out pipe 2>/dev/null || fail "writing to a FIFO failed"
wait "$reader"
[ -p pipe ] || fail "the FIFO was replaced"
cmp -s from-pipe.csv "$expected" || fail "the FIFO did not carry the plotted values"

# A symlink is followed: the target is replaced, the link stays.
echo old > target.csv
ln -s target.csv link.csv
"$host" --bars bars.csv --out link.csv 2>/dev/null || fail "writing through a symlink failed"
[ -L link.csv ] || fail "the symlink was replaced by a file"
cmp -s target.csv "$expected" || fail "the symlink's target does not hold the values"

# An output that is the input, by name, through a link or as another output.
cp bars.csv keep.csv
expect 2 "is the input" "$host" --bars bars.csv --out bars.csv
ln -s bars.csv bars-link.csv
expect 2 "is the input" "$host" --bars bars.csv --out bars-link.csv
expect 2 "is the input" "$host" --bars bars.csv --trace ./bars.csv
expect 2 "are the same file" "$host" --bars bars.csv --out new.csv --chart ./new.csv
cmp -s bars.csv keep.csv || fail "the input was changed"
[ ! -e new.csv ] || fail "a refused run wrote new.csv"

# A failing output changes no other: the CSV and trace keep their old text.
echo before > out.csv
echo before > trace.txt
expect 1 "cannot write missing/chart.svg" "$host" --bars bars.csv --out out.csv \
  --trace trace.txt --chart missing/chart.svg
[ "$(cat out.csv)" = before ] || fail "--out was replaced although --chart failed"
[ "$(cat trace.txt)" = before ] || fail "--trace was replaced although --chart failed"
leftovers

# Inputs: a directory, an empty file, a header only, options twice, --from.
mkdir folder
expect 2 "folder: is a directory" "$host" --bars folder --out out2.csv
: > empty.csv
expect 2 "empty.csv:1:1: the file is empty" "$host" --bars empty.csv --out out2.csv
expect 2 "no such file" "$host" --bars nothing.csv --out out2.csv
expect 2 "option --bars given twice" "$host" --bars bars.csv --bars bars.csv
expect 2 "--from 6 is outside 0..5" "$host" --bars bars.csv --from 6 --out out2.csv
[ ! -e out2.csv ] || fail "a refused run wrote out2.csv"
printf 'date,close,volume\n' > header.csv
"$host" --bars "$work/header.csv" --out header-out.csv --chart header.svg 2>/dev/null \
  || fail "a header without bars failed"
grep -q 'class="title">header.csv: no bars<' header.svg || fail "the chart's title is not the file's name"
[ "$(cat header-out.csv)" = "bar,date" ] || fail "header only: $(cat header-out.csv)"
grep -q "no bars" header.svg || fail "the chart of no bars does not say so"
leftovers

# A failure after a device was written says it was written, not replaced;
# a temporary folder that is none says which setting to change.
expect 1 "cannot write /dev/full: No space left on device; already replaced: renamed.csv; already written: /dev/null" \
  "$host" --bars bars.csv --out renamed.csv --trace /dev/null --chart /dev/full
TMPDIR=$work/missing expect 1 "TMPDIR names $work/missing, which is no folder (No such file or directory): set it to an existing folder, or unset it to use /tmp" \
  "$host" --bars bars.csv --out -
leftovers

finish "output safety"
