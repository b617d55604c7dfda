# Sourced by the scripts that run several steps: `step NAME COMMAND...` runs
# COMMAND, prints how long it took, and keeps the time for the summary that
# is printed when the script ends, however it ends (with its $PREFIX).
steps_times=()
steps_summary() { # steps_summary [STATUS]: by default, the status the script ends with
  local status=${1:-$?}
  echo "$STEPS_PREFIX: step times (s), on $(nproc) cores:"
  printf "$STEPS_PREFIX:   %s\n" "${steps_times[@]}"
  echo "$STEPS_PREFIX: $([ $status = 0 ] && echo passed || echo FAILED) after $SECONDS s"
}
trap steps_summary EXIT
step() {
  local name=$1 start=$SECONDS
  shift
  echo "$STEPS_PREFIX: $name ..."
  "$@"
  steps_times+=("$(printf '%5d  %s' $((SECONDS - start)) "$name")")
  echo "$STEPS_PREFIX: $name took $((SECONDS - start)) s"
}
