# Runs ptzsim in the background for a script, and waits for what it does;
# source this file.

# wait_until SECONDS COMMAND [ARG]...: runs COMMAND every 10 ms until it
# succeeds; returns 1 when SECONDS have passed first. Deadlines are generous:
# on a loaded machine or under emulation a start can take seconds.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.01
  done
}

listening_in() { grep -q listening "$1" 2>/dev/null; }
started_or_ended() { listening_in "$1" || ! kill -0 "$sim_pid" 2>/dev/null; }

# start_ptzsim PTZSIM LOG [OPTION]...: starts PTZSIM with its standard output
# in LOG (standard error in LOG.err), waits until it listens, and sets
# sim_pid. Returns 1, after showing ptzsim's error, if it ends or is not
# listening within a minute.
start_ptzsim() {
  local ptzsim=$1 log=$2
  shift 2
  # Not a line of an earlier log: the new one may not have truncated it yet.
  rm -f "$log" "$log.err"
  "$ptzsim" "$@" >"$log" 2>"$log.err" &
  sim_pid=$!
  wait_until 60 started_or_ended "$log" && listening_in "$log" && return 0
  echo "ptzsim did not start: $(cat "$log.err")" >&2
  kill "$sim_pid" 2>/dev/null
  sim_pid=
  return 1
}
