#!/usr/bin/env bash
# check killed in the middle of a run, by each of SIGINT, SIGTERM, SIGHUP and
# SIGKILL, leaves no live child and no file behind.
#   check_interrupt.sh CHART_HOST HANGING_PLUGIN BARS [WINE]
# With WINE (the loader of a Windows build), check runs under it, in the
# Wine prefix of $WINEPREFIX, whose temporary folder is watched.
set -euo pipefail
# Job control: a background job of a script ignores SIGINT otherwise.
set -m
host=$1 plugin=$2 bars=$3 wine=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$wine" ]; then
  signals="TERM KILL" # what the system can send a Windows process
  # The Windows pid is not the shell's: the children are known by the
  # plug-in they run, which is this build's own.
  children_of() { echo "chart-host.exe check .*--plugin $plugin .*--parent "; }
else
  signals="INT TERM HUP KILL"
  children_of() { echo "--parent $1\$"; }
fi

# Processes that are children of check's pid and still alive (not zombies).
live_children() { # live_children PID
  local count=0 pid
  for pid in $(pgrep -f -- "$(children_of "$1")" || true); do
    if [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" != Z ] && [ -n "$(ps -o pid= -p "$pid" 2>/dev/null)" ]; then
      count=$((count + 1))
    fi
  done
  echo "$count"
}

for signal in $signals; do
  if [ -n "$wine" ]; then
    temp=$WINEPREFIX/drive_c/users/$(id -un)/Temp
    mkdir -p "$temp"
    before=$(ls "$temp" | grep -c '^chart-host-check-' || true)
    "$wine" "$host" check --plugin "$plugin" --bars "$bars" --stall 60 >"$work/out-$signal" 2>&1 &
  else
    temp=$work/tmp-$signal
    mkdir "$temp"
    before=0
    TMPDIR=$temp "$host" check --plugin "$plugin" --bars "$bars" --stall 60 \
      >"$work/out-$signal" 2>&1 &
  fi
  check=$!
  # Wait until the hanging children are surely running.
  for _ in $(seq 100); do
    [ "$(live_children "$check")" -gt 0 ] && break
    sleep 0.1
  done
  if [ "$(live_children "$check")" -eq 0 ]; then
    echo "FAIL: SIG$signal: no child of check ever ran" >&2
    exit 1
  fi
  target=$check
  if [ -n "$wine" ]; then
    # The loader may run the Windows process as a child of its own: the
    # signal goes to check itself, and to the loader around it if any.
    target=$(pgrep -f -- "check --plugin $plugin --bars" | while read -r pid; do
      ps -o args= -p "$pid" | grep -q -- "--parent" || echo "$pid"; done)
  fi
  # shellcheck disable=SC2086 # one pid or two
  kill -s "$signal" $target
  wait "$check" 2>/dev/null && status=0 || status=$?
  if [ -z "$wine" ] && [ "$status" -lt 128 ]; then
    echo "FAIL: SIG$signal: check ended with status $status, not by the signal" >&2
    exit 1
  fi
  left=0
  # Wine starts and ends a process slowly: a child starting as check died
  # needs a moment to see that its parent is gone.
  for _ in $(seq "$([ -n "$wine" ] && echo 200 || echo 50)"); do
    left=$(live_children "$check")
    [ "$left" -eq 0 ] && break
    sleep 0.1
  done
  if [ "$left" -ne 0 ]; then
    echo "FAIL: SIG$signal: $left children of check still alive" >&2
    pkill -KILL -f -- "$(children_of "$check")" || true
    exit 1
  fi
  after=$(ls -A "$temp" | grep -c '^chart-host-check-' || true)
  if [ "$after" -gt "$before" ]; then
    echo "FAIL: SIG$signal: check left $((after - before)) files behind in $temp" >&2
    exit 1
  fi
  echo "SIG$signal: no child alive, no file left"
done
