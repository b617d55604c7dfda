#!/usr/bin/env bash
# Unpacks a release package into an empty folder, checks that it carries the
# guides its readers need, the same as this tree's docs/, and runs its own
# chart-host check on its own OBV module there, proving the package holds
# everything it needs. A Windows zip runs under Wine in a fresh prefix whose
# z: drive (the whole Linux file system, build tree included) is removed: the
# unpacked folder is the only drive beside c:.
#   scripts/check-package.sh obv-...-linux-x86_64.tar.gz
#   scripts/check-package.sh obv-...-windows-x64.zip  (or -x86.zip)
set -euo pipefail
package=$(realpath "$1")
docs=$(realpath "$(dirname "$0")/../docs")
work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then WINEPREFIX="$work/prefix" "$server" -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/unpacked"
name=$(basename "$package")
name=${name%.zip}
name=${name%.tar.gz}

# Every file is what SHA256SUMS says.
verify() { (cd "$work/unpacked/$name" && sha256sum --quiet -c SHA256SUMS); }

# guides FOLDER GUIDE...: each guide is in FOLDER of the package, as in docs/.
guides() {
  local folder=$1 guide status=0
  shift
  for guide in "$@"; do
    if [ ! -f "$work/unpacked/$name/$folder/$guide" ]; then
      echo "check-package.sh: $folder/$guide is missing from $name" >&2
      status=1
    elif ! cmp -s "$work/unpacked/$name/$folder/$guide" "$docs/$guide"; then
      echo "check-package.sh: $folder/$guide in $name is not docs/$guide (an old package?)" >&2
      status=1
    fi
  done
  return $status
}

case "$package" in
  *.tar.gz)
    tar xzf "$package" -C "$work/unpacked"
    verify
    guides share/doc/OBV writing-an-indicator.md check.md
    (cd "$work/unpacked/$name" && bin/chart-host check --plugin lib/obv/OBV.so)
    ;;
  *.zip)
    unzip -q "$package" -d "$work/unpacked"
    verify
    guides docs installing-windows.md chart-host.md
    guides sdk/share/doc/OBV writing-an-indicator.md check.md
    case "$name" in
      *-x86) loader=/usr/lib/wine/wine server=/usr/lib/wine/wineserver32 arch=win32 ;;
      *) loader=/usr/lib/wine/wine64 server=/usr/lib/wine/wineserver64 arch=win64 ;;
    esac
    export WINEPREFIX="$work/prefix" WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
    mkdir -p "$WINEPREFIX"
    "$server" -p >/dev/null 2>&1 </dev/null
    "$loader" wineboot --init >/dev/null 2>&1 </dev/null || true
    rm -f "$WINEPREFIX/dosdevices/z:"
    ln -s "$work/unpacked" "$WINEPREFIX/dosdevices/p:"
    [ ! -e "$WINEPREFIX/dosdevices/z:" ] || { echo "z: is still there" >&2; exit 1; }
    cd "$work/unpacked/$name/tools"
    "$loader" chart-host.exe check --plugin '..\plugin\OBV.dll' </dev/null
    ;;
  *) echo "check-package.sh: not a package: $package" >&2; exit 2 ;;
esac
echo "check-package.sh: $name checks out from its own folder"
