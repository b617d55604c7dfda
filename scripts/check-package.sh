#!/usr/bin/env bash
# Tries a release package as a new user would, from the package alone:
# checks the download against obv-<version>-SHA256SUMS beside it (every line
# well formed, sorted, naming an archive of the folder with its true SHA-256,
# the package and every other archive of that version named), then unpacks
# it into an empty folder, checks SHA256SUMS, the guides its readers
# need (this tree's docs/ as the package has them, naming only its own
# paths), that no file names this source tree
# or the build folder, binaries included, and that each file is shipped once
# (only the Windows run-time DLLs are needed twice, beside the module and
# beside chart-host.exe). Then it runs the package's own chart-host there
# with no --plugin: over a bars file of the user's own (the output must be
# tests/data/small.expected.csv), through check, and without the module,
# when it must name every place it looked in.
#
# A Windows zip must also be small (at most 8 MB, 25 MB unpacked, and as
# large as the README says, within a tenth), and its INSTALL.txt must have
# Windows line endings, the PowerShell line that checks SHA256SUMS and the
# worked example. It runs under Wine in a fresh prefix whose z: drive (the
# whole Linux file system, build tree included) is removed: the unpacked
# folder is the only drive beside c:. (A copy of a booted prefix, with
# OBV_WINE_PREFIXES: see wine-prefix.sh.)
#   scripts/check-package.sh obv-...-linux-x86_64.tar.gz
#   scripts/check-package.sh obv-...-windows-x64.zip  (or -x86.zip)
set -euo pipefail
package=$(realpath "$1")
tree=$(realpath "$(dirname "$0")/..")
build=$(dirname "$package")
docs=$tree/docs
work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then WINEPREFIX="$work/prefix" "$server" -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-package.sh: $*" >&2; exit 1; }
mkdir "$work/unpacked" "$work/unpacked/mine"
name=$(basename "$package")
name=${name%.zip}
name=${name%.tar.gz}
top=$work/unpacked/$name
# The user's own bars, outside the package.
cp "$tree/tests/data/small.csv" "$work/unpacked/mine/prices.csv"

# download_sums: the checksum file beside the package, as a trader checks the
# download with it before unpacking (sha256sum -c --ignore-missing, or
# Get-FileHash against its line), is there, well formed and true: each line
# "<64 lower-case hex>  <file name>", sorted by name, each name once, each an
# archive in the folder with that SHA-256; the package among them, and every
# archive of its version in the folder.
download_sums() {
  local version=${name#obv-} sums line number=0 hash file listed="" names actual archive
  local form='^([0-9a-f]{64})  ([^/\\[:space:]]+)$'
  version=${version%%-*}
  sums=obv-$version-SHA256SUMS
  [ -f "$build/$sums" ] ||
    fail "no $sums beside $(basename "$package") in $build: the download cannot be checked (the obv-package target writes it)"
  [ -s "$build/$sums" ] || fail "$build/$sums is empty"
  while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    [[ $line != *$'\r' ]] ||
      fail "line $number of $build/$sums ends in a carriage return: not as the packaging wrote it, with Unix line endings"
    [[ $line =~ $form ]] ||
      fail "line $number of $build/$sums is not '<64 lower-case hex>  <archive name>': '$line'"
    hash=${BASH_REMATCH[1]} file=${BASH_REMATCH[2]}
    [ -f "$build/$file" ] || fail "line $number of $build/$sums names $file, which is not in $build"
    actual=$(sha256sum <"$build/$file")
    actual=${actual%% *}
    [ "$actual" = "$hash" ] ||
      fail "$build/$file's SHA-256 is $actual, but line $number of $sums says $hash: the two do not agree, one is not what was packaged"
    listed+=$file$'\n'
  done <"$build/$sums"
  names=$(printf %s "$listed")
  [ "$names" = "$(LC_ALL=C sort -u <<<"$names")" ] ||
    fail "the names in $build/$sums are not sorted, each once: $(tr '\n' ' ' <<<"$names")"
  grep -qxF "$(basename "$package")" <<<"$names" ||
    fail "$build/$sums does not name $(basename "$package")"
  for archive in "$build/obv-$version-"*.zip "$build/obv-$version-"*.tar.gz; do
    [ -f "$archive" ] || continue
    grep -qxF "$(basename "$archive")" <<<"$names" ||
      fail "$archive is not named in $build/$sums, which covers every archive of $version in its folder"
  done
}

# Every file is what SHA256SUMS says.
verify() { (cd "$top" && sha256sum --quiet -c SHA256SUMS); }

# guides FOLDER KIND GUIDE...: each guide is in FOLDER of the package, as
# docs/ has it written for a KIND (linux or windows) package
# (cmake/PackageGuide.cmake), every relative link of a guide there names a
# file of the package, and so does every path its code names
# (tests/package_guides.py).
guides() {
  local folder=$1 kind=$2 guide link status=0
  shift 2
  mkdir -p "$work/guides"
  for guide in "$@"; do
    cmake -DINPUT="$docs/$guide" -DOUTPUT="$work/guides/$guide" -DPACKAGE="$kind" \
      -P "$tree/cmake/PackageGuide.cmake"
    if [ ! -f "$top/$folder/$guide" ]; then
      echo "check-package.sh: $folder/$guide is missing from $name" >&2
      status=1
    elif ! cmp -s "$top/$folder/$guide" "$work/guides/$guide"; then
      echo "check-package.sh: $folder/$guide in $name is not docs/$guide as a $kind package has it (an old package?)" >&2
      status=1
    fi
  done
  python3 "$tree/tests/package_guides.py" "$top" "$folder" >/dev/null || status=1
  for guide in "$top/$folder"/*.md; do
    while read -r link; do
      if [ ! -e "$top/$folder/$link" ]; then
        echo "check-package.sh: $folder/$(basename "$guide") in $name links to $link, which it does not hold" >&2
        status=1
      fi
    done < <(grep -oE '\]\([^)#:]+' "$guide" | sed 's/^](//' | sort -u)
  done
  return $status
}

# examples FOLDER: every example project of the tree's examples/ is in
# FOLDER/examples of the package, as it is in the tree.
examples() {
  local example
  for example in "$tree"/examples/*/; do
    example=$(basename "$example")
    diff -r "$tree/examples/$example" "$top/$1/examples/$example" >/dev/null ||
      fail "$1/examples/$example in $name is missing or is not examples/$example"
  done
}

# No file, text or binary, names the source tree or the build folder.
no_trace() {
  local found
  found=$(grep -rlF -e "$tree" -e "$build" "$top" || true)
  [ -z "$found" ] || fail "$name names $tree or $build in: $found"
}

# Each file once: identical files only where the layout needs both copies
# (a run-time DLL in plugin/ and in tools/).
once() {
  local copies
  copies=$(cd "$top" && find . -type f -print0 | xargs -0 sha256sum | sort |
    awk '{ if ($1 == last) print name "\n" $2; last = $1; name = $2 }' | sort -u |
    grep -vE '^\./(plugin|tools)/lib[^/]*\.dll$' || true)
  [ -z "$copies" ] || fail "$name ships the same file more than once: $copies"
}

# expect_output FILE: the plotted values of prices.csv, as this tree expects.
expect_output() {
  [ -f "$1" ] || fail "chart-host wrote no $1"
  diff <(tr -d '\r' <"$1") "$tree/tests/data/small.expected.csv" >/dev/null ||
    fail "chart-host's output for the user's bars differs from tests/data/small.expected.csv"
}

# names_places OUTPUT PLACE...: the error names every place looked in (in
# any case: Wine names drive letters in capitals).
names_places() {
  local output=$1 place
  shift
  for place in "$@"; do
    grep -qiF -- "$place" <<<"$output" || fail "without the module, chart-host did not name $place: $output"
  done
}

# html_chart DOCS COMMAND...: with uPlot in this tree, the package carries
# its licence in DOCS and its chart-host, run as COMMAND, writes an HTML
# chart (prices-obv.html) that holds uPlot and its policy; without uPlot,
# no licence.
html_chart() {
  local docs=$1 licence=$tree/node_modules/uplot/LICENSE page=$work/unpacked/mine/prices-obv.html
  shift
  if [ ! -f "$licence" ]; then
    [ ! -e "$top/$docs/uPlot-LICENSE.txt" ] || fail "$docs/uPlot-LICENSE.txt without uPlot in this tree"
    return 0
  fi
  cmp -s "$top/$docs/uPlot-LICENSE.txt" "$licence" || fail "$docs/uPlot-LICENSE.txt is not uPlot's licence"
  "$@" </dev/null || fail "chart-host wrote no HTML chart"
  grep -q "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';" "$page" &&
    grep -qF "$(head -c 200 "$tree/node_modules/uplot/dist/uPlot.iife.min.js")" "$page" ||
    fail "the HTML chart lacks its policy or uPlot"
}

case "$package" in
  *.tar.gz | *.zip) download_sums ;;
esac
case "$package" in
  *.tar.gz)
    tar xzf "$package" -C "$work/unpacked"
    verify
    guides share/doc/OBV linux writing-an-indicator.md check.md chart-host.md
    examples share/doc/OBV
    no_trace
    once
    cd "$top"
    bin/chart-host --bars "$work/unpacked/mine/prices.csv" --out "$work/unpacked/mine/prices-obv.csv"
    expect_output "$work/unpacked/mine/prices-obv.csv"
    html_chart share/doc/OBV bin/chart-host --bars "$work/unpacked/mine/prices.csv" \
      --out "$work/unpacked/mine/prices-obv.csv" --chart "$work/unpacked/mine/prices-obv.html"
    bin/chart-host check
    mv lib/obv/OBV.so "$work/OBV.so"
    if output=$(bin/chart-host --bars "$work/unpacked/mine/prices.csv" 2>&1); then
      fail "chart-host ran with its module gone"
    fi
    names_places "$output" "$top/bin/OBV.so" "$top/lib/obv/OBV.so"
    mv "$work/OBV.so" lib/obv/OBV.so
    ;;
  *.zip)
    unzip -q "$package" -d "$work/unpacked"
    verify
    guides docs windows installing-windows.md chart-host.md writing-an-indicator.md check.md
    examples docs
    no_trace
    once

    # Small: what a user downloads and unpacks, and what the README says.
    packed=$(stat -c %s "$package")
    unpacked=$(find "$top" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    [ "$packed" -le 8000000 ] || fail "$name.zip is $packed bytes, more than 8 MB"
    [ "$unpacked" -le 25000000 ] || fail "$name unpacks to $unpacked bytes, more than 25 MB"
    arch=${name##*-}
    said=$(sed -n "s/.*Windows $arch zip \([0-9.]*\) MB (\([0-9.]*\) MB unpacked).*/\1 \2/p" "$tree/README.md")
    [ -n "$said" ] || fail "the README states no size of the Windows $arch zip"
    read -r said_packed said_unpacked <<<"$said"
    awk -v p="$packed" -v u="$unpacked" -v sp="$said_packed" -v su="$said_unpacked" \
      'BEGIN { exit !(p <= 1.1e6 * sp && p >= 0.9e6 * sp && u <= 1.1e6 * su && u >= 0.9e6 * su) }' ||
      fail "the README says $said_packed MB ($said_unpacked MB unpacked) for $name.zip, which is $packed bytes ($unpacked unpacked)"

    # INSTALL.txt, for Notepad: CRLF on every line, the checksum line and the
    # worked example.
    [ "$(grep -c $'\r$' "$top/INSTALL.txt")" = "$(wc -l <"$top/INSTALL.txt")" ] ||
      fail "INSTALL.txt has lines without Windows line endings"
    grep -q 'Get-FileHash.*SHA256SUMS\|SHA256SUMS.*Get-FileHash' "$top/INSTALL.txt" ||
      fail "INSTALL.txt has no Get-FileHash line for SHA256SUMS"
    grep -q 'chart-host.exe --bars ' "$top/INSTALL.txt" ||
      fail "INSTALL.txt has no worked example of chart-host.exe --bars"

    case "$name" in
      *-x86) loader=/usr/lib/wine/wine server=/usr/lib/wine/wineserver32 arch=win32 ;;
      *) loader=/usr/lib/wine/wine64 server=/usr/lib/wine/wineserver64 arch=win64 ;;
    esac
    export WINEPREFIX="$work/prefix" WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
    "$tree/scripts/wine-prefix.sh" "$WINEPREFIX" "$arch"
    "$server" -p >/dev/null 2>&1 </dev/null
    "$loader" wineboot --init >/dev/null 2>&1 </dev/null || true
    rm -f "$WINEPREFIX/dosdevices/z:"
    ln -s "$work/unpacked" "$WINEPREFIX/dosdevices/p:"
    [ ! -e "$WINEPREFIX/dosdevices/z:" ] || fail "z: is still there"
    cd "$top/tools"
    # As INSTALL.txt's example, with no --plugin: chart-host finds ..\plugin\.
    "$loader" chart-host.exe --bars 'p:\mine\prices.csv' --out 'p:\mine\prices-obv.csv' \
      --chart 'p:\mine\prices-obv.svg' </dev/null
    expect_output "$work/unpacked/mine/prices-obv.csv"
    [ -s "$work/unpacked/mine/prices-obv.svg" ] || fail "chart-host drew no chart"
    html_chart docs "$loader" chart-host.exe --bars 'p:\mine\prices.csv' --out 'p:\mine\prices-obv.csv' \
      --chart 'p:\mine\prices-obv.html'
    "$loader" chart-host.exe check </dev/null
    # A user's folder named in any language, on a drive of its own.
    mkdir "$work/unpacked/Jürgen Шмидт"
    cp "$work/unpacked/mine/prices.csv" "$work/unpacked/Jürgen Шмидт/株価.csv"
    LC_ALL=C.UTF-8 "$loader" chart-host.exe --bars 'p:\Jürgen Шмидт\株価.csv' \
      --out 'p:\Jürgen Шмидт\résultat.csv' </dev/null
    expect_output "$work/unpacked/Jürgen Шмидт/résultat.csv"
    mv ../plugin/OBV.dll "$work/OBV.dll"
    if output=$("$loader" chart-host.exe --bars 'p:\mine\prices.csv' 2>&1 </dev/null); then
      fail "chart-host.exe ran with its module gone"
    fi
    names_places "$output" "p:\\$name\\tools\\OBV.dll" "p:\\$name\\plugin\\OBV.dll"
    mv "$work/OBV.dll" ../plugin/OBV.dll
    ;;
  *) echo "check-package.sh: not a package: $package" >&2; exit 2 ;;
esac
echo "check-package.sh: $name checks out from its own folder"
