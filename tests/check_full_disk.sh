#!/usr/bin/env bash
# A full disk under check's temporary files is check's own fault: exit 2 with
# the reason, never a breach of the plug-in. Needs root for the small tmpfs.
#   check_full_disk.sh CHART_HOST PLUGIN BARS
set -euo pipefail
host=$1 plugin=$2 bars=$3
if [ "$(id -u)" != 0 ] || ! command -v mount >/dev/null; then
  echo "skipped: mounting a small tmpfs needs root"
  exit 77
fi
work=$(mktemp -d)
full=$work/full
mkdir "$full"
if ! mount -t tmpfs -o size=64k tmpfs "$full" 2>/dev/null; then
  rmdir "$full"; rm -rf "$work"
  echo "skipped: cannot mount a tmpfs here"
  exit 77
fi
trap 'umount "$full"; rm -rf "$work"' EXIT
head -c 1M /dev/zero >"$full/filler" 2>/dev/null || true
status=0
TMPDIR=$full "$host" check --plugin "$plugin" --bars "$bars" >"$work/out" 2>"$work/err" || status=$?
if [ "$status" != 2 ]; then
  echo "FAIL: check on a full disk ended with status $status, not 2" >&2
  cat "$work/out" "$work/err" >&2
  exit 1
fi
if ! grep -q "No space left on device" "$work/err"; then
  echo "FAIL: check did not say the disk is full:" >&2
  cat "$work/err" >&2
  exit 1
fi
echo "a full disk: exit 2, $(head -c 200 "$work/err")"
