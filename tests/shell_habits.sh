#!/usr/bin/env bash
# chart-host's outputs behave as the shell's do: "-", /dev/stdout,
# /dev/stderr and /dev/fd/N are written in place at their offset; a write
# error on standard output (a full device) is an error, a closed pipe ends
# the run as SIGPIPE ends the shell's tools; an
# existing target keeps its mode; a target the user may not write is
# refused, even in a folder they may write (run as an unprivileged user,
# since root may write anything); and SIGTERM, SIGINT or SIGHUP in the middle
# of a run leave no temporary file and every target as it was, and end the
# run with the signal's status. Everything happens in a folder this script
# makes.
# Usage: shell_habits.sh CHART_HOST SMALL_CSV EXPECTED_CSV SAMPLE_CSV
set -euo pipefail
host=$1 small=$2 expected=$3 sample=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/cli_helpers.sh
source "$here/cli_helpers.sh" # and work in a folder of its own, $work
cp "$small" bars.csv
# The staged copies of outputs written in place go to the temporary folder:
# this one, so that what is left there can be seen.
mkdir tmp
export TMPDIR=$work/tmp

# Standard output is written in place: what the shell wrote before and
# after it stays, with or without --out.
{ echo a; cat "$expected"; echo b; } > around.expected
for out in "--out /dev/stdout" "--out -" ""; do
  # shellcheck disable=SC2086
  { echo a; "$host" --bars bars.csv $out; echo b; } > around.csv 2>/dev/null
  cmp -s around.csv around.expected || fail "'{ echo a; chart-host $out; echo b; } > f' lost a line"
done
[ ! -e ./- ] || fail "--out - made a file named -"
"$host" --bars bars.csv --out /dev/stderr 2> stderr.csv > /dev/null
cmp -s stderr.csv "$expected" || fail "--out /dev/stderr: $(cat stderr.csv)"
echo first > fd5.csv
"$host" --bars bars.csv --out /dev/fd/5 5>> fd5.csv 2>/dev/null
{ echo first; cat "$expected"; } | cmp -s - fd5.csv || fail "--out /dev/fd/5 did not append: $(cat fd5.csv)"
expect 1 "cannot write /dev/fd/7: descriptor 7 is not open" "$host" --bars bars.csv --out /dev/fd/7
expect 1 "descriptor 6 is open for reading only" "$host" --bars bars.csv --out /dev/fd/6 6< bars.csv
expect 2 "are the same file" "$host" --bars bars.csv --out - --trace /dev/stdout

# A write error on standard output is an error, with the reason.
run "$host" --bars bars.csv > /dev/full
verdict 1 "cannot write standard output: No space left on device" "chart-host > /dev/full"
run "$host" --help > /dev/full
verdict 1 "cannot write standard output: No space left on device" "chart-host --help > /dev/full"
# The sample's trace is larger than a pipe holds, so the closed pipe is met,
# and ends the run quietly, as it ends the shell's tools: SIGPIPE's 141.
{ run "$host" --bars "$sample" --trace - --out pipe.csv; echo "$got" > got.txt; } | true
got=$(cat got.txt)
[ "$got" = 141 ] || fail "chart-host --trace - | true: exit $got, expected 141 ($(cat err.txt))"
[ ! -s err.txt ] || fail "chart-host --trace - | true said: $(cat err.txt)"
leftovers . 

# An existing target keeps its mode; a new one gets the mode > gives it.
echo old > private.csv
chmod 600 private.csv
"$host" --bars bars.csv --out private.csv 2>/dev/null
[ "$(stat -c %a private.csv)" = 600 ] || fail "mode 600 became $(stat -c %a private.csv)"
cmp -s private.csv "$expected" || fail "the mode-600 target does not hold the values"
(umask 027 && : > by-shell && "$host" --bars bars.csv --out by-host.csv 2>/dev/null)
[ "$(stat -c %a by-host.csv)" = "$(stat -c %a by-shell)" ] \
  || fail "a new file's mode is $(stat -c %a by-host.csv), the shell's $(stat -c %a by-shell)"

# As an unprivileged user, whom access(W_OK) answers as the system would.
if [ "$(id -u)" != 0 ]; then
  echo "skipped: the unprivileged cases need root, to run them as user 65534"
else
  chmod 711 "$work"
  # A copy of the program and the libraries beside it that the user may
  # read: the build folder may lie in a folder of root's alone.
  mkdir bin
  cp "$(dirname "$host")"/chart-host "$(dirname "$host")"/*.so bin/
  chmod 755 bin bin/*
  nobody() {
    local program=$1
    shift
    [ "$program" = "$host" ] && program=$work/bin/chart-host
    setpriv --reuid=65534 --regid=65534 --clear-groups env LD_LIBRARY_PATH="$work/bin" \
      "$program" "$@"
  }
  mkdir open shut
  chmod 777 open tmp
  chmod 755 shut
  cp bars.csv open/bars.csv
  chmod 644 open/bars.csv
  echo keep > open/theirs.csv # root's, 644: not the user's to write
  echo keep > open/readonly.csv
  chown 65534:65534 open/readonly.csv
  chmod 444 open/readonly.csv
  for target in theirs.csv readonly.csv; do
    run nobody "$host" --bars open/bars.csv --out "open/$target" --chart open/chart.svg
    verdict 1 "cannot write open/$target: Permission denied" "--out a file the user may not write"
    [ "$(cat "open/$target")" = keep ] || fail "open/$target was replaced"
  done
  [ ! -e open/chart.svg ] || fail "a refused run wrote open/chart.svg"
  run nobody "$host" --bars open/bars.csv --out shut/new.csv
  verdict 1 "cannot write shut/new.csv: cannot create a file in .*shut: Permission denied" \
    "--out a new file in a folder the user may not write"
  # A file the user may write in a folder they may not: written in place.
  echo old > shut/shared.csv
  chmod 666 shut/shared.csv
  nobody "$host" --bars open/bars.csv --out shut/shared.csv 2>/dev/null \
    || fail "writing a writable file in a shut folder failed"
  cmp -s shut/shared.csv "$expected" || fail "shut/shared.csv does not hold the values"
  [ "$(stat -c %a shut/shared.csv)" = 666 ] || fail "shut/shared.csv changed its mode"
  # The user's own private file keeps its mode and owner.
  nobody sh -c 'echo old > open/mine.csv && chmod 600 open/mine.csv'
  nobody "$host" --bars open/bars.csv --out open/mine.csv 2>/dev/null || fail "--out open/mine.csv"
  [ "$(stat -c %a:%u open/mine.csv)" = 600:65534 ] || fail "open/mine.csv: $(stat -c %a:%u open/mine.csv)"
  # Root writing another user's file leaves it theirs.
  "$host" --bars bars.csv --out open/readonly.csv 2>/dev/null
  [ "$(stat -c %a:%u open/readonly.csv)" = 444:65534 ] \
    || fail "root's write of open/readonly.csv: $(stat -c %a:%u open/readonly.csv)"
  leftovers .
fi

# Interrupts in the middle of a long run: each of SIGTERM, SIGINT and SIGHUP
# removes the temporary files and leaves the targets as they were, and the
# run ends of the signal (128 + its number). Job control gives the
# background run the default SIGINT, as a terminal's foreground job has it.
set -m
awk 'BEGIN { print "close,volume"; for (i = 0; i < 2000000; i++) printf "%d,%d\n", 100 + i % 7, 1000 + i % 13 }' \
  > big.csv
mkdir target
echo before > target/out.csv
# interrupt SIGNAL STATUS FOLDER -- ARGS...: runs chart-host over big.csv,
# sends SIGNAL once its temporary file in FOLDER has data, and checks.
interrupt() {
  local signal=$1 status=$2 folder=$3
  shift 4
  "$host" --bars big.csv --mode stream "$@" 2>/dev/null &
  local pid=$!
  await "$pid" "$signal: no temporary file in $folder appeared" staged "$pid" "$folder" || true
  kill "-$signal" "$pid"
  got=0
  wait "$pid" || got=$?
  [ "$got" = "$status" ] || fail "$signal: exit $got, expected $status"
  [ "$(ls -A target)" = out.csv ] || fail "$signal: left in target/: $(ls -A target)"
  [ "$(cat target/out.csv)" = before ] || fail "$signal: target/out.csv was replaced"
  leftovers .
}
# SIGKILL runs no code of chart-host's: the temporary files vanish with the
# process all the same.
for case in TERM:143 INT:130 HUP:129 KILL:137; do
  interrupt "${case%:*}" "${case#*:}" "$PWD/target" -- \
    --out target/out.csv --trace target/trace.txt --chart target/chart.svg
done
# A trace to standard output is staged in the temporary folder: removed too.
interrupt TERM 143 "$PWD/tmp" -- --out target/out.csv --trace - > /dev/null
set +m

finish "shell habits"
