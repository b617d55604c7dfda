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
# uPlot, which chart-host embeds in its HTML charts, and the browser that
# tests them. Outside CI a machine without them (not root, offline) builds
# without the HTML chart, and its browser tests say that they are skipped.
if ! scripts/install-deps.sh browser; then
  [ -z "${CI:-}" ] || exit 1
  echo "test.sh: without Node.js, npm's packages or chromium: no HTML chart, the browser tests skip" >&2
fi
windows=1
[ $quick = 0 ] && [ "${OBV_SKIP_WINDOWS:-0}" != 1 ] || windows=0
boots=() boot_logs=""
if [ $windows = 1 ]; then
  scripts/install-deps.sh windows
  # Each Wine prefix, the suites' and the packages', is a copy of one booted
  # per architecture (see wine-prefix.sh). Booting is mostly writing a
  # gigabyte of files: it runs beside the Linux build and tests, with its
  # words in a file that is shown only when it fails.
  export OBV_WINE_PREFIXES=${OBV_WINE_PREFIXES:-$PWD/build/wine-prefixes}
  boot_logs=$(mktemp -d)
  # In a session of their own: an interrupt of this script (^C reaches the
  # whole group) would stop Wine half-way, and the exit waits for them.
  setsid scripts/wine-prefix.sh build/windows/wineprefix win64 >"$boot_logs/win64" 2>&1 &
  boots+=($!)
  setsid scripts/wine-prefix.sh build/windows-x86/wineprefix win32 >"$boot_logs/win32" 2>&1 &
  boots+=($!)
fi
# However the script ends, no boot goes on writing after it.
end_boots() {
  [ ${#boots[@]} = 0 ] || wait "${boots[@]}" 2>/dev/null || true
  [ -z "${boot_logs:-}" ] || rm -rf "$boot_logs"
}
trap 'status=$?; end_boots; steps_summary $status' EXIT
# booted ARCH: waits for the boot of ARCH's prefix, and fails as it did.
booted() {
  local pid=${boots[$([ "$1" = win64 ] && echo 0 || echo 1)]}
  wait "$pid" || { cat "$boot_logs/$1" >&2; return 1; }
}
configure() { cmake --preset "$1" >/dev/null; }
step "linux: configure" configure default
step "linux: build" cmake --build --preset default
if [ $quick = 1 ]; then
  step "linux: quick tests" ctest --preset default -L quick -j "$linux_tests"
  exit 0
fi
step "linux: tests" ctest --preset default -LE browser -j "$linux_tests"
# The HTML charts in headless chromium: one browser, its own step so that
# its cost shows.
step "linux: browser tests" ctest --preset default -L browser --output-on-failure
# The release package, unpacked and checked from its own folder.
step "linux: package" cmake --build --preset default --target obv-package
step "linux: package check" scripts/check-package.sh build/default/obv-*-linux-*[0-9].tar.gz
# refuses_tampered TARBALL: a copy of the tarball with one byte changed, in a
# folder of its own beside copies of its checksum file and of the other
# archives it names, is refused for its SHA-256 before anything is unpacked
# (a fraction of a second).
refuses_tampered() (
  local tarball=$1 name version copy offset byte output
  name=$(basename "$tarball")
  version=${name#obv-}
  version=${version%%-*}
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' EXIT
  cp "$(dirname "$tarball")/obv-$version-"* "$copy/"
  offset=$(($(stat -c %s "$copy/$name") / 2))
  byte=$(od -An -tu1 -j "$offset" -N1 "$copy/$name")
  printf "\\$(printf %03o $((byte ^ 255)))" |
    dd of="$copy/$name" bs=1 seek="$offset" conv=notrunc status=none
  if cmp -s "$tarball" "$copy/$name"; then
    echo "test.sh: the tampered copy of $name is the same as the tarball" >&2
    return 1
  fi
  if output=$(scripts/check-package.sh "$copy/$name" 2>&1); then
    echo "test.sh: check-package.sh took a tampered copy of $name" >&2
    return 1
  fi
  grep -q "$name's SHA-256 is" <<<"$output" || {
    echo "test.sh: check-package.sh refused a tampered copy of $name, but not for its SHA-256: $output" >&2
    return 1
  }
)
step "linux: tampered package refused" refuses_tampered build/default/obv-*-linux-*[0-9].tar.gz

if [ $windows = 0 ]; then
  exit 0
fi

# One Wine prefix and one Wine server per build folder, started here and
# stopped when the suite ends, so that runs never share a server (a shared
# one once made a case fail with no output).
run_windows() { # run_windows PRESET WINEARCH LOADER SERVER PACKAGE-ARCH
  local preset=$1 arch=$2 loader=$3 server=$4 package=$5
  export WINEPREFIX="$PWD/build/$preset/wineprefix" WINEARCH=$arch WINEDEBUG=-all \
    WINEDLLOVERRIDES=winedbg.exe=d
  step "$preset: configure" configure "$preset"
  step "$preset: build" cmake --build --preset "$preset"
  step "$preset: wine prefix" booted "$arch"
  "$server" -p >/dev/null 2>&1 </dev/null || true # already running is fine
  trap "status=\$?; '$server' -k 2>/dev/null || true; end_boots; steps_summary \$status" EXIT
  # The prefix's services start with the first Wine process and inherit its
  # descriptors: started here with none, so that they never hold ctest's.
  step "$preset: wine services" bash -c "'$loader' wineboot --init >/dev/null 2>&1 </dev/null || true"
  step "$preset: tests" ctest --preset "$preset" -j "$windows_tests"
  "$server" -k 2>/dev/null || true
  trap 'status=$?; end_boots; steps_summary $status' EXIT
  # The zip, unpacked and checked in a Wine prefix of its own without z:.
  step "$preset: package" cmake --build --preset "$preset" --target obv-package
  step "$preset: package check" scripts/check-package.sh "build/$preset/obv-"*"-windows-$package.zip"
}
run_windows windows win64 /usr/lib/wine/wine64 /usr/lib/wine/wineserver64 x64
run_windows windows-x86 win32 /usr/lib/wine/wine /usr/lib/wine/wineserver32 x86
