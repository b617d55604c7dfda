# Sourced by the scripts that run several steps: `step NAME COMMAND...` runs
# COMMAND, prints how long it took, and keeps the time for the summary that
# is printed when the script ends, however it ends (with its $PREFIX). Beside
# the wall time, the CPU time of the processes the step waited for, which a
# shared or throttled machine moves far less. Wine's processes are not among
# them (they are the Wine server's), so a Windows suite's CPU is not in it.
steps_times=()
steps_clock=$(mktemp)
steps_cpu() { # sets steps_cpu_now: the CPU seconds of every child waited for so far
  # `times` in this shell, not in a $(...) subshell, which has children of its own.
  times >"$steps_clock"
  steps_cpu_now=$(awk 'END { for (i = 1; i <= 2; i++) { t = $i; m = t; sub(/m.*/, "", m);
    sub(/^[0-9]+m/, "", t); sub(/s$/, "", t); total += m * 60 + t } printf "%.0f", total }' "$steps_clock")
}
steps_summary() { # steps_summary [STATUS]: by default, the status the script ends with
  local status=${1:-$?}
  echo "$STEPS_PREFIX: step times on $(nproc) cores: wall s, CPU s:"
  printf "$STEPS_PREFIX:   %s\n" "${steps_times[@]}"
  echo "$STEPS_PREFIX: $([ $status = 0 ] && echo passed || echo FAILED) after $SECONDS s"
  rm -f "$steps_clock"
}
trap steps_summary EXIT
step() {
  local name=$1 start=$SECONDS cpu
  steps_cpu
  cpu=$steps_cpu_now
  shift
  echo "$STEPS_PREFIX: $name ..."
  "$@"
  steps_cpu
  cpu=$((steps_cpu_now - cpu))
  steps_times+=("$(printf '%5d %6d  %s' $((SECONDS - start)) "$cpu" "$name")")
  echo "$STEPS_PREFIX: $name took $((SECONDS - start)) s ($cpu s of CPU)"
}
