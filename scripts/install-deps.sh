#!/usr/bin/env bash
# Installs the Debian packages a build needs when they are missing.
#   scripts/install-deps.sh linux      cmake, ninja, g++, GoogleTest, Google Benchmark
#   scripts/install-deps.sh windows    mingw-w64 (posix threads, x86-64 and x86), 64- and
#                                      32-bit Wine, zip tools
#   scripts/install-deps.sh hardening  clang with its sanitizer and fuzzer run-times, valgrind,
#                                      clang-format
#   scripts/install-deps.sh page       Node.js and npm, then `npm ci` (uPlot, which chart-host
#                                      embeds in its HTML charts, and playwright-core, at the
#                                      versions of package-lock.json)
#   scripts/install-deps.sh browser    page's, and chromium, which the browser tests drive
# Installing needs root; otherwise it says what to install and fails.
set -euo pipefail

missing=()
want() { # want PACKAGE TEST...: PACKAGE is needed unless the test passes
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || missing+=("$package")
}
has() { command -v "$1"; }

for group in "$@"; do
  case "$group" in
    linux)
      want cmake has cmake
      want ninja-build has ninja
      want g++ has g++
      want python3 has python3
      want libgtest-dev test -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake
      want libgmock-dev test -f /usr/include/gmock/gmock.h
      want libbenchmark-dev test -f /usr/lib/x86_64-linux-gnu/cmake/benchmark/benchmarkConfig.cmake
      ;;
    windows)
      want g++-mingw-w64-x86-64 has x86_64-w64-mingw32-g++-posix
      want g++-mingw-w64-i686-posix has i686-w64-mingw32-g++-posix
      want googletest test -d /usr/src/googletest
      want wine64 test -x /usr/lib/wine/wine64
      want wine32:i386 test -x /usr/lib/wine/wine
      want unzip has unzip
      ;;
    hardening)
      want clang has clang++
      want libclang-rt-14-dev test -f /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
      want valgrind has valgrind
      want clang-format has clang-format
      ;;
    page | browser)
      want nodejs has node
      want npm has npm
      npm_packages=1
      [ "$group" = page ] || want chromium has "${OBV_CHROMIUM:-chromium}"
      ;;
    *) echo "install-deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

# The npm packages of package-lock.json, once Node.js is there: installed
# again only when node_modules/ does not hold exactly those versions.
npm_packages() {
  [ "${npm_packages:-0}" = 1 ] || return 0
  cd "$(dirname "$0")/.."
  if ! cmp -s <(node -e 'const l = require("./package-lock.json").packages;
      for (const k of Object.keys(l).filter((k) => k).sort()) console.log(k, l[k].version)') \
      <(node -e 'const fs = require("fs"); const l = require("./package-lock.json").packages;
      for (const k of Object.keys(l).filter((k) => k).sort())
        console.log(k, fs.existsSync(k + "/package.json") ? require("./" + k + "/package.json").version : "none")') \
      2>/dev/null; then
    npm ci --no-audit --no-fund
  fi
}

[ ${#missing[@]} -eq 0 ] && { npm_packages; exit 0; }
if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
  echo "install-deps.sh: missing packages: ${missing[*]} (install them, or run this as root)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# 32-bit Wine is an i386 package.
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update
# Wine's recommended packages are a desktop's worth; the tests need none.
apt-get install -y --no-install-recommends "${missing[@]}"
npm_packages
