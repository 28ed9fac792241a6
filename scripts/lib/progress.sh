# Runs a long step quietly, with its whole output in a log; source this file.

# quietly LOG WHAT COMMAND [ARG]...: runs COMMAND with its output appended to
# LOG. On a terminal one line tells WHAT is being done and, for a build, how
# many of its steps are done; elsewhere a line at the start. A line at the
# end tells how long it took; on failure the end of LOG is shown instead and
# COMMAND's status returned.
quietly() {
  local log=$1 what=$2 started=$SECONDS status=0 line
  shift 2
  if [ -t 1 ]; then
    printf '%s ...' "$what"
    "$@" 2>&1 | while IFS= read -r line; do
      printf '%s\n' "$line" >>"$log"
      if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then  # ninja's progress
        printf '\r\033[K%s: step %s of %s' "$what" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
      fi
    done
    status=${PIPESTATUS[0]}
    printf '\r\033[K'
  else
    echo "$what ..."
    "$@" >>"$log" 2>&1 || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    tail -40 "$log"
    echo "$what failed (whole log: $log)" >&2
    return "$status"
  fi
  echo "$what: done in $((SECONDS - started)) s"
}
