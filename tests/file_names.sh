#!/usr/bin/env bash
# Names in any language: a bars file, an output, a JSON report and a plug-in
# in a folder named in Latin-1, Cyrillic and CJK characters with a space,
# and an input and output that are one file spelled differently.
#   file_names.sh CHART_HOST PLUGIN EXPECTED.csv [WINE]
# With WINE (the loader of a Windows build), chart-host.exe runs under it,
# given Windows paths.
set -euo pipefail
host=$1 plugin=$2 expected=$3 wine=${4:-}
export LC_ALL=C.UTF-8 # how Wine and the shell spell the names in bytes
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder="$work/Jürgen Шмидт"
mkdir "$folder"
cp "$(dirname "$0")/data/small.csv" "$folder/株価.csv"
extension=${plugin##*.}
cp "$plugin" "$folder/Модуль.$extension"

# A name as chart-host takes it: under Wine, on the drive every prefix maps
# to / (Z:). Spelt here rather than by winepath, another Wine process, whose
# start can fail when many start at once and print why on standard output.
name() {
  if [ -n "$wine" ]; then
    local path=$1
    printf 'Z:%s' "${path//\//\\}"
  else
    printf '%s' "$1"
  fi
}
run() {
  if [ -n "$wine" ]; then "$wine" "$host" "$@"; else "$host" "$@"; fi
}

run --bars "$(name "$folder/株価.csv")" --out "$(name "$folder/résultat.csv")" 2>"$work/err"
if [ ! -f "$folder/résultat.csv" ]; then
  echo "FAIL: no résultat.csv in the folder; it holds: $(ls "$folder")" >&2
  cat "$work/err" >&2
  exit 1
fi
cmp "$folder/résultat.csv" "$expected"
grep -q "résultat.csv" "$work/err" || { echo "FAIL: the message misspells the name:" >&2; cat "$work/err" >&2; exit 1; }

# The plug-in from that folder, and check's report there.
run --bars "$(name "$folder/株価.csv")" --plugin "$(name "$folder/Модуль.$extension")" \
  --out "$(name "$folder/二.csv")" 2>/dev/null
cmp "$folder/二.csv" "$expected"
run check --bars "$(name "$folder/株価.csv")" --plugin "$(name "$folder/Модуль.$extension")" \
  --json "$(name "$folder/отчёт.json")" --include '^(exports|runs|stream)$' >/dev/null
grep -q '"passed":true' "$folder/отчёт.json"

# One file spelled another way is still the input.
status=0
run --bars "$(name "$folder/株価.csv")" --out "$(name "$folder/./株価.csv")" 2>"$work/err" || status=$?
if [ "$status" != 2 ] || ! grep -q "is the input" "$work/err"; then
  echo "FAIL: an output spelled as another name of the input was not refused (status $status):" >&2
  cat "$work/err" >&2
  exit 1
fi
echo "names in any language: written, loaded, checked and refused as they should be"
