#!/usr/bin/env bash
# Builds and runs every test suite: Linux, then Windows (cross-built with
# mingw-w64) under Wine. Set OBV_SKIP_WINDOWS=1 to run the Linux suite alone.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh linux
cmake --workflow --preset default

if [ "${OBV_SKIP_WINDOWS:-0}" = 1 ]; then
  exit 0
fi
scripts/install-deps.sh windows

# One Wine server for the whole suite, so that each test does not wait for
# Wine's helpers to start and stop.
export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver64 -p || true  # already running is fine
trap '/usr/lib/wine/wineserver64 -k 2>/dev/null || true' EXIT
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
cmake --workflow --preset windows
