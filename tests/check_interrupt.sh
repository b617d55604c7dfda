#!/usr/bin/env bash
# check killed in the middle of a run, by each of SIGINT, SIGTERM, SIGHUP and
# SIGKILL, leaves no live child and no file behind.
#   check_interrupt.sh CHART_HOST HANGING_PLUGIN BARS
set -euo pipefail
# Job control: a background job of a script ignores SIGINT otherwise.
set -m
host=$1 plugin=$2 bars=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Processes that are children of check's pid and still alive (not zombies).
live_children() { # live_children PID
  local count=0 pid
  for pid in $(pgrep -f -- "--parent $1\$" || true); do
    if [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" != Z ] && [ -n "$(ps -o pid= -p "$pid" 2>/dev/null)" ]; then
      count=$((count + 1))
    fi
  done
  echo "$count"
}

for signal in INT TERM HUP KILL; do
  mkdir "$work/tmp-$signal"
  TMPDIR="$work/tmp-$signal" "$host" check --plugin "$plugin" --bars "$bars" --stall 60 \
    >"$work/out-$signal" 2>&1 &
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
  kill -s "$signal" "$check"
  wait "$check" 2>/dev/null && status=0 || status=$?
  if [ "$status" -lt 128 ]; then
    echo "FAIL: SIG$signal: check ended with status $status, not by the signal" >&2
    exit 1
  fi
  left=0
  for _ in $(seq 50); do
    left=$(live_children "$check")
    [ "$left" -eq 0 ] && break
    sleep 0.1
  done
  if [ "$left" -ne 0 ]; then
    echo "FAIL: SIG$signal: $left children of check still alive" >&2
    pkill -KILL -f -- "--parent $check\$" || true
    exit 1
  fi
  if [ -n "$(ls -A "$work/tmp-$signal")" ]; then
    echo "FAIL: SIG$signal: check left files behind: $(ls -A "$work/tmp-$signal")" >&2
    exit 1
  fi
  echo "SIG$signal: no child alive, no file left"
done
