#!/usr/bin/env bash
# Plug-in authors' projects that know only the SDK, each in a folder outside
# the source tree, built from each form the SDK ships in:
#   - the installed package (cmake --install of the Linux build);
#   - the Linux tarball, unpacked;
#   - the Windows zips, unpacked, with the toolchain file in their sdk/ (the
#     x64 zip always, the x86 zip when its build folder exists); the packages
#     are made first if they are not up to date.
# From each it builds, with find_package(OBV) and obv_add_indicator:
#   - the example indicators (on-balance volume with a signal line,
#     relative strength against data source 1, whose check finds the
#     package's own index, and Chaikin money flow from each bar's high and
#     low), and runs their check tests (under Wine for Windows);
#   - a variant of the money flow that reads the next bar's high, whose
#     check must fail look-ahead;
#   - the OBV module again from its own sources, and requires the same speed
#     as this tree's: on Linux within 3% of the in-tree module's instructions
#     in Execute (scripts/count-instructions.sh, callgrind), on Windows the
#     same machine code as the in-tree OBV.dll, so the same count;
#   - a module whose Execute has a C++ name, whose build must fail and say
#     how to export it.
# Every consumer build must name no path of the source tree or the build
# folders: not in its build files, not among the strings of its modules, not
# in their debug information (DW_AT_comp_dir and DW_AT_name of the
# decompressed debug sections, which it lists).
# Usage: scripts/sdk-consumer.sh [LINUX_BUILD [WINDOWS_X64_BUILD [WINDOWS_X86_BUILD]]]
#        (default build/default, build/windows, build/windows-x86)
set -euo pipefail
cd "$(dirname "$0")/.."
source_tree=$(realpath .)
linux_build=$(realpath "${1:-build/default}")
x64_build=$(realpath "${2:-build/windows}")
x86_build=$(realpath "${3:-build/windows-x86}")
work=$(mktemp -d)
servers=()
cleanup() {
  local entry
  for entry in "${servers[@]}"; do
    WINEPREFIX=${entry#*=} "${entry%%=*}" -k 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "sdk-consumer.sh: $*" >&2; exit 1; }
trees=("$source_tree" "$linux_build" "$x64_build" "$x86_build")

# The consumer projects, made once from this tree's files.
mkdir -p "$work/projects/signal" "$work/projects/obv/plugin" "$work/projects/cpp_name"
cp examples/obv_signal/CMakeLists.txt examples/obv_signal/ObvSignal.cpp \
   examples/obv_signal/turns.csv "$work/projects/signal/"
# Its check test reads data source 1: the package's own index must be found.
cp -r examples/relative_strength "$work/projects/relative_strength"
cp -r examples/chaikin_money_flow "$work/projects/chaikin"
# The same indicator, one bar ahead in its high.
cp -r examples/chaikin_money_flow "$work/projects/chaikin_ahead"
sed -i 's/High(funcs, 0, 0)/High(funcs, 0, -1)/' "$work/projects/chaikin_ahead/ChaikinMoneyFlow.cpp"
grep -q 'High(funcs, 0, -1)' "$work/projects/chaikin_ahead/ChaikinMoneyFlow.cpp" ||
  fail "examples/chaikin_money_flow reads no High(funcs, 0, 0) to move a bar ahead"
cp plugin/Execute.h plugin/Execute.cpp plugin/ComputeBar.h plugin/ComputeBar.cpp \
   "$work/projects/obv/plugin/"
cat >"$work/projects/obv/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(obv_again LANGUAGES CXX)
find_package(OBV 1.0 REQUIRED)
enable_testing()
obv_add_indicator(OBV SOURCES plugin/Execute.cpp plugin/ComputeBar.cpp)
target_include_directories(OBV PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
EOF
cat >"$work/projects/cpp_name/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(cpp_name LANGUAGES CXX)
find_package(OBV 1.0 REQUIRED)
obv_add_indicator(CppName SOURCES CppName.cpp)
EOF
cat >"$work/projects/cpp_name/CppName.cpp" <<'EOF'
#include "host/SysFuncs.h"
#include "runtime/BarLoop.h"
#include "runtime/ShiftedCalls.h"

// Exported, but under its C++ name: no extern "C".
#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
void Execute(CKXBaseData* base)
{
    formula::RunBarLoop(base, [](CSysFuncBase* funcs) {
        formula::PlotNumeric(funcs, 0, 0, "Close", formula::Close(funcs, 0, 0), 0.0, -1, 0);
    });
}
EOF

# no_trace FOLDER OBJDUMP MODULE...: nothing in FOLDER (binaries included),
# no string of a MODULE and nothing in their debug information (the units'
# names and folders, the line tables' folders and files) holds a tree's path.
# Lists each module's DW_AT_comp_dir and the DW_AT_names that are paths.
no_trace() {
  local folder=$1 objdump=$2 module tree found
  shift 2
  for tree in "${trees[@]}"; do
    found=$(grep -rlF -e "$tree" "$folder" || true)
    [ -z "$found" ] || fail "the build in $folder names $tree in: $found"
  done
  for module in "$@"; do
    for tree in "${trees[@]}"; do
      # grep reads all (no -q), so that no SIGPIPE decides the outcome.
      if strings -a "$module" | grep -F -- "$tree" >/dev/null; then fail "$module's strings name $tree"; fi
    done
    # objdump decompresses compressed debug sections.
    "$objdump" --dwarf=info,rawline "$module" >"$work/dwarf" 2>/dev/null
    echo "sdk-consumer.sh: debug names in $(basename "$module"):"
    sed -n 's/.*DW_AT_\(comp_dir\|name\) *: \(([^)]*): \)\{0,1\}\(.*\)$/\1 \3/p' "$work/dwarf" |
      grep -E '^comp_dir |^name .*[/\\]' | grep -v '^name operator' | sort -u | tee "$work/names" |
      sed 's/^/  /'
    [ -s "$work/names" ] || fail "$module has no debug names to list: built without -g?"
    for tree in "${trees[@]}"; do
      ! grep -qF -- "$tree" "$work/dwarf" || fail "$module's debug information names $tree"
    done
  done
}

# expect_cpp_name_refused BUILD-ARGS...: the C++-named Execute fails the build, with the hint.
expect_cpp_name_refused() {
  local out=$work/cpp_name-$RANDOM
  cmake -S "$work/projects/cpp_name" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  if cmake --build "$out" >"$out.log" 2>&1; then
    fail "a module whose Execute has a C++ name built: $out"
  fi
  grep -q "does not export Execute" "$out.log" && grep -q "OBV_EXPORT_EXECUTE" "$out.log" ||
    { cat "$out.log" >&2; fail "the failed build did not say how to export Execute"; }
}

# expect_look_ahead_refused LABEL BUILD-ARGS...: the money flow that reads
# the next bar's high builds, and its check fails look-ahead.
expect_look_ahead_refused() {
  local out=$work/$1/chaikin_ahead
  shift
  cmake -S "$work/projects/chaikin_ahead" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$out" >/dev/null
  if ctest --test-dir "$out" --output-on-failure >"$out.log" 2>&1; then
    cat "$out.log" >&2
    fail "check passed a money flow that reads the next bar's high: $out"
  fi
  grep -qE '^no look-ahead +FAIL' "$out.log" ||
    { cat "$out.log" >&2; fail "check failed the money flow that reads ahead, but not its look-ahead row"; }
}

# consumer LABEL BUILD-ARGS...: builds the projects against one SDK and runs
# their check tests.
consumer() {
  local label=$1 project
  shift
  for project in signal relative_strength chaikin obv; do
    cmake -S "$work/projects/$project" -B "$work/$label/$project" -G Ninja \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$work/$label/$project" >/dev/null
    ctest --test-dir "$work/$label/$project" --output-on-failure
  done
  expect_cpp_name_refused "$@"
  expect_look_ahead_refused "$label" "$@"
}

# Instructions in Execute over a full run of 100,000 bars.
instructions() {
  scripts/count-instructions.sh "$linux_build" "$@" | sed -n 's/^full run, [0-9]* bars: \([0-9]*\) .*/\1/p'
}
ours=$(instructions)

# Linux: the installed package, and the tarball unpacked.
cmake --install "$linux_build" --prefix "$work/prefix" >/dev/null
cmake --build "$linux_build" --target obv-package >/dev/null
mkdir "$work/tarball"
tar xzf "$(ls "$linux_build"/obv-*-linux-*[0-9].tar.gz)" -C "$work/tarball"
for sdk in "$work/prefix" "$work"/tarball/obv-*; do
  label=linux-$(basename "$sdk")
  consumer "$label" -DCMAKE_PREFIX_PATH="$sdk"
  no_trace "$work/$label" objdump "$work/$label/signal/ObvSignal.so" "$work/$label/obv/OBV.so"
  # Within 3% of this tree's module.
  theirs=$(instructions "$work/$label/obv/OBV.so")
  echo "sdk-consumer.sh: OBV built from $(basename "$sdk"): $theirs instructions in Execute over 100,000 bars, this tree's $ours"
  [ "$theirs" -le $((ours + ours * 3 / 100)) ] || fail "OBV built from $(basename "$sdk") is more than 3% slower"
done

# Windows: each zip's sdk/ with its own toolchain file, the check tests in a
# Wine prefix of their own.
# code TRIPLE DLL: the DLL's instructions up to the constructor lists that
# end its code, without their bytes, the addresses (the image bases differ)
# and the offsets to data (the linker orders the import table by the
# libraries' paths).
code() {
  "$1-objdump" -d --no-show-raw-insn "$2" | awk '/<_*CTOR_LIST__>:/ { done = 1 } !done' |
    grep -P '^ *[0-9a-f]+:\t' |
    sed -E 's/^ *[0-9a-f]+:\t//; s/ *#.*//; s/<[^>]*>//g; s/0x[0-9a-f]+\(%rip\)/RIP/g;
            s/\b(0x)?[0-9a-f]{5,}\b/ADDRESS/g'
}

# wine_wrapper FILE LOADER: a Wine that notes each run in FILE.log, to show
# which Wine the toolchain file chose.
wine_wrapper() {
  mkdir -p "$(dirname "$1")"
  printf '#!/bin/sh\necho "$*" >>"%s.log"\nexec "%s" "$@"\n' "$1" "$2" >"$1"
  chmod +x "$1"
}

# windows BUILD ARCH TOOLCHAIN TRIPLE WINEARCH LOADER SERVER [ENV...]: the
# consumers of one zip, with ENV set for their builds and tests.
windows() {
  local build=$1 arch=$2 toolchain=$3 triple=$4 winearch=$5 loader=$6 server=$7 zip sdk
  shift 7
  cmake --build "$build" --target obv-package >/dev/null
  zip=$(ls "$build"/obv-*-windows-"$arch".zip)
  mkdir "$work/zip-$arch"
  unzip -q "$zip" -d "$work/zip-$arch"
  sdk=$(echo "$work/zip-$arch"/obv-*/sdk)
  export WINEPREFIX="$work/wine-$arch" WINEARCH=$winearch WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
  "$source_tree/scripts/wine-prefix.sh" "$WINEPREFIX" "$winearch"
  "$server" -p >/dev/null 2>&1 </dev/null
  servers+=("$server=$WINEPREFIX")
  "$loader" wineboot --init >/dev/null 2>&1 </dev/null || true
  (
    [ $# -eq 0 ] || export "$@"
    consumer "windows-$arch" -DCMAKE_TOOLCHAIN_FILE="$sdk/$toolchain" -DCMAKE_PREFIX_PATH="$sdk"
  )
  no_trace "$work/windows-$arch" "$triple-objdump" "$work/windows-$arch/signal/ObvSignal.dll" \
    "$work/windows-$arch/obv/OBV.dll"
  # The same instructions as this tree's OBV.dll, so the same count per bar.
  code "$triple" "$build/bin/OBV.dll" >"$work/ours-$arch.s"
  code "$triple" "$work/windows-$arch/obv/OBV.dll" >"$work/theirs-$arch.s"
  cmp -s "$work/ours-$arch.s" "$work/theirs-$arch.s" ||
    fail "OBV.dll built from the $arch zip's sdk/ has other instructions than $build/bin/OBV.dll"
  echo "sdk-consumer.sh: OBV.dll built from the $arch zip's sdk/ has this tree's instructions ($(wc -l <"$work/ours-$arch.s") of them)"
  "$server" -k 2>/dev/null || true
  unset WINEPREFIX WINEARCH
}
# The toolchain files take Wine from OBV_WINE (x64 here) or from PATH (x86):
# each wrapper must have run the check tests.
wine_wrapper "$work/chosen/wine-x64" /usr/lib/wine/wine64
windows "$x64_build" x64 mingw-w64-x86_64.cmake x86_64-w64-mingw32 win64 /usr/lib/wine/wine64 \
  /usr/lib/wine/wineserver64 OBV_WINE="$work/chosen/wine-x64"
grep -q 'chart-host.exe check' "$work/chosen/wine-x64.log" ||
  fail "the x64 toolchain file did not run the tests with OBV_WINE"
if [ -f "$x86_build/CMakeCache.txt" ]; then
  wine_wrapper "$work/path/wine" /usr/lib/wine/wine
  windows "$x86_build" x86 mingw-w64-i686.cmake i686-w64-mingw32 win32 /usr/lib/wine/wine \
    /usr/lib/wine/wineserver32 PATH="$work/path:$PATH"
  grep -q 'chart-host.exe check' "$work/path/wine.log" ||
    fail "the x86 toolchain file did not run the tests with the wine on PATH"
fi
echo "sdk-consumer.sh: the examples and OBV built from the installed package, the tarball and the zips' sdk/ alone, passed their checks (and the money flow one bar ahead failed look-ahead), ran as fast as this tree's OBV and named no path of this machine's trees"
