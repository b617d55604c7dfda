# Helpers for the shell tests of chart-host, sourced by them: count failures,
# check a command's exit status and standard error, and look for temporary
# files left behind. Sourcing it makes a temporary folder, $work, removed on
# exit, and goes there: the tests write nowhere else.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# run COMMAND...: runs it with stderr in err.txt (stdout as the caller
# redirects it) and its exit status in $got.
run() {
  got=0
  "$@" 2>err.txt || got=$?
}
# verdict STATUS PATTERN WHAT: $got and a part of err.txt, after run.
verdict() {
  [ "$got" = "$1" ] || fail "$3: exit $got, expected $1 ($(cat err.txt))"
  grep -q -- "$2" err.txt || fail "$3: stderr lacks '$2': $(cat err.txt)"
}
# expect STATUS PATTERN COMMAND...: the exit status and a part of stderr.
expect() {
  local status=$1 pattern=$2
  shift 2
  run "$@" >/dev/null
  verdict "$status" "$pattern" "$*"
}
leftovers() { # leftovers [FOLDER]: no temporary files anywhere in it
  local folder=${1:-.}
  if find "$folder" -name '.*.tmp*' | grep -q .; then
    fail "temporary files left: $(find "$folder" -name '.*.tmp*')"
  fi
}
# staged PID FOLDER: whether PID holds a file of FOLDER open that has data
# (a temporary file there has no name on Linux: its descriptor's link says
# "FOLDER/#123 (deleted)").
staged() {
  local fd
  for fd in /proc/"$1"/fd/*; do
    case "$(readlink "$fd" 2>/dev/null)" in
      "$2"/*) [ -s "$fd" ] && return 0 ;;
    esac
  done
  return 1
}
# await PID WHAT COMMAND...: polls COMMAND until it succeeds; fails WHAT when
# PID ends first or 30 s pass.
await() {
  local pid=$1 what=$2 tries=0
  shift 2
  until "$@"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$pid" 2>/dev/null; then
      fail "$what"
      return 1
    fi
    sleep 0.05
  done
}
finish() { # the script's verdict
  [ "$failures" = 0 ] || { echo "$failures failures" >&2; exit 1; }
  echo "$1: all cases passed"
}
