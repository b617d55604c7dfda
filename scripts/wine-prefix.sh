#!/usr/bin/env bash
# Makes PREFIX a booted Wine prefix of ARCH (win64 or win32), ready for the
# first Wine process, and leaves no Wine server running in it.
#   scripts/wine-prefix.sh PREFIX ARCH
# A prefix that is already booted (it has a system.reg) is left as it is.
#
# Booting writes 0.6 GB (win32) to 1.3 GB (win64) of DLLs and takes 10 to
# 30 s. With OBV_WINE_PREFIXES naming a folder, a prefix is booted there
# once per ARCH, and PREFIX becomes a copy of it made of hard links, which
# takes a fraction of a second. Wine replaces what it writes rather than
# writing into it: its registry files, the only files it rewrites, are real
# copies, so nothing run in PREFIX changes the booted one.
set -euo pipefail
[ $# = 2 ] || { echo "usage: wine-prefix.sh PREFIX win64|win32" >&2; exit 2; }
prefix=$1 arch=$2
case "$arch" in
  win64) loader=/usr/lib/wine/wine64 server=/usr/lib/wine/wineserver64 ;;
  win32) loader=/usr/lib/wine/wine server=/usr/lib/wine/wineserver32 ;;
  *) echo "wine-prefix.sh: ARCH is win64 or win32, not '$arch'" >&2; exit 2 ;;
esac

# An interrupted boot writes a registry too, half of one: the folder being
# made is then removed, never renamed into place.
interrupted=0
trap 'interrupted=1' INT TERM HUP
# boot FOLDER: wineboot in FOLDER, holding no descriptor of ours, and a wait
# for its server to end by itself, which writes the registry out and ends
# the prefix's services with it.
boot() {
  mkdir -p "$1"
  WINEPREFIX=$1 WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d \
    bash -c "'$loader' wineboot --init; status=\$?; '$server' -w; exit \$status" \
    >/dev/null 2>&1 </dev/null || interrupted=1
  if [ $interrupted = 1 ] || [ ! -s "$1/system.reg" ]; then
    rm -rf "$1"
    echo "wine-prefix.sh: wineboot was stopped or failed in $1" >&2
    exit 1
  fi
}

# into FOLDER (absent or empty) as a whole: made beside it and renamed, so
# that an interrupted run never leaves half a prefix that looks booted.
into() { # into FOLDER MAKER...: runs MAKER with a new folder, then renames it
  local folder=$1 made
  shift
  mkdir -p "$(dirname "$folder")"
  made=$(mktemp -d "$folder.XXXXXX")
  "$@" "$made"
  rmdir "$folder" 2>/dev/null || true
  mv -T "$made" "$folder" 2>/dev/null || {
    rm -rf "$made"
    [ -s "$folder/system.reg" ] || { echo "wine-prefix.sh: $folder is in the way" >&2; exit 1; }
  }
}
copy() { # copy FOLDER: hard links to the booted prefix, its registry copied
  cp -al "$booted/." "$1/"
  for registry in "$booted"/*.reg; do
    cp --remove-destination "$registry" "$1/"
  done
}

[ ! -s "$prefix/system.reg" ] || exit 0
if [ -z "${OBV_WINE_PREFIXES:-}" ]; then
  into "$prefix" boot
  exit 0
fi
booted=$OBV_WINE_PREFIXES/$arch
# Two of these at once (both architectures, or two scripts) each boot their
# own; the one renamed first is kept.
[ -s "$booted/system.reg" ] || into "$booted" boot
into "$prefix" copy
