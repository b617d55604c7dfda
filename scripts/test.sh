#!/usr/bin/env bash
# Builds and runs every test suite: Linux, then Windows x86-64 and Windows x86
# (cross-built with mingw-w64) under Wine. Set OBV_SKIP_WINDOWS=1 to run the
# Linux suite alone.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh linux
cmake --workflow --preset default
# The release package, unpacked and checked from its own folder.
cmake --build --preset default --target obv-package
scripts/check-package.sh build/default/obv-*-linux-*[0-9].tar.gz

if [ "${OBV_SKIP_WINDOWS:-0}" = 1 ]; then
  exit 0
fi
scripts/install-deps.sh windows

# One Wine prefix and one Wine server per build folder, started here and
# stopped when the suite ends, so that runs never share a server (a shared
# one once made a case fail with no output).
run_windows() { # run_windows PRESET WINEARCH LOADER SERVER PACKAGE-ARCH
  local preset=$1 arch=$2 loader=$3 server=$4 package=$5
  export WINEPREFIX="$PWD/build/$preset/wineprefix" WINEARCH=$arch WINEDEBUG=-all \
    WINEDLLOVERRIDES=winedbg.exe=d
  mkdir -p "$WINEPREFIX"
  "$server" -p >/dev/null 2>&1 </dev/null || true # already running is fine
  trap "'$server' -k 2>/dev/null || true" EXIT
  "$loader" wineboot --init >/dev/null 2>&1 </dev/null || true
  cmake --workflow --preset "$preset"
  "$server" -k 2>/dev/null || true
  trap - EXIT
  # The zip, unpacked and checked in a Wine prefix of its own without z:.
  cmake --build --preset "$preset" --target obv-package
  scripts/check-package.sh "build/$preset/obv-"*"-windows-$package.zip"
}
run_windows windows win64 /usr/lib/wine/wine64 /usr/lib/wine/wineserver64 x64
run_windows windows-x86 win32 /usr/lib/wine/wine /usr/lib/wine/wineserver32 x86
