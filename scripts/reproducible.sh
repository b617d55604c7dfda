#!/usr/bin/env bash
# Builds the Windows x64 release package twice, in two build folders outside
# the checkout (cmake --preset windows -B DIR, as docs/contributing.md says
# to build elsewhere) and without the tests, and fails unless the two zips
# (and the DLLs in them) and the checksum files beside them are the same
# byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh linux windows
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for side in a b; do
  cmake --preset windows -B "$work/$side" -DOBV_BUILD_TESTS=OFF >/dev/null
  cmake --build "$work/$side" --target obv-package >/dev/null
done
version=$(sed -n 's/^project(OBV VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=obv-$version-windows-x64
status=0
for file in "$name.zip" "$name-debug.zip" "obv-$version-SHA256SUMS" package/$name/plugin/OBV.dll \
            package/$name/tools/SysFuncs.dll package/$name/tools/chart-host.exe; do
  if cmp -s "$work/a/$file" "$work/b/$file"; then
    echo "reproducible: $file is the same in both builds"
  else
    echo "reproducible: $file differs between the two builds" >&2
    status=1
  fi
done
exit $status
