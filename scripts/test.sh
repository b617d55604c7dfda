#!/usr/bin/env bash
# Builds and runs every test suite: Linux, then Windows x86-64 and Windows x86
# (cross-built with mingw-w64) under Wine. Set OBV_SKIP_WINDOWS=1 to run the
# Linux suite alone.
#   scripts/test.sh --quick   the quick loop: the Linux suites labelled
#                             "quick" (plug-in, runtime, host library,
#                             chart-host, check), no packages, no Windows
# Each step's time is printed as it ends, and all of them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
STEPS_PREFIX=test.sh
. scripts/steps.sh

quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "test.sh: unknown argument '$1' (--quick, or nothing)" >&2; exit 2 ;;
esac

# As many tests at once as this process may use cores (nproc follows the CPU
# affinity), twice as many under Wine, whose processes wait on its server
# half of the time. check's own children count the cores themselves.
cores=$(nproc)
linux_tests=${CTEST_PARALLEL_LEVEL:-$cores}
windows_tests=${CTEST_PARALLEL_LEVEL:-$((2 * cores))}

scripts/install-deps.sh linux
configure() { cmake --preset "$1" >/dev/null; }
step "linux: configure" configure default
step "linux: build" cmake --build --preset default
if [ $quick = 1 ]; then
  step "linux: quick tests" ctest --preset default -L quick -j "$linux_tests"
  exit 0
fi
step "linux: tests" ctest --preset default -j "$linux_tests"
# The release package, unpacked and checked from its own folder.
step "linux: package" cmake --build --preset default --target obv-package
step "linux: package check" scripts/check-package.sh build/default/obv-*-linux-*[0-9].tar.gz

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
  step "$preset: configure" configure "$preset"
  step "$preset: build" cmake --build --preset "$preset"
  mkdir -p "$WINEPREFIX"
  "$server" -p >/dev/null 2>&1 </dev/null || true # already running is fine
  trap "status=\$?; '$server' -k 2>/dev/null || true; steps_summary \$status" EXIT
  step "$preset: wine prefix" bash -c "'$loader' wineboot --init >/dev/null 2>&1 </dev/null || true"
  step "$preset: tests" ctest --preset "$preset" -j "$windows_tests"
  "$server" -k 2>/dev/null || true
  trap steps_summary EXIT
  # The zip, unpacked and checked in a Wine prefix of its own without z:.
  step "$preset: package" cmake --build --preset "$preset" --target obv-package
  step "$preset: package check" scripts/check-package.sh "build/$preset/obv-"*"-windows-$package.zip"
}
run_windows windows win64 /usr/lib/wine/wine64 /usr/lib/wine/wineserver64 x64
run_windows windows-x86 win32 /usr/lib/wine/wine /usr/lib/wine/wineserver32 x86
