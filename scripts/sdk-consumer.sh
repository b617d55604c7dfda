#!/usr/bin/env bash
# A plug-in author's project that knows only the installed package: installs
# the build into a fresh prefix, copies the example indicator's files into a
# project folder outside the source tree, configures it with
# find_package(OBV), builds it through obv_add_indicator and runs its check
# tests; then fails if any of its build files names the source tree or the
# build tree, which would mean it used them.
# Usage: scripts/sdk-consumer.sh [BUILD_DIR]  (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
source_tree=$(realpath .)
build_tree=$(realpath "${1:-build/default}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_tree" --prefix "$work/prefix" >/dev/null
mkdir "$work/project"
cp examples/obv_signal/CMakeLists.txt examples/obv_signal/ObvSignal.cpp \
   examples/obv_signal/turns.csv "$work/project/"
cmake -S "$work/project" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build"
ctest --test-dir "$work/build" --output-on-failure

found=$(grep -rIl -e "$source_tree" -e "$build_tree" "$work/build" || true)
if [ -n "$found" ]; then
  echo "sdk-consumer.sh: the consumer's build names the source or build tree in:" >&2
  echo "$found" >&2
  exit 1
fi
echo "sdk-consumer.sh: the example built and passed its checks from the installed package alone"
