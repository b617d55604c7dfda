#!/usr/bin/env bash
# Every way a plug-in can end chart-host's process, as the guide's table of
# run endings gives them: the exit status, the words on standard error
# (naming the stage and the bar), and no file left behind but the targets
# of a run that completed: neither an output nor a temporary file, beside
# the target or in the temporary folder.
#   run_endings.sh CHART_HOST PLUGIN_FOLDER BARS.csv [WINE]
# With WINE (the loader of a Windows build), chart-host.exe runs under it;
# OBV_SANITIZE names the sanitizer of a sanitizer build, whose report of a
# crash replaces the words.
set -euo pipefail
host=$1 plugins=$2 bars=$3 wine=${4:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/cli_helpers.sh
source "$here/cli_helpers.sh" # and work in a folder of its own, $work

mkdir tmp out
export TMPDIR=$work/tmp
cp "$bars" bars.csv
if [ -n "$wine" ]; then
  extension=dll
  # Wine's temporary folder is the prefix's own.
  temporary=$(find "${WINEPREFIX:?}/drive_c/users" -maxdepth 4 -type d -name Temp | head -1)
else
  extension=so
  temporary=$TMPDIR
fi
name() { # a path as chart-host takes it (under Wine: on Z:)
  if [ -n "$wine" ]; then
    local path=$1
    printf 'Z:%s' "${path//\//\\}"
  else
    printf '%s' "$1"
  fi
}
host_run() {
  if [ -n "$wine" ]; then "$wine" "$host" "$@"; else "$host" "$@"; fi
}
before=$(find "$temporary" -name '.chart-host-output.tmp*' 2>/dev/null | sort)

# row PLUGIN STATUS PATTERN [WRITTEN [CHART]]: a run of PLUGIN (ending_PLUGIN
# unless it names a module file) with every kind of output: a renamed file,
# a chart (CHART, default out/chart.svg), a staged trace to standard output.
row() {
  local plugin=$1 status=$2 pattern=$3 written=${4:-} chart=${5:-out/chart.svg}
  local module="$plugins/ending_$plugin.$extension"
  [ "${plugin%.*}" = "$plugin" ] || module=$plugins/$plugin
  rm -f out/*
  run host_run --plugin "$(name "$module")" --bars "$(name "$work/bars.csv")" \
    --out "$(name "$work/out/values.csv")" --chart "$(name "$work/$chart")" --trace - >/dev/null
  if [ "$status" = nonzero ]; then # a sanitizer's own status
    [ "$got" != 0 ] || fail "$plugin: exit 0"
    status=$got
  fi
  verdict "$status" "$pattern" "$plugin"
  local left
  left=$(ls -A out | tr '\n' ' ')
  [ "$left" = "$written" ] || fail "$plugin: out/ holds '$left', expected '$written'"
  local now
  now=$(find "$temporary" -name '.chart-host-output.tmp*' 2>/dev/null | sort)
  [ "$now" = "$before" ] || fail "$plugin: a staged file stayed in $temporary"
}

# A run that completes, and outputs that cannot be written (refused before
# anything is read, so that nothing at all is written).
row "OBV.$extension" 0 "wrote .*values.csv (300 bars)" "chart.svg values.csv "
row "OBV.$extension" 1 "cannot write .*chart.svg: cannot create a file" "" out/missing/chart.svg
row throws_a_runtime_error 1 "the plug-in failed at bar 5: no quote for this bar"

at5="the plug-in ended the process in Execute from bar 0, computing bar 5"
if [ -n "$wine" ]; then
  row calls_exit 1 "$at5: it called exit()"
  row calls_underscore_exit 1 "$at5: it ended the process (_exit or ExitProcess)"
  row calls_quick_exit 1 "$at5: it ended the process (_exit or ExitProcess)" # ExitProcess
  row calls_abort 1 "$at5: it called abort()"
  row crashes 5 "$at5: it crashed: exception 0xC0000005" # the code's low byte
else
  row calls_exit 1 "$at5: it called exit(0)"
  row calls_underscore_exit 1 "$at5: it called _exit(0)"
  row calls_quick_exit 1 "$at5: it called quick_exit(0)"
  row calls_abort 134 "$at5: it called abort()"
  if [ -n "${OBV_SANITIZE:-}" ]; then
    # The sanitizer's report (UBSan's of the null store, or ASan's of the
    # fault) and status.
    row crashes nonzero "store to null pointer\|SEGV on unknown address"
  else
    row crashes 139 "$at5: it crashed: signal 11"
  fi
fi
# A thread of the plug-in's own, while Execute waits.
if [ -n "$wine" ]; then
  row exits_from_a_thread 1 "$at5: it called exit()"
else
  row exits_from_a_thread 1 "$at5: it called exit(0)"
fi
row throws_from_noexcept 1 "$at5: an exception nothing caught reached std::terminate: a bar without a close"
if [ -z "$wine" ]; then
  row ends_its_thread 1 "$at5: it ended its thread (pthread_exit or a cancellation)"
  # The run completes; the module stays loaded, and chart-host says why.
  row leaves_a_thread 0 "warning: the plug-in left 1 thread(s) running after its last call" \
    "chart.svg values.csv "
fi
row throws_an_int 1 "the plug-in failed at bar 5: an exception of type int, which is no std::exception"
# Linux's loader lets the exception pass, and its words are said; Wine x64's
# stops it and fails the load; on x86 it ends in std::terminate.
if [ -n "$wine" ]; then
  row throws_while_loading 2 "the plug-in .* while it loaded (its static initialisers or DllMain): \(a C++ exception passed out of them\|an exception nothing caught reached std::terminate: no licence file\)"
else
  row throws_while_loading 2 "the plug-in failed while it loaded (its static initialisers or DllMain): no licence file"
fi
# The outputs are put in place once the module is gone: an exit as it
# unloads leaves none.
row exits_as_it_unloads 1 "the plug-in ended the process as it unloaded"

# Interrupted, or killed outright, in the middle of a run, when its trace's
# temporary file has data: the interrupt's clean-up removes it, and for
# SIGKILL the system does (Linux: it has no name; Windows: it is marked for
# deletion, and the Wine server closes a killed process's handles). Wine
# delivers SIGINT as Ctrl+C: STATUS_CONTROL_C_EXIT, whose low byte is 58.
awk 'BEGIN { print "close,volume"; for (i = 0; i < 400000; i++) printf "%d,%d\n", 100 + i % 7, 1000 + i % 13 }' \
  > long.csv
# The trace is written as the run goes, the values only at its end.
long=(--bars "$(name "$work/long.csv")" --mode stream --out "$(name "$work/out/values.csv")"
  --trace "$(name "$work/out/trace.txt")")
underway() {
  if [ -n "$wine" ]; then
    find out -name '.trace.txt.tmp*' -size +0c | grep -q .
  else
    staged "$pid" "$work/out"
  fi
}
# stopped SIGNAL STATUS: a long run sent SIGNAL ends with STATUS (KILL: any)
# and leaves nothing in out/.
stopped() {
  local signal=$1 status=$2
  rm -f out/*
  if [ -n "$wine" ]; then "$wine" "$host" "${long[@]}" 2>/dev/null & else "$host" "${long[@]}" 2>/dev/null & fi
  pid=$! # the process itself, not a subshell's
  await "$pid" "$signal: no temporary file in out/ appeared" underway || true
  kill "-$signal" "$pid"
  got=0
  wait "$pid" 2>/dev/null || got=$?
  [ "$status" = any ] || [ "$got" = "$status" ] || fail "$signal: exit $got, expected $status"
  if [ -n "$wine" ]; then
    # The server closes the handles of a process it saw die.
    for _ in $(seq 100); do [ -z "$(ls -A out)" ] && break; sleep 0.05; done
  fi
  [ -z "$(ls -A out)" ] || fail "$signal: out/ holds $(ls -A out)"
}
# (A background job of a script starts with SIGINT ignored on Linux, which
# chart-host keeps, as nohup asks: SIGTERM there.)
if [ -n "$wine" ]; then stopped INT 58; else stopped TERM 143; fi
stopped KILL any

# A copy the plug-in forks ends as it returns, saying so; the run goes on
# and writes its outputs once.
if [ -z "$wine" ]; then
  row forks 0 "a copy of the process that the plug-in forked returned into chart-host, and was ended there" \
    "chart.svg values.csv "
  cmp -s out/values.csv "$(dirname "$bars")/sample.obv.csv" || fail "forks: values.csv is not the full run's"
fi

# check reads the same endings from its children: a throw of any type and
# an initialiser's exception are the module's breach, never a crash.
if [ -z "$wine" ]; then
  # (The JSON report: its details are not wrapped.)
  host_run check --plugin "$plugins/ending_throws_an_int.$extension" --json report.json >/dev/null 2>&1 || true
  grep -q "Execute threw while bar 5 was computed: an exception of type int" report.json \
    || fail "check: a throw of an int: $(cat report.json)"
  ! grep -q "crashed" report.json || fail "check calls a throw of an int a crash"
  host_run check --plugin "$plugins/ending_throws_while_loading.$extension" --include runs \
    --json report.json >/dev/null 2>&1 || true
  grep -q "the plug-in failed while it loaded (its static initialisers or DllMain): no licence" report.json \
    || fail "check: an initialiser's exception: $(cat report.json)"
fi

# check --in-process runs the module in its own process too.
run host_run check --in-process --plugin "$(name "$plugins/ending_calls_exit.$extension")" \
  --bars "$(name "$work/bars.csv")" >/dev/null
verdict 1 "the plug-in ended the process in Execute from bar 0, computing bar 5: it called exit" \
  "check --in-process"
leftovers .
finish "run endings"
